#!/usr/bin/env bash
# The program's footprint on Windows beside Linux, a benchmark run by hand (never by ctest):
# orvane.exe of the windows-release build under Wine, tracking Notepad for one phase and then a
# Word document (the COM test server as "Word.Application" and a window of WINWORD.EXE), and the
# packaged Linux program on the stand-in session, tracking a generic window and then a Word
# document (the stand-in Word); both signed in against the stand-in platform on the loopback, in
# the same run on the same machine. Prints tables:
#
# - CPU time of the main process and of the content worker over each phase, as % of one core;
# - memory and threads at the end of each phase (and the most seen): resident size, private
#   memory (Private_Clean + Private_Dirty of smaps_rollup) and shared objects mapped, from /proc;
#   for the Wine processes also what Windows calls reports from inside Wine (private bytes,
#   working set, threads, CPU: desktop_driver.exe process-stats);
# - the main processes' largest private mappings (thread stacks, the program's image, ...);
# - the wakeups of the busiest threads of each main process (context switches per second);
# - the time from launch to the tracking icon with stored tokens, median of --starts starts;
# - the sizes of orvane.exe and of the Linux binary.
#
#   footprint.sh [--phase SECONDS] [--starts N] [--together] [--keep]
#
#   --phase S    length of each tracking phase (default 300)
#   --starts N   timed starts with stored tokens on each system (default 3)
#   --together   the two systems' tracking phases run at the same time (about 11 minutes in
#                all); by default one after the other (about 21 minutes)
#   --keep       leave the work folder (prefixes, sessions, samples) in /tmp
#
# Build folders: WINDOWS_RELEASE_BUILD (default build/windows-release: orvane.exe, packaged),
# WINDOWS_BUILD (build/windows: desktop_driver.exe, com_test_server.exe, window_host.exe),
# LINUX_RELEASE_BUILD (build/release: orvane, standin_platform, scenario_player). The Wine side is
# the session of program_e2e.sh (wine_session.sh); the Linux side is played by the scenario player.
# Needs what wine_session.sh needs, and python3, file, strip, x86_64-w64-mingw32-strip.

# The whole script is one function, read before it runs: an edit during a run does not change it.
main() {
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
phase=300
starts=3
together=
keep=
while [ $# -gt 0 ]; do
  case $1 in
    --phase) phase=$2; shift ;;
    --starts) starts=$2; shift ;;
    --together) together=1 ;;
    --keep) keep=1 ;;
    -h | --help) sed -n '2,31p' "$0"; exit 0 ;;
    *) echo "footprint: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done

windows_release=$(realpath -m "${WINDOWS_RELEASE_BUILD:-$repo/build/windows-release}")
windows_build=$(realpath -m "${WINDOWS_BUILD:-$repo/build/windows}")
linux_release=$(realpath -m "${LINUX_RELEASE_BUILD:-$repo/build/release}")
orvane_exe=$windows_release/orvane.exe
orvane_linux=$linux_release/orvane
platform_bin=$linux_release/tools/standin_platform/standin_platform
player_bin=$linux_release/tools/scenario_player/scenario_player
tests=$windows_build/tests
for needed in "$orvane_exe" "$orvane_linux" "$platform_bin" "$player_bin" \
  "$tests/desktop_driver.exe" "$tests/com_test_server.exe" "$tests/window_host.exe"; do
  [ -e "$needed" ] || { echo "footprint: $needed is not built" >&2; exit 1; }
done

# shellcheck source-path=SCRIPTDIR source=wine_session.sh
source "$here/wine_session.sh"

work=$(mktemp -d /tmp/orvane-footprint.XXXXXX)
results=$work/results.txt
: >"$results"
linux_pid=
finish() {
  local status=$?
  if [ -n "$linux_pid" ]; then
    # A run that ended half-way. A signal only stops the program's tracking (it runs on until
    # Quit), so it is killed when it is still there.
    kill "$linux_pid" 2>/dev/null
    wait_for 10 gone "$linux_pid" || kill -KILL "$linux_pid" 2>/dev/null
  fi
  session_cleanup
  if [ -n "$keep" ] || [ "$status" -ne 0 ]; then
    echo "footprint: the work folder stays: $work"
  else
    rm -rf "$work"
  fi
  return "$status"
}
trap finish EXIT
trap 'exit 130' INT TERM

