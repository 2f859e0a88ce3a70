#!/usr/bin/env bash
# The whole program under Wine, end to end: orvane.exe in a fresh Wine prefix on a virtual display,
# against the stand-in platform on the Linux loopback. It signs in through a scripted browser
# (Wine hands the sign-in page to a Linux script), shows the tracking icon, keeps its tokens in
# Wine's Credential Manager, tracks Notepad, Word (a COM test server as "Word.Application" and a
# window of WINWORD.EXE) and Acrobat (a test server as "AcroExch.App" showing a real PDF),
# queues an entry while the platform is down, ends with Quit from its tray menu leaving no worker,
# and on a second start tracks from the stored tokens and delivers what waited.
#
#   program_e2e.sh WINDOWS_BUILD DEV_BUILD [--pieces] [--keep]
#
# WINDOWS_BUILD: the windows preset's build folder (orvane.exe, tests/ with the test programs);
# DEV_BUILD: a Linux build with the stand-in platform and the scenario player. --pieces runs only
# what needs no orvane.exe (the session, the platform, the browser hand-off, the test
# applications, the tray commands against tray_host.exe). --keep leaves the work folder.
# ORVANE_EXE names another orvane.exe. Status 0 when every step passed; a failure names its step.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
[ $# -ge 2 ] || { sed -n '2,16p' "$0"; exit 2; }
windows_build=$(realpath "$1")
dev_build=$(realpath "$2")
shift 2
pieces=
keep=
for option in "$@"; do
  case $option in
    --pieces) pieces=1 ;;
    --keep) keep=1 ;;
    *) echo "program_e2e: unknown option $option" >&2; exit 2 ;;
  esac
done

# shellcheck source-path=SCRIPTDIR source=wine_session.sh
source "$here/wine_session.sh"

tests=$windows_build/tests
orvane_exe=${ORVANE_EXE:-$windows_build/orvane.exe}
platform_bin=$dev_build/tools/standin_platform/standin_platform
player_bin=$dev_build/tools/scenario_player/scenario_player
events_py=$here/events.py
# How long an application stays in front before the next one comes: past the sample the program
# takes as it comes to the front and the content worker's reading of it.
dwell=${ORVANE_E2E_DWELL:-5}

work=$(mktemp -d /tmp/orvane-wine-e2e.XXXXXX)
started=$SECONDS
current_step=
step_started=0

finish() {
  local status=$?
  session_cleanup
  if [ -n "$keep" ] || [ "$status" -ne 0 ]; then
    echo "program_e2e: the work folder stays: $work"
  else
    rm -rf "$work"
  fi
  return "$status"
}
trap finish EXIT
trap 'exit 130' INT TERM

step() {
  current_step=$1
  step_started=$SECONDS
  printf '== %s\n' "$1"
}
passed() { printf '   ok (%d s)\n' $((SECONDS - step_started)); }
note() { printf '   %s\n' "$*"; }
fail() {
  printf 'program_e2e: FAILED in step "%s" after %d s: %s\n' "$current_step" \
    $((SECONDS - started)) "$*" >&2
  {
    driver windows
    driver screenshot "$(wine_windows_path "$work/failure.bmp")"
    for log in orvane.log orvane-2.log browser.out driver.err; do
      [ -s "$work/$log" ] && { echo "--- last lines of $log"; tail -n 15 "$work/$log"; }
    done
  } >&2 2>&1
  exit 1
}
# Runs the desktop driver, shows its line, fails the step when it fails.
expect() {
  local line
  line=$(driver "$@") || fail "desktop_driver $1: $line"
  note "$line"
}
# The same, for a driver command that must fail (what it asks for does not hold).
expect_not() {
  local line
  line=$(driver "$@") && fail "desktop_driver $1 should not hold: $line"
  note "$line"
}

gone() { ! kill -0 "$1" 2>/dev/null; }
queue_empty() { ! python3 "$events_py" queue "$queue_file" >/dev/null; }
# Fails the step at once when orvane.exe has ended, naming its status.
program_runs() {
  gone "$program_pid" || return 0
  wait "$program_pid"
  fail "orvane.exe ended early with status $?"
}
# Polls the command like wait_for, failing at once when orvane.exe ends meanwhile.
wait_program() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  until "$@"; do
    program_runs
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.2
  done
}
# Quit from the tray menu: orvane.exe ends with status 0 and leaves no process of its name (its
# content worker is orvane.exe too).
expect_quit() {
  expect tray-pick Orvane Quit
  wait_for 30 gone "$program_pid" || fail "orvane.exe still runs 30 s after Quit"
  wait "$program_pid"
  local status=$?
  [ "$status" -eq 0 ] || fail "orvane.exe ended with status $status"
  note "orvane.exe ended with status 0"
  expect processes orvane.exe --none --wait 10
}

