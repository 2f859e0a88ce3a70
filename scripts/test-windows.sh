#!/usr/bin/env bash
# Builds the Windows program with MinGW-w64: the libraries from Debian's source packages
# (scripts/windows-deps.sh, reused while unchanged), the program with its tests (the windows
# preset) and the packaged program with orvane-windows-x64.zip (windows-release). Then runs every
# test program under Wine: a fresh Wine prefix in a temporary folder, no Mono or Gecko, no crash dialog,
# one wine server kept for the whole run, on a virtual X display with a small window manager (the
# tray and message-box tests need a desktop). Exit status: 0 when every test program passed.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${ORVANE_WINE_DISPLAY_READY:-}" ]; then
  jobs=${ORVANE_JOBS:-$(nproc)}
  # ORVANE_WINDOWS_DEPS_PREFIX names a prefix built elsewhere (another work tree's); without it the
  # libraries are built here, or reused.
  deps=()
  if [ -n "${ORVANE_WINDOWS_DEPS_PREFIX:-}" ]; then
    deps=("-DORVANE_WINDOWS_DEPS_PREFIX=$ORVANE_WINDOWS_DEPS_PREFIX")
  else
    ORVANE_JOBS=$jobs bash scripts/windows-deps.sh
  fi
  cmake --preset windows "${deps[@]}" >/dev/null
  cmake --build --preset windows -j "$jobs"
  cmake --preset windows-release "${deps[@]}" >/dev/null
  cmake --build --preset windows-release -j "$jobs" --target orvane package_zip
  # Everything below on its own X display.
  export ORVANE_WINE_DISPLAY_READY=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi

wine=/usr/lib/wine/wine64
work=$(mktemp -d /tmp/orvane-wine.XXXXXX)
export WINEPREFIX=$work/prefix
mkdir -p "$WINEPREFIX"
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=-all
export WINEARCH=win64

cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

twm >/dev/null 2>&1 &
wm_pid=$!
# A fresh prefix first; then one server for the whole run: every program below attaches to it
# instead of starting its own (wineboot's own server has to end before a persistent one starts).
"$wine" wineboot -i >/dev/null 2>&1
wineserver -w
wineserver -p
# After a fresh wineboot the service database stays locked for a while; COM cannot start the RPC
# service on demand until then, and a process whose start failed never retries. The answer goes to
# a file, not a pipe: the service started inherits the output and would hold a pipe open.
for _ in $(seq 1 120); do
  "$wine" net start rpcss >"$work/net-start.txt" 2>&1 </dev/null || true
  grep -qE "already running|started" "$work/net-start.txt" && break
  sleep 1
done
"$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1

# ctest runs each program through Wine (the toolchain's emulator); the output of a failing one is
# shown in full.
status=0
ORVANE_WINE_WORK=$work ctest --preset windows "$@" || status=$?
exit $status
