#!/usr/bin/env bash
# The main job in one command: the real Orvane program on a stand-in Windows session, signed in
# through the stand-in platform's OAuth page by a scripted browser, tracking a short workday that a
# scenario player acts out (Word, Excel, Acrobat, Chrome, Outlook, Notepad, a network outage),
# ended with Quit from the tray menu; then the time entries the platform received.
#
#   bash scripts/demo.sh [--keep | --no-keep] [--time-scale X] [--scenario FILE] [--windows]
#
# --windows plays it against the Windows build, orvane.exe under Wine (scripts/demo-windows.sh).
#
# Installs the Debian packages first when any is missing (scripts/install-deps.sh; as root). Builds
# the packaged program (cmake --preset release) when needed. ORVANE_BIN=<path> runs another
# build of the program (for example build/dev/orvane, with the tools of that build); JOBS=<n>
# limits the parallel build. Everything lives in a fresh folder under
# /tmp, named in the output, and is left there for a look afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

# The same workday against orvane.exe under Wine: scripts/demo-windows.sh.
for option in "$@"; do
  [ "$option" = --windows ] && exec bash "$repo/scripts/demo-windows.sh" "$@"
done

keep=auto
time_scale=1
scenario="$repo/tools/scenario_player/scenarios/workday.json"
while [ $# -gt 0 ]; do
  case "$1" in
    --keep) keep=yes ;;
    --no-keep) keep=no ;;
    --time-scale) time_scale=$2; shift ;;
    --scenario) scenario=$(realpath "$2"); shift ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) echo "demo: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done

say() { printf '\033[1m%s\033[0m\n' "$*"; }

bash "$repo/scripts/install-deps.sh" >/dev/null

# --- build ---
jobs=${JOBS:-$(nproc)}
build=$repo/build/release
if [ -z "${ORVANE_BIN:-}" ]; then
  say "== building the packaged program, the stand-in platform and the scenario player (release)"
  [ -f "$build/build.ninja" ] || cmake --preset release >/dev/null
  cmake --build --preset release -j "$jobs" --target orvane standin_platform scenario_player \
    | grep -v '^\[' || true
  ORVANE_BIN=$build/orvane
fi
# The tools of the same build as the program, else of the release build.
tools=$(dirname "$ORVANE_BIN")/tools
if ! [ -x "$tools/standin_platform/standin_platform" ] || ! [ -x "$tools/scenario_player/scenario_player" ]; then
  tools=$build/tools
  [ -f "$build/build.ninja" ] || cmake --preset release >/dev/null
  cmake --build --preset release -j "$jobs" --target standin_platform scenario_player >/dev/null
fi
platform_bin=$tools/standin_platform/standin_platform
player_bin=$tools/scenario_player/scenario_player

# --- a fresh session ---
work=$(mktemp -d /tmp/orvane-demo.XXXXXX)
session=$work/session
appdata=$work/appdata
mkdir -p "$session" "$appdata"
client_id=ORVANEDEMOCLIENT
client_secret=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
umask 077
printf '{"client_id": "%s", "client_secret": "%s", "events_file": "%s"}\n' \
  "$client_id" "$client_secret" "$work/events.jsonl" >"$work/platform.json"
umask 022

platform_pid=
orvane_pid=
cleanup() {
  [ -n "$orvane_pid" ] && kill -0 "$orvane_pid" 2>/dev/null && kill "$orvane_pid" 2>/dev/null
  [ -n "$platform_pid" ] && kill -0 "$platform_pid" 2>/dev/null && kill "$platform_pid" 2>/dev/null
  return 0
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- the stand-in platform ---
say "== starting the stand-in platform (OAuth page, token endpoint, activity service)"
"$platform_bin" --config "$work/platform.json" >"$work/platform.out" 2>"$work/platform.err" &
platform_pid=$!
port=
for _ in $(seq 100); do
  port=$(head -n 1 "$work/platform.out" 2>/dev/null || true)
  [ -n "$port" ] && break
  kill -0 "$platform_pid" 2>/dev/null || { cat "$work/platform.err" >&2; exit 1; }
  sleep 0.1
done
[ -n "$port" ] || { echo "demo: the platform did not start" >&2; exit 1; }
platform_url=http://127.0.0.1:$port
echo "platform: $platform_url"
echo "session:  $session"

# --- the program, as a user would start it, on the stand-in session ---
say "== starting the program: $ORVANE_BIN"
env ORVANE_DESKTOP="$session" APPDATA="$appdata" \
  VANTREL_CLIENT_ID="$client_id" VANTREL_CLIENT_SECRET="$client_secret" \
  VANTREL_AUTH_URL="$platform_url/oauth/authorize" VANTREL_TOKEN_URL="$platform_url/oauth/token" \
  ACTIVITY_GATEWAY_URL="$platform_url" \
  "$ORVANE_BIN" >"$work/orvane.log" 2>&1 </dev/null &
orvane_pid=$!
echo "program:  pid $orvane_pid, log $work/orvane.log"

# --- the workday ---
say "== playing the scenario"
started=$(date +%s)
player_status=0
"$player_bin" play --scenario "$scenario" --session "$session" --platform "$platform_url" \
  --appdata "$appdata" --time-scale "$time_scale" || player_status=$?
workers=$(pgrep -P "$orvane_pid" || true)

# --- the program ends with Quit ---
status=
for _ in $(seq 200); do
  if ! kill -0 "$orvane_pid" 2>/dev/null; then
    wait "$orvane_pid" && status=0 || status=$?
    break
  fi
  sleep 0.1
done
if [ -z "$status" ]; then
  echo "demo: the program is still running 20 s after the scenario; ending it" >&2
  kill "$orvane_pid" 2>/dev/null || true
  wait "$orvane_pid" 2>/dev/null || true
  status=timeout
fi
orvane_pid=
left=
for w in $workers; do kill -0 "$w" 2>/dev/null && left="$left $w"; done
say "== the program ended: exit status $status$([ -n "$left" ] && echo ", worker still running:$left" || echo ", no worker left") ($(( $(date +%s) - started )) s)"
if [ "$player_status" -ne 0 ] || [ "$status" != 0 ]; then
  echo "demo: something went wrong; the program's log is $work/orvane.log (last lines below)" >&2
  tail -n 20 "$work/orvane.log" >&2 || true
fi

# --- what the platform received ---
say "== what the platform received"
"$player_bin" entries --platform "$platform_url"
echo
echo "The same entries as a page: $platform_url/"
echo "Tray states shown: $session/tray_history.jsonl; queue file: $appdata/Orvane/offline_queue.json"

if [ "$keep" = auto ]; then
  if [ -t 0 ]; then keep=yes; else keep=no; fi
fi
if [ "$keep" = yes ]; then
  echo "The platform keeps running for the page: press Enter (or ^C) to stop it."
  read -r -t 600 _ || true
else
  echo "(The platform stops now; run with --keep to keep the page up.)"
fi
[ "$player_status" -eq 0 ] && [ "$status" = 0 ]