events_match() { platform_control GET events | python3 "$events_py" match "$@"; }
# Waits up to LIMIT seconds for an event meeting the conditions; shows it.
expect_event() {
  local limit=$1 line
  shift
  wait_program "$limit" events_match "$@" >/dev/null || fail "no such event at the platform: $* ($(events_match "$@"))"
  line=$(events_match "$@")
  note "$line"
}

for needed in "$tests/desktop_driver.exe" "$tests/com_test_server.exe" "$tests/window_host.exe" \
  "$tests/tray_host.exe" "$platform_bin" "$player_bin"; do
  [ -e "$needed" ] || { echo "program_e2e: $needed is not built" >&2; exit 1; }
done
if [ -z "$pieces" ] && ! [ -e "$orvane_exe" ]; then
  echo "program_e2e: $orvane_exe is not built (--pieces runs the rest)" >&2
  exit 1
fi

step "a fresh Wine prefix on a virtual display"
session_start "$work" "$tests" || fail "the Wine session did not start"
session_set_browser "$player_bin" "$work/browser-urls.txt"
session_light_theme
appdata=$(session_appdata)
[ -n "$appdata" ] || fail "no %APPDATA% folder"
queue_file=$appdata/Orvane/offline_queue.json
note "APPDATA: $appdata"
passed

step "the stand-in platform on the loopback"
platform_start "$platform_bin" || fail "the platform did not start"
passed

step "the test applications: Word and Acrobat as COM servers"
apps_start
expect automation Word.Application ActiveDocument.FullName --wait 30
expect automation AcroExch.App 'GetActiveDoc().GetPDDoc().GetJSObject().path' --wait 30
expect automation AcroExch.App 'GetActiveDoc().GetAVPageView().GetPageNum()'
passed

if [ -n "$pieces" ]; then
  step "the browser hand-off: ShellExecuteW and start reach the Linux script"
  authorize="$platform_url/oauth/authorize?client_id=$platform_client_id&redirect_uri=http%3A%2F%2F127.0.0.1%3A9%2Fcallback&response_type=code&state=s1"
  expect open-url "$authorize"
  wait_for 20 grep -q "oauth/authorize" "$work/browser-urls.txt" 2>/dev/null ||
    fail "the browser script was not handed the URL"
  wait_for 20 grep -q 'GET http://127.0.0.1:9/callback' "$work/browser.out" 2>/dev/null ||
    fail "the follower did not reach the redirect: $(cat "$work/browser.out" 2>/dev/null)"
  note "$(grep -m1 'oauth/authorize' "$work/browser.out")"
  note "$(grep -m1 '/callback' "$work/browser.out")"
  "$wine" start "http://127.0.0.1:9/started-by-start" >/dev/null 2>&1
  wait_for 20 grep -q "started-by-start" "$work/browser-urls.txt" ||
    fail "wine start did not reach the browser script"
  note "wine start: $(grep started-by-start "$work/browser-urls.txt")"
  passed

  step "windows in front: the copies' process names"
  app_window WINWORD.EXE "$word_title"
  expect front --title "$word_title"
  "$wine" notepad.exe >/dev/null 2>&1 </dev/null &
  session_pids+=($!)
  expect front --process notepad.exe
  expect foreground
  app_window Acrobat.exe "$pdf_title"
  expect front --process Acrobat.exe
  passed

  step "the tray commands against tray_host.exe (a tray of the tray backend)"
  "$wine" "$tests/tray_host.exe" Orvane "$(wine_windows_path "$repo/src/static/Check.ico")" \
    "-Status: Tracking..." Stop Quit >"$work/tray_host.out" 2>&1 </dev/null &
  tray_host_pid=$!
  expect tray-icon Orvane "$(wine_windows_path "$repo/src/static/Check.ico")" --wait 20
  expect_not tray-icon Orvane "$(wine_windows_path "$repo/src/static/Cross.ico")" --wait 0
  expect tray-menu Orvane "Status: Tracking..." Stop Quit
  expect tray-pick Orvane Quit
  wait_for 20 gone "$tray_host_pid" || fail "Quit did not end tray_host.exe"
  wait "$tray_host_pid"
  status=$?
  [ "$status" -eq 0 ] || fail "tray_host.exe ended with status $status"
  expect processes tray_host.exe --none --wait 5
  expect_not credential orvaned vantrel_tokens --wait 0
  passed

  printf 'program_e2e: the pieces passed in %d s (orvane.exe itself was not run)\n' \
    $((SECONDS - started))
  exit 0
