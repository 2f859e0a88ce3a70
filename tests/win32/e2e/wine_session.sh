# shellcheck shell=bash disable=SC2034  # the variables set here are for the sourcing script
# The pieces a run of orvane.exe under Wine needs, for the end-to-end test (program_e2e.sh) and
# for a run by hand (scripts/run-windows.sh); sourced, not run. Every process started here is
# remembered and ended by session_cleanup, by its own id; the Wine processes end with the prefix's
# wine server.
#
#   session_start WORK TESTS  X display, window manager, fresh Wine prefix under WORK, one wine
#                             server, the RPC service, no crash dialog; TESTS is the Windows
#                             build's folder of test programs (the desktop driver, the servers)
#   session_set_browser PLAYER LOG
#                             the Linux program Wine hands http(s) URLs to: logs each URL to LOG
#                             and follows it with `PLAYER follow-url URL`
#   platform_start PLATFORM   the stand-in platform on the loopback (its URL in $platform_url)
#   platform_control METHOD ROUTE [JSON]
#                             one of the platform's control routes; the answer on standard output
#   program_environment       the settings orvane.exe reads, as `env` arguments
#   program_start EXE LOG     orvane.exe under Wine with those settings ($program_pid)
#   apps_start                the test applications: Word and Acrobat as COM test servers (a memo,
#                             a PDF on drive C:), and their executables WINWORD.EXE and
#                             Acrobat.exe (the window host, copied)
#   app_window EXE TITLE      a window of that title shown by the copy EXE (WINWORD.EXE, ...)
#   driver ARGS...            the desktop driver (tests/win32/programs/desktop_driver.cpp): its
#                             one line on standard output, its status
#   wine_windows_path PATH    the Windows path (Z:\...) of a Linux path
#   session_cleanup           ends everything started here
#
# Needs: wine64, wineserver, Xvfb, twm, curl. ORVANE_WINE_SHOW=1 uses the caller's $DISPLAY
# instead of a virtual one (to watch a run).

wine=${ORVANE_WINE:-/usr/lib/wine/wine64}
session_pids=()

session_log() { printf '   %s\n' "$*" >&2; }

# Polls `$@` every 0.2 s until it succeeds or LIMIT seconds pass; status 1 then.
wait_for() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.2
  done
}

session_start() {
  session_work=$1
  session_tests=$2
  mkdir -p "$session_work"
  if [ "${ORVANE_WINE_SHOW:-}" = 1 ] && [ -n "${DISPLAY:-}" ]; then
    session_log "display: $DISPLAY (yours)"
  else
    # Xvfb says its display number on descriptor 3 once it accepts clients.
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$session_work/display" \
      >"$session_work/xvfb.log" 2>&1 &
    session_pids+=($!)
    wait_for 20 test -s "$session_work/display" || { session_log "Xvfb did not start"; return 1; }
    DISPLAY=:$(head -n 1 "$session_work/display")
    export DISPLAY
    session_log "display: $DISPLAY (Xvfb, 1280x800)"
  fi
  twm >"$session_work/twm.log" 2>&1 &
  session_pids+=($!)

  export WINEPREFIX=$session_work/prefix
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEDEBUG=${WINEDEBUG:--all}
  export WINEARCH=win64
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot -i >"$session_work/wineboot.log" 2>&1
  # wineboot's own server ends first; then one server for the whole run, which every Wine program
  # below attaches to.
  wineserver -w
  wineserver -p
  # After a fresh wineboot the service database stays locked for a while; COM cannot start the
  # RPC service (the running object table) on demand until then. The answer goes to a file: the
  # service started inherits the output and would hold a pipe open.
  local started=
  for _ in $(seq 1 120); do
    "$wine" net start rpcss >"$session_work/net-start.txt" 2>&1 </dev/null || true
    if grep -qE "already running|started" "$session_work/net-start.txt"; then
      started=1
      break
    fi
    sleep 1
  done
  [ -n "$started" ] || { session_log "the RPC service did not start"; return 1; }
  "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    >/dev/null 2>&1
  session_log "wine prefix: $WINEPREFIX"
}

session_set_browser() {
  local player=$1 log=$2
  local script=$session_work/browser.sh
  # Wine runs the first program of the list with the URL as its one argument.
  cat >"$script" <<EOF
#!/bin/sh
# The browser of this Wine prefix: Wine's winebrowser hands it every http(s) URL it opens.
printf '%s\n' "\$1" >>'$log'
exec '$player' follow-url "\$1" >>'$session_work/browser.out' 2>&1
EOF
  chmod +x "$script"
  "$wine" reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /t REG_SZ /d "$script" /f \
    >/dev/null 2>&1
}

