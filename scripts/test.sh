#!/usr/bin/env bash
# Everything a fresh Debian 12 machine needs to build Orvane and run its tests: packages, the
# development build, the optimised packaged build (which must stay warning-free too), and the
# tests of the development build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev -j "$(nproc)"
cmake --preset release
cmake --build --preset release -j "$(nproc)"
ctest --preset dev
