#!/usr/bin/env bash
# Installs every Debian 12 package that the build and the tests need. Idempotent; run as root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev
  libcurl4-openssl-dev libcpp-httplib-dev libboost1.81-dev libssl-dev libutf8proc-dev
  curl procps
  libpoppler-cpp-dev libqpdf-dev libvips-dev
  poppler-utils python3-pil
  chromium
  # The Windows backend: cross-compiled with MinGW-w64 (POSIX threads) and tested under Wine on a
  # virtual X display with a small window manager (the foreground, the tray and message boxes).
  g++-mingw-w64-x86-64-posix mingw-w64-tools googletest wine wine64 xvfb xauth twm x11-apps
  # scripts/windows-deps.sh: the static Windows libraries, built from Debian's source packages.
  dpkg-dev nasm meson libz-mingw-w64-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages (${missing[*]}); run this script as root" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