# The program's %APPDATA% folder, on the Linux side.
session_appdata() {
  local windows
  windows=$("$wine" cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')
  "$wine" winepath -u "$windows" 2>/dev/null
}

# Light theme: the program then shows its dark tray images, which stand out on Wine's white
# notification area (the white ones of the dark theme would not).
session_light_theme() {
  "$wine" reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize' \
    /v AppsUseLightTheme /t REG_DWORD /d 1 /f >/dev/null 2>&1
}

platform_start() {
  local bin=$1
  platform_client_id=ORVANEWINECLIENT
  platform_client_secret=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
  (
    umask 077
    printf '{"client_id": "%s", "client_secret": "%s", "events_file": "%s"}\n' \
      "$platform_client_id" "$platform_client_secret" "$session_work/events.jsonl" \
      >"$session_work/platform.json"
  )
  "$bin" --config "$session_work/platform.json" >"$session_work/platform.out" \
    2>"$session_work/platform.err" &
  platform_pid=$!
  session_pids+=("$platform_pid")
  wait_for 20 test -s "$session_work/platform.out" || {
    session_log "the stand-in platform did not start: $(cat "$session_work/platform.err")"
    return 1
  }
  platform_url=http://127.0.0.1:$(head -n 1 "$session_work/platform.out")
  session_log "platform: $platform_url"
}

platform_control() {
  local method=$1 route=$2 body=${3:-}
  if [ -n "$body" ]; then
    curl -sS -f -X "$method" -H 'Content-Type: application/json' -d "$body" \
      "$platform_url/_control/$route"
  else
    curl -sS -f -X "$method" "$platform_url/_control/$route"
  fi
}

program_environment() {
  printf '%s\n' "VANTREL_CLIENT_ID=$platform_client_id" \
    "VANTREL_CLIENT_SECRET=$platform_client_secret" \
    "VANTREL_AUTH_URL=$platform_url/oauth/authorize" \
    "VANTREL_TOKEN_URL=$platform_url/oauth/token" \
    "ACTIVITY_GATEWAY_URL=$platform_url"
}

program_start() {
  local exe=$1 log=$2
  local -a settings
  mapfile -t settings < <(program_environment)
  env "${settings[@]}" "$wine" "$exe" >"$log" 2>&1 </dev/null &
  program_pid=$!
  session_pids+=("$program_pid")
}

driver() {
  "$wine" "$session_tests/desktop_driver.exe" "$@" 2>>"$session_work/driver.err" </dev/null |
    tr -d '\r'
  return "${PIPESTATUS[0]}"
}

# What the test applications show (for the caller too); the Word memo and the PDF lie on drive C:
# in a folder of their own, as a user's documents do.
apps_folder_windows='C:\Orvane Tests'
word_document="$apps_folder_windows\Rates memo.docx"
word_title='Rates memo.docx - Word'
word_text='Rates for 2025: the partners agreed on the new hourly rates.'
pdf_document="$apps_folder_windows\Lease Agreement.pdf"
pdf_title='Lease Agreement.pdf - Adobe Acrobat Pro'

apps_start() {
  local repo
  repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
  apps_folder="$WINEPREFIX/drive_c/Orvane Tests"
  mkdir -p "$apps_folder"
  cp "$session_tests/window_host.exe" "$apps_folder/WINWORD.EXE"
  cp "$session_tests/window_host.exe" "$apps_folder/Acrobat.exe"
  cp "$repo/tools/scenario_player/scenarios/files/Lease Agreement.pdf" "$apps_folder/"
  # The state file of the Word test server (tests/win32/support/com_word_model.h).
  printf '%s\n' "full_name=$word_document" 'title=Rates memo' \
    'creation_date=2025-01-06T09:30:00' 'pages=1' 'header=Orvane Tests LLP' 'visible=true' '' \
    >"$apps_folder/word-state.txt"
  printf '%s\r' "$word_text" >>"$apps_folder/word-state.txt"
  "$wine" "$session_tests/com_test_server.exe" word "$apps_folder_windows\word-state.txt" \
    >"$session_work/word-server.log" 2>&1 </dev/null &
  session_pids+=($!)
  "$wine" "$session_tests/com_test_server.exe" acrobat "$pdf_document" 3 1 \
    >"$session_work/acrobat-server.log" 2>&1 </dev/null &
  session_pids+=($!)
}

app_window() {
  local exe=$1 title=$2
  "$wine" "$apps_folder/$exe" "$title" >>"$session_work/windows.log" 2>&1 </dev/null &
  session_pids+=($!)
}

wine_windows_path() {
  local path
  path=$(realpath -m "$1")
  printf 'Z:%s\n' "${path//\//\\}"
}

session_cleanup() {
  # The Wine programs first (with their server), then the Linux ones, newest first.
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null
  local i
  for ((i = ${#session_pids[@]} - 1; i >= 0; i--)); do
    kill "${session_pids[i]}" 2>/dev/null
  done
  for ((i = ${#session_pids[@]} - 1; i >= 0; i--)); do
    wait "${session_pids[i]}" 2>/dev/null
  done
  session_pids=()
  return 0
}