say() { printf '== %s\n' "$*"; }
note() { printf '   %s\n' "$*"; }
die() {
  echo "footprint: $*" >&2
  exit 1
}
now() { date +%s.%N; }
gone() { ! kill -0 "$1" 2>/dev/null; }
# One result line: KIND and key=value fields, read back by the tables at the end.
record() { printf '%s\n' "$*" >>"$results"; }

clock_ticks=$(getconf CLK_TCK)

# --- What /proc says of one process -------------------------------------------------------------

# CPU ticks (user + system, all threads) of a process.
proc_ticks() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  # Fields after the name: state is 3, utime 14, stime 15 of the full line.
  awk '{print $12 + $13}' <<<"$stat"
}

# "rss_kb private_kb threads shared_objects windows_modules" of a process.
proc_memory() {
  local pid=$1 rss threads private objects modules
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null) || return 1
  threads=$(awk '/^Threads:/ {print $2}' "/proc/$pid/status" 2>/dev/null)
  private=$(awk '/^Private_(Clean|Dirty):/ {s += $2} END {print s + 0}' \
    "/proc/$pid/smaps_rollup" 2>/dev/null)
  objects=$(awk '$6 ~ /\.so(\.[0-9]+)*$/ {print $6}' "/proc/$pid/maps" 2>/dev/null |
    sort -u | wc -l)
  modules=$(awk 'tolower($6) ~ /\.(dll|exe|drv|sys)$/ {print $6}' "/proc/$pid/maps" 2>/dev/null |
    sort -u | wc -l)
  echo "${rss:-0} ${private:-0} ${threads:-0} $objects $modules"
}

# The mappings that hold the most private memory (Private_Clean + Private_Dirty), at most six:
# "kb name" lines, a mapping without a file named by its size.
proc_private_top() {
  python3 - "/proc/$1/smaps" <<'EOF' 2>/dev/null
import sys
# Mappings of one file, or anonymous ones of one size (a thread's stack), count as one line.
sums, counts, name = {}, {}, None
for line in open(sys.argv[1]):
    fields = line.split()
    if "-" in fields[0] and not fields[0].endswith(":"):
        start, end = (int(x, 16) for x in fields[0].split("-"))
        name = fields[5] if len(fields) > 5 else f"[anonymous {(end - start) // 1024} KiB]"
        counts[name] = counts.get(name, 0) + 1
    elif fields[0] in ("Private_Clean:", "Private_Dirty:"):
        sums[name] = sums.get(name, 0) + int(fields[1])
for name, kb in sorted(sums.items(), key=lambda item: -item[1])[:6]:
    if kb:
        print(kb, name if name.startswith("/") else f"{name} x{counts[name]}")
EOF
}

# One line per thread: "tid ticks switches name" (switches: voluntary + involuntary).
proc_threads() {
  local task tid stat switches
  for task in /proc/"$1"/task/*; do
    tid=${task##*/}
    stat=$(cat "$task/stat" 2>/dev/null) || continue
    stat=${stat##*) }
    switches=$(awk '/ctxt_switches:/ {s += $2} END {print s + 0}' "$task/status" 2>/dev/null)
    printf '%s %s %s %s%s\n' "$tid" "$(awk '{print $12 + $13}' <<<"$stat")" "$switches" \
      "$(tr ' ' '_' <"$task/comm" 2>/dev/null)" "$([ "$tid" = "$1" ] && echo '(first)')"
  done
}

# --- One tracking phase -------------------------------------------------------------------------

