#!/usr/bin/env bash
# Everything a fresh Debian 12 machine needs to build Orvane and run its tests: packages, the
# development build, the optimised packaged build (which must stay warning-free too), and the
# tests of the development build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Every source file is clang-format clean.
git ls-files -z '*.h' '*.cpp' | xargs -0 clang-format --dry-run -Werror
# The core is portable: system code lives behind the facility headers of src/platform/.
if grep -rn _WIN32 src/app src/*.cpp src/logs src/utils; then
  echo "platform code in the core (above): move it behind a header of src/platform/" >&2
  exit 1
fi
# Each source file goes to its system's library; a Windows build holds no stand-in file.
cmake -P cmake/check_libraries.cmake
cmake --preset dev
cmake --build --preset dev -j "$(nproc)"
cmake --preset release
cmake --build --preset release -j "$(nproc)"
ctest --preset dev
# The same tests under ThreadSanitizer: the threads of the tracker, the broker, the token store and
# the loggers meet in many places.
cmake --preset tsan
cmake --build --preset tsan -j "$(nproc)"
ctest --preset tsan
# The Windows backend, cross-compiled with MinGW-w64, and its tests under Wine.
bash scripts/test-windows.sh