fi

step "orvane.exe starts and opens the sign-in page in the browser"
program_start "$orvane_exe" "$work/orvane.log"
wait_program 60 test -s "$work/browser-urls.txt" || fail "no sign-in page reached the browser"
note "opened: $(sed -e 's/?.*/?…/' "$work/browser-urls.txt" | head -n 1)"
wait_program 30 grep -qE 'GET http://127.0.0.1:[0-9]+/callback.* -> 302' "$work/browser.out" ||
  fail "the browser did not get through the program's callback: $(cat "$work/browser.out")"
note "$(grep -E '/callback' "$work/browser.out" | head -n 1)"
passed

step "the tray shows the tracking icon and menu"
check_icon=$(wine_windows_path "$repo/src/static/Check.ico")
expect tray-icon Orvane "$check_icon" --wait 30
expect_not tray-icon Orvane "$(wine_windows_path "$repo/src/static/Cross.ico")" --wait 0
expect tray-menu Orvane "Status: Tracking..." Stop Quit
passed

step "the tokens are in the Credential Manager"
expect credential orvaned vantrel_tokens --wait 10
passed

step "Notepad in front"
"$wine" notepad.exe >/dev/null 2>&1 </dev/null &
session_pids+=($!)
expect front --process notepad.exe
sleep "$dwell"
passed

step "Word in front: the Notepad entry reaches the platform"
app_window WINWORD.EXE "$word_title"
expect front --title "$word_title"
expect_event 30 eventSourceKind=generic 'windowTitle~Notepad' 'processName~otepad'
sleep "$dwell"
passed

step "Acrobat in front: the Word entry, read through the content worker and COM"
app_window Acrobat.exe "$pdf_title"
expect front --title "$pdf_title"
expect_event 30 eventSourceKind=WINWORD.EXE "docPath=$word_document" 'title=Rates memo' \
  'content~Rates for 2025' 'headers~Orvane Tests LLP'
sleep "$dwell"
passed

step "Notepad in front: the Acrobat entry carries the PDF's text"
expect front --process notepad.exe
expect_event 30 eventSourceKind=Acrobat.exe "docPath=$pdf_document" \
  'content~Lease Agreement - page 1'
passed

step "the platform down: the Notepad entry waits in the queue file"
# The Acrobat entry went out a moment ago on a kept-alive connection. Under Wine, a request sent on
# such a connection while the platform goes down waited out WinHTTP's receive time-out (30 s, for
# each of the three attempts) instead of failing at once; the platform's server ends idle
# connections after 5 s, so the outage starts after that.
sleep 6
platform_control POST down '{"mode": "refuse", "for_ms": 20000}' >/dev/null ||
  fail "the platform did not go down"
sleep 1
expect front --title "$word_title"
wait_program 30 python3 "$events_py" queue "$queue_file" >/dev/null ||
  fail "nothing was queued in $queue_file"
queued=$(python3 "$events_py" queue "$queue_file")
note "$queued"
queued_id=${queued#*: }
queued_id=${queued_id%% *}
wait_for 40 platform_control GET health >/dev/null 2>&1 || fail "the platform did not come back"
passed

step "Quit from the tray menu ends the program with status 0, no worker left"
expect_quit
passed

step "a second start tracks from the stored tokens and delivers what waited"
program_start "$orvane_exe" "$work/orvane-2.log"
expect tray-icon Orvane "$check_icon" --wait 30
urls=$(wc -l <"$work/browser-urls.txt")
[ "$urls" -eq 1 ] || fail "the second start opened the sign-in page again ($urls URLs)"
expect_event 60 "eventId=$queued_id" eventSourceKind=generic
wait_program 30 queue_empty ||
  fail "the queue file still holds records: $(python3 "$events_py" queue "$queue_file")"
expect_quit
passed

printf 'program_e2e: every step passed in %d s\n' $((SECONDS - started))