# measure_phase SYSTEM PHASE MAIN_PID WORKER_PID [WINDOWS]: samples the two processes from /proc
# every 10 s for $phase seconds; with WINDOWS, also asks desktop_driver.exe process-stats at the
# start and the end. Records the results.
measure_phase() {
  local system=$1 name=$2 main=$3 worker=$4 windows=${5:-}
  local dir=$work/$system-$name
  mkdir -p "$dir"
  [ -n "$windows" ] && driver process-stats orvane.exe >"$dir/windows-start.txt"
  proc_threads "$main" >"$dir/threads-start.txt"
  local started main_ticks worker_ticks
  main_ticks=$(proc_ticks "$main") || die "$system: the main process $main has gone"
  worker_ticks=$(proc_ticks "$worker") || die "$system: the worker $worker has gone"
  started=$(now)
  local end=$((SECONDS + phase)) load=0 loads=0
  while :; do
    printf 'main %s\nworker %s\n' "$(proc_memory "$main")" "$(proc_memory "$worker")" \
      >>"$dir/memory.txt"
    load=$(awk -v s="$load" '{print s + $1}' /proc/loadavg)
    loads=$((loads + 1))
    [ "$SECONDS" -ge "$end" ] && break
    sleep $((end - SECONDS < 10 ? end - SECONDS : 10))
  done
  local elapsed main_end worker_end
  main_end=$(proc_ticks "$main") || die "$system: the main process $main ended during $name"
  worker_end=$(proc_ticks "$worker") || die "$system: the worker $worker ended during $name"
  elapsed=$(awk -v a="$started" -v b="$(now)" 'BEGIN {print b - a}')
  proc_threads "$main" >"$dir/threads-end.txt"
  proc_private_top "$main" | while read -r kb mapping; do
    record "private_map system=$system phase=$name kb=$kb mapping=${mapping// /_}"
  done
  [ -n "$windows" ] && driver process-stats orvane.exe >"$dir/windows-end.txt"

  local role pid ticks
  for role in main worker; do
    if [ "$role" = main ]; then pid=$main ticks=$((main_end - main_ticks)); else
      pid=$worker ticks=$((worker_end - worker_ticks))
    fi
    # The last sample and the most seen, in KiB.
    read -r rss private threads objects modules < <(awk -v r="$role" '$1 == r' "$dir/memory.txt" |
      tail -n 1 | cut -d' ' -f2-)
    read -r rss_max private_max threads_max < <(awk -v r="$role" '$1 == r {
        if ($2 > a) a = $2; if ($3 > b) b = $3; if ($4 > c) c = $4 } END {print a, b, c}' \
      "$dir/memory.txt")
    record "proc system=$system phase=$name role=$role pid=$pid" \
      "cpu_pct=$(awk -v t="$ticks" -v h="$clock_ticks" -v e="$elapsed" 'BEGIN {printf "%.3f", 100 * t / h / e}')" \
      "cpu_s=$(awk -v t="$ticks" -v h="$clock_ticks" 'BEGIN {printf "%.2f", t / h}')" \
      "rss_kb=$rss rss_max_kb=$rss_max private_kb=$private private_max_kb=$private_max" \
      "threads=$threads threads_max=$threads_max objects=$objects modules=$modules"
  done
  record "load system=$system phase=$name mean=$(awk -v s="$load" -v n="$loads" 'BEGIN {printf "%.1f", s / n}')"

  # The main process's busiest threads by wakeups over the phase.
  join <(sort "$dir/threads-start.txt") <(sort "$dir/threads-end.txt") |
    awk -v e="$elapsed" -v h="$clock_ticks" -v s="$system" -v p="$name" '{
      printf "thread system=%s phase=%s tid=%s name=%s wakeups_per_s=%.2f cpu_pct=%.3f\n",
        s, p, $1, $4, ($6 - $3) / e, 100 * ($5 - $2) / h / e }' >"$dir/threads.txt"
  cat "$dir/threads.txt" >>"$results"

  if [ -n "$windows" ]; then
    windows_stats "$system" "$name" "$dir/windows-start.txt" "$dir/windows-end.txt" "$elapsed"
  fi
}

