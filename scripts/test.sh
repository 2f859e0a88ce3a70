#!/usr/bin/env bash
# Everything a fresh Debian 12 machine needs to build Orvane and run its tests: packages, the
# development build with its tests, and the optimised packaged build (which must stay
# warning-free too).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev -j "$(nproc)"
ctest --preset dev
cmake --preset release
cmake --build --preset release -j "$(nproc)"
