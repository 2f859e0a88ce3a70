#!/usr/bin/env bash
# The main job on the Windows build (`bash scripts/demo.sh --windows`): orvane.exe under Wine on a
# virtual display, in a fresh Wine prefix, against the stand-in platform on the loopback, playing
# the same workday as the Linux main job. The stand-in applications are real COM servers there
# (standin_com_server.exe serves the models from the session's state files), their windows belong
# to processes of the applications' executable names (copies of window_host.exe), the tray is
# clicked through its real menu and the sign-in page reaches the scenario player's browser through
# Wine's URL hand-off. Ends with the entries the platform received, the program's exit status and
# whether a worker is left; screenshots of the tray menu and of the sign-in page stay in the work
# folder.
#
#   bash scripts/demo.sh --windows [--keep | --no-keep] [--time-scale X] [--scenario FILE] [--show]
#                                  [--check] [--no-build]
#
#   --show      on your own display ($DISPLAY) instead of a virtual one
#   --check     the Wine suite's test (ctest win32_workday_e2e): the workday's entries must all
#               arrive, then a second start must track from the stored tokens without a sign-in
#   --no-build  use the builds as they are (no package check either)
#
# Builds what it needs: the windows preset (orvane.exe, the desktop driver, the window host, the
# COM server; its libraries by scripts/windows-deps.sh the first time, or from
# ORVANE_WINDOWS_DEPS_PREFIX) and the dev preset's stand-in platform and scenario player.
# WINDOWS_BUILD, DEV_BUILD name other build folders; JOBS limits the build.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
repo=$(pwd)

keep=auto
time_scale=1
check=
build=yes
scenario="$repo/tools/scenario_player/scenarios/workday.json"
while [ $# -gt 0 ]; do
  case "$1" in
    --windows) ;;
    --keep) keep=yes ;;
    --no-keep) keep=no ;;
    --time-scale) time_scale=$2; shift ;;
    --scenario) scenario=$(realpath "$2"); shift ;;
    --show) export ORVANE_WINE_SHOW=1 ;;
    --check) check=1 ;;
    --no-build) build=no ;;
    -h | --help) sed -n '2,23p' "$0"; exit 0 ;;
    *) echo "demo: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done

say() { printf '\033[1m%s\033[0m\n' "$*"; }

# --- build ---
windows_build=${WINDOWS_BUILD:-$repo/build/windows}
dev_build=${DEV_BUILD:-$repo/build/dev}
jobs=${JOBS:-6}
if [ "$build" = yes ]; then
  bash "$repo/scripts/install-deps.sh" >/dev/null || exit 1
  say "== building orvane.exe and the Windows test programs (windows preset), the platform and the player (dev preset)"
  if ! [ -f "$windows_build/build.ninja" ]; then
    deps=()
    if [ -n "${ORVANE_WINDOWS_DEPS_PREFIX:-}" ]; then
      deps=("-DORVANE_WINDOWS_DEPS_PREFIX=$ORVANE_WINDOWS_DEPS_PREFIX")
    else
      ORVANE_JOBS=$jobs bash "$repo/scripts/windows-deps.sh" || exit 1
    fi
    cmake --preset windows "${deps[@]}" >/dev/null || exit 1
  fi
  cmake --build "$windows_build" -j "$jobs" --target orvane desktop_driver window_host \
    standin_com_server | grep -v '^\['
  [ "${PIPESTATUS[0]}" -eq 0 ] || exit 1
  [ -f "$dev_build/build.ninja" ] || cmake --preset dev >/dev/null || exit 1
  cmake --build "$dev_build" -j "$jobs" --target standin_platform scenario_player | grep -v '^\['
  [ "${PIPESTATUS[0]}" -eq 0 ] || exit 1
fi
orvane_exe=${ORVANE_EXE:-$windows_build/orvane.exe}
tests=$windows_build/tests
player_bin=$dev_build/tools/scenario_player/scenario_player
platform_bin=$dev_build/tools/standin_platform/standin_platform

# shellcheck source-path=SCRIPTDIR/.. source=tests/win32/e2e/wine_session.sh
source "$repo/tests/win32/e2e/wine_session.sh"