# The driver's view of the same processes: the main process is the one whose parent is not an
# orvane.exe; the worker's parent is the main process.
windows_stats() {
  local system=$1 name=$2 start=$3 end=$4 elapsed=$5
  python3 - "$start" "$end" "$elapsed" "$system" "$name" >>"$results" <<'EOF'
import sys

def parse(path):
    line = open(path).read().strip()
    processes = {}
    own = line.split(" | ")[0]
    if "this driver:" in own:
        processes["driver"] = dict(f.split("=", 1) for f in own.split("this driver:")[1].strip(" )").split())
    for part in line.split(" | ")[1:]:
        fields = dict(f.split("=", 1) for f in part.split())
        processes[fields["pid"]] = fields
    return processes

start, end = parse(sys.argv[1]), parse(sys.argv[2])
elapsed, system, phase = float(sys.argv[3]), sys.argv[4], sys.argv[5]
driver = end.pop("driver", {})
start.pop("driver", None)
for pid, p in end.items():
    role = "worker" if p["parent"] in end else "main"
    before = start.get(pid, {})
    def cpu():
        try:
            ms = sum(int(p[k]) - int(before[k]) for k in ("user_ms", "kernel_ms"))
        except (KeyError, ValueError):
            return "?"
        return "%.3f" % (100 * ms / 1000 / elapsed)
    print(f"windows system={system} phase={phase} role={role} winpid={pid} cpu_pct={cpu()}"
          f" user_ms={p['user_ms']} kernel_ms={p['kernel_ms']} private={p['private']}"
          f" committed_private={p['committed_private']}"
          f" working_set={p['working_set']} threads={p['threads']}"
          f" driver_user_ms={driver.get('user_ms', '?')} driver_kernel_ms={driver.get('kernel_ms', '?')}")
EOF
}


# --- Windows: orvane.exe under Wine -------------------------------------------------------------

check_icon=
wine_pids() {
  # The Linux processes of this prefix's orvane.exe: "main PID" and "worker PID" (the worker has
  # the worker marker on its command line).
  local pid cmdline
  for pid in $(pgrep -f 'orvane\.exe'); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" || continue
    cmdline=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)
    case $cmdline in
      *--com-worker*) echo "worker $pid" ;;
      *orvane.exe*) echo "main $pid" ;;
    esac
  done
}
wine_pid_of() { wine_pids | awk -v r="$1" '$1 == r {print $2; exit}'; }

wine_quit() {
  driver tray-pick Orvane Quit >/dev/null || die "Windows: Quit was not picked"
  wait_for 30 gone "$program_pid" || die "Windows: orvane.exe still runs after Quit"
  wait "$program_pid" 2>/dev/null
  driver processes orvane.exe --none --wait 10 >/dev/null || die "Windows: a worker was left"
}

prepare_windows() {
  say "Windows: a fresh Wine prefix, the stand-in platform, the test applications"
  session_start "$work/wine" "$tests" || die "the Wine session did not start"
  session_set_browser "$player_bin" "$work/wine/browser-urls.txt"
  session_light_theme
  platform_start "$platform_bin" || die "the platform did not start"
  apps_start
  driver automation Word.Application ActiveDocument.FullName --wait 30 >/dev/null ||
    die "the Word test server does not answer"
  check_icon=$(wine_windows_path "$repo/src/static/Check.ico")

  say "Windows: the first start signs in"
  program_start "$orvane_exe" "$work/wine/orvane-0.log"
  driver tray-icon Orvane "$check_icon" --wait 90 >/dev/null || die "Windows: no tracking icon after sign-in"
  driver credential orvaned vantrel_tokens --wait 10 >/dev/null || die "Windows: no stored tokens"
  wine_quit

  say "Windows: $starts starts with stored tokens, to the tracking icon"
  local i t0 t1
  for i in $(seq 1 "$starts"); do
    # The driver is started first and looks every 20 ms, so that its own start is not counted.
    driver tray-icon Orvane "$check_icon" --wait 60 >"$work/wine/start-$i.txt" &
    local looking=$!
    sleep 3
    gone "$looking" && die "Windows: the tray icon was found before the start: $(cat "$work/wine/start-$i.txt")"
    t0=$(now)
    program_start "$orvane_exe" "$work/wine/orvane-$i.log"
    wait "$looking" || die "Windows: start $i showed no tracking icon: $(cat "$work/wine/start-$i.txt")"
    t1=$(now)
    record "start system=windows n=$i seconds=$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.2f", b - a}')"
    note "start $i: $(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.2f", b - a}') s"
    [ "$i" -lt "$starts" ] && wine_quit
  done
  # The last start keeps running for the tracking phases; its worker starts with tracking.
  wait_for 30 test -n "$(wine_pid_of worker)" || die "Windows: no content worker"
  wine_main=$(wine_pid_of main)
  wine_worker=$(wine_pid_of worker)
  [ -n "$wine_main" ] || die "Windows: the main process is not found in /proc"
  note "orvane.exe: Linux pids main $wine_main, worker $wine_worker"

  # The applications of the phases, opened now so that each phase only brings one to the front.
  "$wine" notepad.exe >/dev/null 2>&1 </dev/null &
  session_pids+=($!)
  driver front --process notepad.exe --wait 30 >/dev/null || die "Windows: no Notepad window"
  app_window WINWORD.EXE "$word_title"
  driver front --title "$word_title" --wait 30 >/dev/null || die "Windows: no Word window"
}

