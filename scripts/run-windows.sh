#!/usr/bin/env bash
# orvane.exe under Wine by hand: the stand-in platform on the loopback, a fresh Wine prefix whose
# browser is the scenario player's follower (the sign-in page goes through by itself), and the
# program signed in against the platform. Runs until the program ends (Quit from its tray menu)
# or ^C; then shows the time entries the platform received. The same set-up as the end-to-end
# test (tests/win32/e2e/program_e2e.sh, tests/win32/e2e/wine_session.sh), without its checks.
#
#   bash scripts/run-windows.sh [--show] [--apps] [--keep]
#
#   --show   on your own display ($DISPLAY) instead of a virtual one, to watch and click
#   --apps   also the test applications: Word and Acrobat as COM test servers, and a window of
#            WINWORD.EXE and of Acrobat.exe to bring to the front
#   --keep   leave the work folder (prefix, logs) in /tmp
#
# Builds what it needs first: the windows preset (orvane.exe and the test programs) and the dev
# preset's stand-in platform and scenario player. WINDOWS_BUILD, DEV_BUILD name other build
# folders; ORVANE_EXE another orvane.exe; JOBS limits the build.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
repo=$(pwd)

show=
apps=
keep=
for option in "$@"; do
  case $option in
    --show) show=1 ;;
    --apps) apps=1 ;;
    --keep) keep=1 ;;
    -h | --help) sed -n '2,18p' "$0"; exit 0 ;;
    *) echo "run-windows: unknown option $option (see --help)" >&2; exit 2 ;;
  esac
done

windows_build=${WINDOWS_BUILD:-$repo/build/windows}
dev_build=${DEV_BUILD:-$repo/build/dev}
jobs=${JOBS:-6}
echo "== building (windows preset: orvane.exe and the test programs; dev preset: the platform)"
[ -f "$windows_build/build.ninja" ] || cmake --preset windows >/dev/null || exit 1
cmake --build "$windows_build" -j "$jobs" | grep -v '^\['
[ "${PIPESTATUS[0]}" -eq 0 ] || exit 1
[ -f "$dev_build/build.ninja" ] || cmake --preset dev >/dev/null || exit 1
cmake --build "$dev_build" -j "$jobs" --target standin_platform scenario_player | grep -v '^\['
[ "${PIPESTATUS[0]}" -eq 0 ] || exit 1
orvane_exe=${ORVANE_EXE:-$windows_build/orvane.exe}
[ -e "$orvane_exe" ] || { echo "run-windows: $orvane_exe is not built" >&2; exit 1; }

[ -n "$show" ] && export ORVANE_WINE_SHOW=1
# shellcheck source-path=SCRIPTDIR/.. source=tests/win32/e2e/wine_session.sh
source "$repo/tests/win32/e2e/wine_session.sh"

work=$(mktemp -d /tmp/orvane-wine-run.XXXXXX)
finish() {
  session_cleanup
  if [ -n "$keep" ]; then echo "The work folder stays: $work"; else rm -rf "$work"; fi
}
trap finish EXIT
trap 'exit 130' INT TERM

echo "== a fresh Wine prefix"
session_start "$work" "$windows_build/tests" || exit 1
session_set_browser "$dev_build/tools/scenario_player/scenario_player" "$work/browser-urls.txt"
session_light_theme

echo "== the stand-in platform"
platform_start "$dev_build/tools/standin_platform/standin_platform" || exit 1

if [ -n "$apps" ]; then
  echo "== the test applications"
  apps_start
  app_window WINWORD.EXE "$word_title"
  app_window Acrobat.exe "$pdf_title"
  echo "   Word shows $word_document, Acrobat $pdf_document; bring either to the front with"
  echo "   WINEPREFIX=$WINEPREFIX DISPLAY=$DISPLAY $wine $windows_build/tests/desktop_driver.exe front --process WINWORD.EXE"
fi

echo "== orvane.exe"
program_start "$orvane_exe" "$work/orvane.log"
echo "   pid $program_pid, log $work/orvane.log; the browser's log: $work/browser.out"
echo "   Quit from its tray menu, or:"
echo "   WINEPREFIX=$WINEPREFIX DISPLAY=$DISPLAY $wine $windows_build/tests/desktop_driver.exe tray-pick Orvane Quit"
echo "   (^C ends everything)"
wait "$program_pid"
echo "== orvane.exe ended with status $?"
"$dev_build/tools/scenario_player/scenario_player" entries --platform "$platform_url"