work=$(mktemp -d /tmp/orvane-demo-windows.XXXXXX)
shot_pid=
remove_work=
finish() {
  [ -n "$shot_pid" ] && kill "$shot_pid" 2>/dev/null
  session_cleanup
  [ -n "$remove_work" ] && rm -rf "$work"
  return 0
}
trap finish EXIT
trap 'exit 130' INT TERM

say "== a fresh Wine prefix on a virtual display"
session_start "$work" "$tests" || exit 1
session_set_browser "$player_bin" "$work/browser-urls.txt"
session_light_theme
appdata=$(session_appdata)
[ -n "$appdata" ] || { echo "demo: no %APPDATA% in the prefix" >&2; exit 1; }

say "== starting the stand-in platform (OAuth page, token endpoint, activity service)"
platform_start "$platform_bin" || exit 1
echo "platform: $platform_url"

# The session folder holds the applications' state as on the Linux main job; its drive C: is
# the prefix's, so that a document the scenario writes there is where the program opens it.
session=$work/session
mkdir -p "$session/com" "$session/files"
ln -s "$WINEPREFIX/drive_c" "$session/files/C"
echo "session:  $session"

say "== the stand-in applications as COM servers (standin_com_server.exe)"
"$wine" "$tests/standin_com_server.exe" "$(wine_windows_path "$session")" \
  >"$work/com-server.log" 2>&1 </dev/null &
session_pids+=($!)
com_registered() { grep -q '^registered: Redemption' "$work/com-server.log" 2>/dev/null; }
wait_for 60 com_registered ||
  { echo "demo: the COM server did not register: $(cat "$work/com-server.log")" >&2; exit 1; }
grep '^registered:' "$work/com-server.log" | tr -d '\r' | sed -e 's/ {.*//' -e 's/^registered: //' |
  paste -sd' ' | sed 's/^/registered: /'

say "== starting the program: $orvane_exe"
program_start "$orvane_exe" "$work/orvane.log"
echo "program:  pid $program_pid (under Wine), log $work/orvane.log"

# The sign-in success page, once the browser reached it, as Chromium draws it.
(
  wait_for 120 grep -qE 'GET http://127.0.0.1:[0-9]+/ -> 200' "$work/browser.out" 2>/dev/null || exit 0
  page=$(grep -oE 'http://127.0.0.1:[0-9]+/ ' "$work/browser.out" | head -n 1)
  timeout 60 chromium --headless --no-sandbox --disable-gpu --hide-scrollbars \
    --user-data-dir="$work/chromium" --window-size=1000,700 \
    --screenshot="$work/sign-in.png" "${page% }" >"$work/chromium.log" 2>&1
) &
shot_pid=$!

say "== playing the scenario"
started=$SECONDS
player_status=0
ORVANE_WINE=$wine "$player_bin" play --scenario "$scenario" --session "$session" \
  --platform "$platform_url" --appdata "$appdata" --time-scale "$time_scale" \
  --windows-programs "$tests" --windows-apps "$WINEPREFIX/drive_c/Program Files/Orvane Demo" \
  --tray-icons "$repo/src/static" --browser-urls "$work/browser-urls.txt" \
  --browser-output "$work/browser.out" --screenshots "$work" --wine-log "$work/windows.log" ||
  player_status=$?

# --- the program ends with Quit ---
status=
program_gone() { ! kill -0 "$program_pid" 2>/dev/null; }
if wait_for 30 program_gone; then
  wait "$program_pid"
  status=$?
else
  echo "demo: orvane.exe is still running 30 s after the scenario; ending it" >&2
  kill "$program_pid" 2>/dev/null
  wait "$program_pid" 2>/dev/null
  status=timeout
fi
if left=$(driver processes orvane.exe --none --wait 10); then
  left_text="no worker left"
else
  left_text="worker still running: ${left#*: }"
fi
say "== the program ended: exit status $status, $left_text ($((SECONDS - started)) s)"
if [ "$player_status" -ne 0 ] || [ "$status" != 0 ]; then
  echo "demo: something went wrong; the program's log is $work/orvane.log (last lines below)" >&2
  tail -n 20 "$work/orvane.log" >&2
fi