track_windows() {
  say "Windows: Notepad in front for $phase s"
  driver front --process notepad.exe >/dev/null || die "Windows: Notepad did not come to the front"
  measure_phase windows notepad "$wine_main" "$wine_worker" windows
  say "Windows: the Word document in front for $phase s"
  driver front --title "$word_title" >/dev/null || die "Windows: Word did not come to the front"
  measure_phase windows word "$wine_main" "$wine_worker" windows
  # Wine's own server serves every call of the prefix's programs; its CPU over both phases.
  local server pid
  for pid in $(pgrep -x 'wineserver(64)?'); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && server=$pid
  done
  record "wineserver pid=${server:-?} cpu_s=$(awk -v t="$(proc_ticks "${server:-0}")" -v h="$clock_ticks" 'BEGIN {printf "%.2f", t / h}')"
}

# --- Linux: the packaged program on the stand-in session ----------------------------------------

linux_session=$work/linux/session
linux_appdata=$work/linux/appdata

# A small scenario for the player: its steps, as JSON, on standard input.
scenario() {
  local file=$work/linux/$1.json
  { printf '{"name": "footprint: %s", "steps": ' "$1"; cat; printf '}\n'; } >"$file"
  "$player_bin" play --scenario "$file" --session "$linux_session" --platform "$platform_url" \
    --appdata "$linux_appdata" >>"$work/linux/player.log" 2>&1
}

linux_start() {
  local -a settings
  mapfile -t settings < <(program_environment)
  env ORVANE_DESKTOP="$linux_session" APPDATA="$linux_appdata" "${settings[@]}" \
    "$orvane_linux" >"$work/linux/orvane-$1.log" 2>&1 </dev/null &
  linux_pid=$!
}

# Whether the stand-in tray shows the tracking icon of process $linux_pid (read without a fork).
linux_tracking() {
  local tray
  tray=$(<"$linux_session/tray.json") 2>/dev/null || return 1
  [[ $tray == *"\"pid\": $linux_pid,"* && $tray == *'"visible": true'* &&
    $tray == *'"title": "Orvane — Tracking"'* && $tray == *'/Check'* ]]
}

linux_quit() {
  echo '[{"do": "click", "item": "Quit"}]' | scenario quit || die "Linux: Quit was not clicked"
  wait_for 30 gone "$linux_pid" || die "Linux: the program still runs after Quit"
  wait "$linux_pid" 2>/dev/null
  linux_pid=
}

prepare_linux() {
  say "Linux: a stand-in session; the first start signs in"
  mkdir -p "$linux_session" "$linux_appdata"
  linux_start 0
  echo '[{"do": "wait_browser", "urls": 1, "timeout": 30},
         {"do": "wait_tray", "title": "Orvane — Tracking", "timeout": 30}]' | scenario sign-in ||
    die "Linux: the sign-in did not go through (see $work/linux/player.log)"
  linux_quit

  say "Linux: $starts starts with stored tokens, to the tracking icon"
  local i t0 t1
  for i in $(seq 1 "$starts"); do
    t0=$(now)
    linux_start "$i"
    local end=$((SECONDS + 60))
    until linux_tracking; do
      [ "$SECONDS" -ge "$end" ] && die "Linux: start $i showed no tracking icon"
      sleep 0.01
    done
    t1=$(now)
    record "start system=linux n=$i seconds=$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.2f", b - a}')"
    note "start $i: $(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.2f", b - a}') s"
    [ "$i" -lt "$starts" ] && linux_quit
  done
  wait_for 30 test -n "$(pgrep -P "$linux_pid")" || die "Linux: no content worker"
  linux_worker=$(pgrep -P "$linux_pid" | head -n 1)
  note "orvane: pids main $linux_pid, worker $linux_worker"
}