# --- what the platform received ---
say "== what the platform received"
"$player_bin" entries --platform "$platform_url"
echo
wait "$shot_pid" 2>/dev/null
shot_pid=
for bmp in "$work"/*.bmp; do
  [ -e "$bmp" ] && python3 "$repo/tests/win32/e2e/bmp_to_png.py" "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
done
for png in tray-menu sign-in; do
  [ -e "$work/$png.png" ] && echo "screenshot: $work/$png.png"
done
echo "The same entries as a page: $platform_url/"
echo "Work folder: $work (orvane.log, com-server.log, browser.out, the prefix)"

if [ -n "$check" ]; then
  say "== checks"
  failures=0
  check() {
    local what=$1
    shift
    if "$@"; then printf '   ok: %s\n' "$what"; else printf '   FAILED: %s\n' "$what"; failures=$((failures + 1)); fi
  }
  events_match() { platform_control GET events | python3 "$repo/tests/win32/e2e/events.py" match "$@" >/dev/null; }
  documents='C:\Users\Dana\Documents'
  check "the player played every step" test "$player_status" -eq 0
  check "orvane.exe ended with status 0" test "$status" = 0
  check "no worker left" test "$left_text" = "no worker left"
  check "Word: Memo.docx from Document1 on, read through COM (its title property)" \
    events_match eventSourceKind=WINWORD.EXE "docPath=$documents\Memo.docx" 'title=Billing rates memo' \
    'content~new billing rates'
  check "Excel: the budget workbook's cells" \
    events_match eventSourceKind=EXCEL.EXE "docPath=$documents\Budget 2026.xlsx" 'content~Travel'
  check "Acrobat: Lease Agreement.pdf, pages 1 to 3" \
    events_match eventSourceKind=Acrobat.exe "docPath=$documents\Lease Agreement.pdf" firstPage=1 lastPage=3
  check "Outlook: the mail sent today" events_match emailId=sent-rates fromSentInbox=true
  check "Outlook: today's meeting" events_match meetingId=mtg-lease duration=1800
  check "Outlook: the mail read" events_match eventSourceKind=OUTLOOK.EXE emailId=in-lease
  check "Notepad" events_match eventSourceKind=generic processName=notepad.exe 'windowTitle=todo.txt - Notepad'
  queue_empty() { ! python3 "$repo/tests/win32/e2e/events.py" queue "$appdata/Orvane/offline_queue.json" >/dev/null; }
  check "the queue file is empty" queue_empty

  say "== a second start tracks from the stored tokens"
  program_start "$orvane_exe" "$work/orvane-2.log"
  check "the tracking icon" driver tray-icon Orvane "$(wine_windows_path "$repo/src/static/Check.ico")" --wait 30
  check "no second sign-in page" test "$(wc -l <"$work/browser-urls.txt")" -eq 1
  apps="$WINEPREFIX/drive_c/Program Files/Orvane Demo"
  "$wine" "$apps/notepad.exe" 'second start.txt - Notepad' >>"$work/windows.log" 2>&1 </dev/null &
  session_pids+=($!)
  check "Notepad in front" driver front --title 'second start.txt - Notepad' --wait 20
  sleep 5
  "$wine" "$apps/WINWORD.EXE" 'Memo.docx - Word' >>"$work/windows.log" 2>&1 </dev/null &
  session_pids+=($!)
  check "Word in front" driver front --title 'Memo.docx - Word' --wait 20
  check "the Notepad entry of the second start arrives" \
    wait_for 40 events_match processName=notepad.exe 'windowTitle=second start.txt - Notepad'
  check "Quit from the tray menu" driver tray-pick Orvane Quit --wait 10
  second_status=timeout
  if wait_for 30 program_gone; then
    wait "$program_pid"
    second_status=$?
  fi
  check "the second start ended with status 0" test "$second_status" = 0
  check "no worker left after it" driver processes orvane.exe --none --wait 10
  if [ "$failures" -ne 0 ]; then
    echo "demo: $failures checks failed; the work folder stays: $work" >&2
    exit 1
  fi
  echo "demo: every check passed"
  remove_work=1
fi

if [ "$keep" = auto ]; then
  if [ -t 0 ]; then keep=yes; else keep=no; fi
fi
if [ "$keep" = yes ]; then
  echo "The platform keeps running for the page: press Enter (or ^C) to stop it."
  read -r -t 600 _ || true
else
  echo "(The platform stops now; run with --keep to keep the page up.)"
fi
[ "$player_status" -eq 0 ] && [ "$status" = 0 ] && [ "$left_text" = "no worker left" ]