track_linux() {
  say "Linux: a generic window (Notepad) in front for $phase s"
  echo '[{"do": "open_window", "window": "notepad", "pid": 3101, "exe": "notepad.exe",
          "title": "todo.txt - Notepad"}]' | scenario generic || die "Linux: no Notepad window"
  measure_phase linux generic "$linux_pid" "$linux_worker"
  say "Linux: the Word document in front for $phase s"
  # The same document as the Word test server of the Wine side shows.
  python3 - "$word_document" "$word_text" <<'EOF' | scenario word || die "Linux: no Word window"
import json, sys
path, text = sys.argv[1], sys.argv[2]
state = {"instances": [{"id": "main", "visible": True, "active_document": "memo",
    "documents": [{"id": "memo", "full_name": path, "text": text,
        "properties": {"Title": "Rates memo", "Number of pages": 1},
        "sections": [{"headers": ["Orvane Tests LLP"]}]}]}]}
print(json.dumps([
    {"do": "app_state", "prog_id": "Word.Application", "state": state},
    {"do": "open_window", "window": "word", "pid": 3202, "exe": "WINWORD.EXE",
     "title": "Rates memo.docx - Word"}]))
EOF
  measure_phase linux word "$linux_pid" "$linux_worker"
}

# --- The run ------------------------------------------------------------------------------------

machine_cpu=$(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)
wine_version=$("$wine" --version 2>/dev/null)
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
run_started=$SECONDS
say "machine: $(nproc) CPUs, $machine_cpu; $wine_version; load average $load_start"

prepare_windows
prepare_linux
if [ -n "$together" ]; then
  say "the tracking phases of the two systems run at the same time"
  track_windows >"$work/track-windows.log" 2>&1 &
  windows_job=$!
  track_linux >"$work/track-linux.log" 2>&1 &
  linux_job=$!
  wait "$windows_job" || { cat "$work/track-windows.log"; die "the Windows phases failed"; }
  wait "$linux_job" || { cat "$work/track-linux.log"; die "the Linux phases failed"; }
  cat "$work/track-windows.log" "$work/track-linux.log"
else
  track_windows
  track_linux
fi
wine_quit
linux_quit
load_end=$(cut -d' ' -f1-3 /proc/loadavg)

# --- The tables ---------------------------------------------------------------------------------

size_of() { stat -c %s "$1"; }
stripped_size() {
  local copy=$work/stripped-$2
  "$1" -o "$copy" "$3" 2>/dev/null && size_of "$copy"
}
record "size system=windows bytes=$(size_of "$orvane_exe")" \
  "stripped_bytes=$(stripped_size x86_64-w64-mingw32-strip exe "$orvane_exe")" \
  "file=$(file -b "$orvane_exe" | tr ' ' '_')"
record "size system=linux bytes=$(size_of "$orvane_linux")" \
  "stripped_bytes=$(stripped_size strip elf "$orvane_linux")" \
  "file=$(file -b "$orvane_linux" | cut -d, -f1,2,6- | tr ' ' '_')"

python3 - "$results" "$phase" "$load_start" "$load_end" "$((SECONDS - run_started))" \
  "${together:+together}" <<'EOF'
import sys, statistics

path, phase, load_start, load_end, run_s, mode = sys.argv[1:7]
rows = []
for line in open(path):
    kind, *fields = line.split()
    rows.append((kind, dict(f.split("=", 1) for f in fields if "=" in f)))

def mb(kb):
    return "%.1f" % (int(kb) / 1024)

def table(head, lines):
    widths = [max(len(str(r[i])) for r in [head] + lines) for i in range(len(head))]
    fmt = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
    print(fmt(head))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in lines:
        print(fmt(r))
    print()

print(f"\nPhases of {phase} s, the two systems "
      f"{'at the same time' if mode else 'one after the other'}; load average {load_start} "
      f"at the start, {load_end} at the end; the run took {int(run_s) // 60} min {int(run_s) % 60} s.\n")
print("Seen from Linux (/proc): CPU over the phase; memory and threads at its end (most seen)")
loads = {(f["system"], f["phase"]): f["mean"] for k, f in rows if k == "load"}
lines = []
for k, f in rows:
    if k != "proc":
        continue
    lines.append([f["system"], f["phase"], f["role"], f["cpu_pct"] + " %", f["cpu_s"],
                  f"{mb(f['rss_kb'])} ({mb(f['rss_max_kb'])})",
                  f"{mb(f['private_kb'])} ({mb(f['private_max_kb'])})",
                  f"{f['threads']} ({f['threads_max']})", f["objects"],
                  f["modules"] if f["system"] == "windows" else "-",
                  loads.get((f["system"], f["phase"]), "?")])
table(["system", "phase", "process", "CPU of one core", "CPU s", "RSS MB", "private MB",
       "threads", ".so files", "Windows modules", "load"], lines)

lines = []
for k, f in rows:
    if k != "windows":
        continue
    lines.append([f["phase"], f["role"], f"{f['user_ms']} / {f['kernel_ms']}",
                  "%.1f" % (int(f["committed_private"]) / 2**20)
                  if f["committed_private"] != "?" else "?",
                  "%.1f" % (int(f["private"]) / 2**20) if f["private"] != "?" else "?",
                  "%.1f" % (int(f["working_set"]) / 2**20) if f["working_set"] != "?" else "?",
                  f["threads"], f"{f['driver_user_ms']} / {f['driver_kernel_ms']}"])
if lines:
    print("Seen from inside Wine (desktop_driver.exe process-stats, at the end of each phase)")
    table(["phase", "process", "GetProcessTimes user / kernel ms",
           "committed private MB (VirtualQueryEx)", "PrivateUsage MB", "WorkingSetSize MB",
           "threads (Toolhelp)",
           "the driver's own user / kernel ms"], lines)
for k, f in rows:
    if k == "wineserver":
        print(f"wineserver (Wine's runtime, shared by every program of the prefix): "
              f"{f['cpu_s']} s of CPU over the whole run\n")

print("The main processes' largest private mappings at the end of each phase (KiB)")
lines = [[f["system"], f["phase"], f["mapping"].replace("_", " "), f["kb"]]
         for k, f in rows if k == "private_map"]
table(["system", "phase", "mapping", "private KiB"], lines)

print("Threads of the main processes: the busy ones, then the rest together "
      "(wakeups: context switches per second)")
lines = []
groups = {}
for k, f in rows:
    if k == "thread":
        groups.setdefault((f["system"], f["phase"]), []).append(f)
for (system, phase), threads in groups.items():
    busy = [t for t in threads
            if float(t["wakeups_per_s"]) >= 0.5 or float(t["cpu_pct"]) >= 0.01]
    busy.sort(key=lambda t: -float(t["wakeups_per_s"]))
    for t in busy:
        lines.append([system, phase, f"{t['name']} ({t['tid']})", t["wakeups_per_s"],
                      t["cpu_pct"] + " %"])
    rest = [t for t in threads if t not in busy]
    if rest:
        lines.append([system, phase, f"the other {len(rest)}",
                      "%.2f" % sum(float(t["wakeups_per_s"]) for t in rest),
                      "%.3f %%" % sum(float(t["cpu_pct"]) for t in rest)])
table(["system", "phase", "thread (tid)", "wakeups per s", "CPU of one core"], lines)

print("Start-up with stored tokens: launch to the tracking icon")
lines = []
for system in ("windows", "linux"):
    times = [float(f["seconds"]) for k, f in rows if k == "start" and f["system"] == system]
    if times:
        lines.append([system, " ".join("%.2f" % t for t in times),
                      "%.2f" % statistics.median(times)])
table(["system", "starts (s)", "median (s)"], lines)

print("Sizes")
lines = []
for k, f in rows:
    if k == "size":
        stripped = f.get("stripped_bytes") or "?"
        lines.append([f["system"], "%.2f MB (%s)" % (int(f["bytes"]) / 1e6, f["bytes"]),
                      "%.2f MB" % (int(stripped) / 1e6) if stripped != "?" else "?",
                      f["file"].replace("_", " ")])
table(["program", "as built", "stripped copy", "file(1)"], lines)
EOF
}
main "$@"
