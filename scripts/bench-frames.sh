#!/usr/bin/env bash
# Frame benchmark. The game's own executable runs in a real window under a private X server, on a
# settings file of the chosen size, driven by a scripted key sequence (idle, then throttle with
# steering left and right, then a reset); its frame rate comes from Mesa's overlay layer and its
# resident memory is sampled from /proc. Then vkcube runs at the same size under the same server,
# twice, as the yardstick of what the driver and the X server manage. Prints both rates (min, median
# and max over the overlay's sampling intervals), their ratio, the processor time per frame of the
# game and of the X server, the time from the game's start to its first presented frame and its
# memory at start and end.
#
#   scripts/bench-frames.sh [--size WxH] [--idle S] [--drive S] [--cube S | --no-cube] [--icd FILE]
#                           [--build DIR] [--keep DIR] [--cpus LIST]
#
#   --size   window size, default 1000x1000 (the game's default)
#   --idle   seconds parked, default 10;  --drive  seconds of throttle and steering, default 20
#   --cube   seconds of each vkcube run, default 10;  --no-cube  no vkcube runs (the game's figures
#            alone, for alternating runs of several builds; the X server's one-second warm-up stays)
#   --icd    Vulkan driver manifest, default lavapipe's
#   --build  the build tree holding the game, default ./build (run scripts/build.sh first)
#   --keep   a directory to keep the overlay files, memory samples and program output in
#   --cpus   processors to pin the X server, the game and vkcube to (taskset's list, e.g. 2,3), so
#            that runs on a shared machine compete with less of its other work
#
# Every process it starts (Xvfb, the game, vkcube) is ended on the way out, also on Ctrl-C.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rates_awk="$root/bench/frames/overlay-rates.awk"

width=1000
height=1000
idle_seconds=10
drive_seconds=20
cube_seconds=10
icd=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json
build="$root/build"
keep=""
pin=() # the command that runs a program on the chosen processors, none by default

fail() {
  echo "bench-frames: $*" >&2
  exit 1
}

while [ $# -gt 0 ]; do
  case "$1" in
    --size)
      [[ "${2:-}" =~ ^([0-9]+)x([0-9]+)$ ]] || fail "--size wants WIDTHxHEIGHT, e.g. 1000x1000"
      width="${BASH_REMATCH[1]}" height="${BASH_REMATCH[2]}"
      shift 2 ;;
    --idle | --drive | --cube)
      [[ "${2:-}" =~ ^[0-9]+$ ]] && [ "$2" -gt 0 ] || fail "$1 wants a whole number of seconds"
      case "$1" in
        --idle) idle_seconds="$2" ;;
        --drive) drive_seconds="$2" ;;
        --cube) cube_seconds="$2" ;;
      esac
      shift 2 ;;
    --icd) icd="${2:-}"; shift 2 ;;
    --build) build="${2:-}"; shift 2 ;;
    --keep) keep="${2:-}"; shift 2 ;;
    --no-cube) cube_seconds=0; shift ;;
    --cpus)
      [[ "${2:-}" =~ ^[0-9]+([,-][0-9]+)*$ ]] || fail "--cpus wants a processor list, e.g. 2,3 or 2-3"
      pin=(taskset -c "$2")
      shift 2 ;;
    -h | --help) sed -n '2,24p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) fail "unknown option $1 (--help lists them)" ;;
  esac
done

game="$build/skidmire"
[ -x "$game" ] || fail "no game at $game: build it first (scripts/build.sh)"
[ -d "$build/assets" ] || fail "no generated assets at $build/assets: build them first (scripts/build.sh)"
[ -r "$icd" ] || fail "no Vulkan driver manifest at $icd"
for tool in Xvfb xdotool vkcube ${pin[0]:-}; do
  command -v "$tool" >/dev/null || fail "$tool is missing: scripts/setup.sh installs it"
done

work="$(mktemp -d "${TMPDIR:-/tmp}/skidmire-bench.XXXXXX")"
xvfb_pid=""
game_pid=""
cube_pid=""

# Ends a process of ours: SIGTERM, then SIGKILL when it is still there after five seconds.
stop_process() {
  local pid="$1"
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return 0; }
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}

cleanup() {
  trap - EXIT INT TERM
  stop_process "$cube_pid"
  stop_process "$game_pid"
  stop_process "$xvfb_pid"
  if [ -n "$keep" ]; then
    mkdir -p "$keep" && cp "$work"/*.csv "$work"/*.log "$work"/*.txt "$keep"/ 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# Background children of a script ignore the terminal's Ctrl-C: the EXIT trap ends them.
trap 'exit 130' INT
trap 'exit 143' TERM

# Number of finished sampling intervals in an overlay output file (its lines after the header).
intervals() {
  local lines
  lines=$( (wc -l <"$1") 2>/dev/null) || lines=0
  [ "$lines" -gt 1 ] && echo $((lines - 1)) || echo 0
}

# min median max mean frames seconds of the intervals `from` to `to` (0: the last) of a file.
rates() {
  awk -v from="$2" -v to="$3" -f "$rates_awk" "$1"
}

# ---- The X server -------------------------------------------------------------------------------
# Xvfb picks a free display itself and writes its number once it accepts connections.
# Every presented frame reaches the server as one PutImage request of the window's size, read into a
# buffer the server frees again when it is that large. Whether glibc hands the next frame's buffer
# back from its heap or maps fresh pages (a page fault every 4 kB, most of a frame's cost on a
# virtual machine) depends on the server's heap layout: the same client ran at 45 fps on one server
# and at 350 on the next. With these thresholds such buffers stay in the heap, on every server.
GLIBC_TUNABLES=glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=268435456 \
  "${pin[@]}" Xvfb -displayfd 3 -screen 0 "$((width + 64))x$((height + 64))x24" -nolisten tcp -noreset \
  3>"$work/display.txt" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do
  grep -q . "$work/display.txt" 2>/dev/null && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q . "$work/display.txt" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n 1 "$work/display.txt")"

export VK_ICD_FILENAMES="$icd" VK_DRIVER_FILES="$icd"
unset VK_INSTANCE_LAYERS

# Runs vkcube under the overlay layer into `file` until it has written `count` intervals; fails
# when it ends before, or shows nothing for two minutes.
run_cube() {
  local file="$1" count="$2"
  VK_INSTANCE_LAYERS=VK_LAYER_MESA_overlay \
    VK_LAYER_MESA_OVERLAY_CONFIG="output_file=$file,fps,frame_timing,no_display" \
    "${pin[@]}" vkcube --width "$width" --height "$height" >"${file%.csv}.log" 2>&1 &
  cube_pid=$!
  local deadline=$((SECONDS + 120 + count))
  while [ "$(intervals "$file")" -lt "$count" ]; do
    kill -0 "$cube_pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ] ||
      fail "vkcube showed too few frames (counted by Mesa's overlay layer, which mesa-vulkan-drivers ships): $(tail -n 5 "${file%.csv}.log")"
    sleep 0.2
  done
  stop_process "$cube_pid"
  cube_pid=""
}

# A second of vkcube first, so the game does not pay for the server's start (without the thresholds
# above, a fresh server often served its first presenting client ten times slower than the next).
run_cube "$work/warm-up.csv" 2

# ---- The game -----------------------------------------------------------------------------------
# A private copy of the project layout, so the game's upward asset search finds this settings file
# and nothing of the user's: <tree>/CMakeLists.txt stops the search, <tree>/assets/settings holds
# the settings, the other hand-written asset folders and the build's generated assets are links,
# and the executable is a copy (the search starts from /proc/self/exe, which resolves links).
tree="$work/tree"
mkdir -p "$tree/assets/settings" "$tree/build"
echo "# marks the project root for the asset search" >"$tree/CMakeLists.txt"
printf '[window]\nwidth = %s\nheight = %s\nfullscreen = false\n' "$width" "$height" >"$tree/assets/settings/settings.ini"
for entry in "$root"/assets/*; do
  [ "$(basename "$entry")" = settings ] || ln -s "$entry" "$tree/assets/"
done
ln -s "$(cd "$build/assets" && pwd)" "$tree/build/assets"
cp "$game" "$tree/build/skidmire"

game_csv="$work/game.csv"
rss_txt="$work/game-rss.txt" # one sample a line: seconds since the script started, VmRSS kB
(
  cd "$work" || exit 126
  export VK_INSTANCE_LAYERS=VK_LAYER_MESA_overlay
  export VK_LAYER_MESA_OVERLAY_CONFIG="output_file=$game_csv,fps,frame_timing,no_display"
  exec "${pin[@]}" "$tree/build/skidmire"
) >"$work/game.log" 2>&1 &
game_pid=$!
game_started=${EPOCHREALTIME/./}

# The game's VmRSS in kB into `rss`, read with shell built-ins only (no process of its own): the
# samples must not compete with the game for the processor. mapfile takes the file in one read; the
# kernel writes it anew for a read at another offset, so line-by-line reads could mix two versions.
rss=0
read_rss() {
  local lines line
  rss=0
  mapfile -t lines <"/proc/$game_pid/status" 2>/dev/null || return 0
  for line in "${lines[@]}"; do
    if [[ "$line" =~ ^VmRSS:[[:space:]]*([0-9]+) ]]; then
      rss=${BASH_REMATCH[1]}
      return 0
    fi
  done
}

# The processor time so far of the game (`cpu`) and of the X server (`x_cpu`), all threads, user and
# system, in clock ticks. On a machine shared with other work the frame rate drops with the load; the
# processor time a frame costs stays much the same. The server's share is what it spends on the
# game's frames: every present hands it the whole picture.
cpu=0
x_cpu=0
clock_ticks=$(getconf CLK_TCK)
# ticks_of PID NAME: that process's ticks into the variable NAME.
ticks_of() {
  local lines fields
  local -n ticks="$2"
  ticks=0
  mapfile -t lines <"/proc/$1/stat" 2>/dev/null || return 0
  # After "pid (name) " the fields begin with the third, the state: utime and stime are 14 and 15.
  read -r -a fields <<<"${lines[0]##*) }"
  ticks=$((fields[11] + fields[12]))
}
read_cpu() {
  ticks_of "$game_pid" cpu
  ticks_of "$xvfb_pid" x_cpu
}

# Waits `milliseconds`, sampling the game's memory every quarter second on the way.
rss_peak=0
pause_sampling() {
  local end=$((${EPOCHREALTIME/./} + $1 * 1000))
  while [ "${EPOCHREALTIME/./}" -lt "$end" ]; do
    kill -0 "$game_pid" 2>/dev/null || fail "the game ended early: $(tail -n 20 "$work/game.log")"
    read_rss
    echo "$SECONDS $rss" >>"$rss_txt"
    [ "$rss" -gt "$rss_peak" ] && rss_peak=$rss
    sleep 0.25
  done
}

# Start-up on lavapipe (models, textures, pipelines) takes a while, more on a loaded machine.
window=""
deadline=$((SECONDS + 300))
while [ -z "$window" ] && [ "$SECONDS" -lt "$deadline" ]; do
  kill -0 "$game_pid" 2>/dev/null || fail "the game ended before its window showed: $(tail -n 20 "$work/game.log")"
  window=$(xdotool search --onlyvisible --name '^Skidmire$' 2>/dev/null | head -n 1)
  [ -n "$window" ] || sleep 0.2
done
[ -n "$window" ] || fail "no game window within 300 s"

# The first frames build the driver's shader variants and fill the caches: let four intervals pass.
while [ "$(intervals "$game_csv")" -lt 4 ]; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the game showed no frames within 300 s"
  pause_sampling 250
done

# Seconds from the game's start to its first present. The overlay's intervals follow one another
# from the first present on, and its file was last written as its last interval ended: the first
# present lies the intervals' length before that write. The file's time and its intervals are read
# again until no write came between them.
first_frame_seconds() {
  local written counted again seconds
  for _ in $(seq 20); do
    written=$(date -r "$game_csv" +%s.%N) || return 1
    counted=$(intervals "$game_csv")
    again=$(date -r "$game_csv" +%s.%N) || return 1
    [ "$written" = "$again" ] || continue
    read -r _ _ _ _ _ seconds < <(awk -v from=1 -v to="$counted" -v exact=1 -f "$rates_awk" "$game_csv")
    awk -v written="$written" -v started="$game_started" -v seconds="$seconds" \
      'BEGIN { printf "%.2f s", written - started / 1e6 - seconds }'
    return 0
  done
  echo "n/a"
}
first_frame=$(first_frame_seconds)

key() { xdotool "$1" --window "$window" "$2"; }

idle_from=$(intervals "$game_csv")
read_rss
rss_start=$rss
read_cpu
cpu_idle_start=$cpu
x_cpu_idle_start=$x_cpu
pause_sampling $((idle_seconds * 1000))
idle_to=$(intervals "$game_csv")
read_cpu
cpu_idle_end=$cpu
x_cpu_idle_end=$x_cpu

# Throttle held; steering left and right in turns of four seconds.
drive_from=$idle_to
drive_end=$((${EPOCHREALTIME/./} + drive_seconds * 1000000))
key keydown w
while [ "${EPOCHREALTIME/./}" -lt "$drive_end" ]; do
  key keydown a; pause_sampling 1500; key keyup a
  pause_sampling 500
  key keydown d; pause_sampling 1500; key keyup d
  pause_sampling 500
done
key keyup w
drive_to=$(intervals "$game_csv")
read_cpu
cpu_drive_end=$cpu
x_cpu_drive_end=$x_cpu

# R puts the car back at the start when it is released; a few more frames parked there.
key key r
pause_sampling 3000
read_rss
rss_end=$rss
frames_to=$(intervals "$game_csv")
[ "$rss_end" -gt "$rss_peak" ] && rss_peak=$rss_end

key key Escape
for _ in $(seq 600); do
  kill -0 "$game_pid" 2>/dev/null || break
  sleep 0.1
done
stop_process "$game_pid"
game_pid=""

# ---- vkcube, twice: the better run counts ---------------------------------------------------------
cube_intervals=$((cube_seconds * 2 + 2))
best_cube=""
best_median=-1
cube_runs=(1 2)
[ "$cube_seconds" -gt 0 ] || cube_runs=()
for run in "${cube_runs[@]}"; do
  run_cube "$work/vkcube-$run.csv" "$cube_intervals"
  # The first two intervals hold vkcube's own start.
  read -r _ median _ < <(rates "$work/vkcube-$run.csv" 3 0)
  if awk -v a="$median" -v b="$best_median" 'BEGIN { exit !(a > b) }'; then
    best_median=$median
    best_cube=$run
  fi
done

# ---- Report -------------------------------------------------------------------------------------
# An interval straddling a phase boundary belongs to neither phase.
idle_rates=$(rates "$game_csv" $((idle_from + 2)) "$idle_to")
drive_rates=$(rates "$game_csv" $((drive_from + 2)) "$drive_to")
[ -z "$best_cube" ] || cube_rates=$(rates "$work/vkcube-$best_cube.csv" 3 0)
read -r _ _ _ _ frames_between _ < <(rates "$game_csv" $((idle_from + 1)) "$frames_to")
device=$(sed -n 's/^Selected GPU [0-9]*: \(.*\), type:.*/\1/p' "$work/vkcube-${best_cube:-1}.log" "$work/warm-up.log" 2>/dev/null | head -n 1)

row() {
  read -r min median max mean frames seconds <<<"$2"
  printf '%-22s %8s %8s %8s %8s %8s %8s\n' "$1" "$min" "$median" "$max" "$mean" "$frames" "$seconds"
}
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "n/a" }'
}
# Milliseconds of processor time per frame: clock ticks, then the phase's first and last interval.
cpu_per_frame() {
  local frames
  read -r _ _ _ _ frames _ < <(rates "$game_csv" "$2" "$3")
  awk -v ticks="$1" -v hz="$clock_ticks" -v frames="$frames" \
    'BEGIN { if (frames > 0) printf "%.1f ms", ticks * 1000 / hz / frames; else print "n/a" }'
}
megabytes() {
  awk -v kb="$1" 'BEGIN { printf "%.1f MB", kb / 1024 }'
}

echo "Skidmire frame benchmark, $(date '+%Y-%m-%d %H:%M'), ${width}x${height}, ${device:-unknown device}"
echo "machine: $(nproc) cores${pin[2]:+, run on processors ${pin[2]}}, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), load $(cut -d ' ' -f 1-3 /proc/loadavg)"
printf '%-22s %8s %8s %8s %8s %8s %8s\n' "frames per second" min median max mean frames seconds
row "game, idle" "$idle_rates"
row "game, driving" "$drive_rates"
if [ -n "$best_cube" ]; then
  row "vkcube (best of 2)" "$cube_rates"
  read -r _ idle_median _ <<<"$idle_rates"
  read -r _ drive_median _ <<<"$drive_rates"
  read -r _ cube_median _ <<<"$cube_rates"
  echo "ratio of the medians, game / vkcube: idle $(ratio "$idle_median" "$cube_median"), driving $(ratio "$drive_median" "$cube_median")"
fi
echo "game processor time per frame, all threads: idle $(cpu_per_frame $((cpu_idle_end - cpu_idle_start)) $((idle_from + 1)) "$idle_to")," \
  "driving $(cpu_per_frame $((cpu_drive_end - cpu_idle_end)) $((drive_from + 1)) "$drive_to")"
echo "X server processor time per game frame: idle $(cpu_per_frame $((x_cpu_idle_end - x_cpu_idle_start)) $((idle_from + 1)) "$idle_to")," \
  "driving $(cpu_per_frame $((x_cpu_drive_end - x_cpu_idle_end)) $((drive_from + 1)) "$drive_to")"
echo "game start to its first presented frame: $first_frame"
echo "game resident memory: $(megabytes "$rss_start") at start, $(megabytes "$rss_end") at end" \
  "($(megabytes $((${rss_end:-0} - ${rss_start:-0}))) over $frames_between frames), peak $(megabytes "$rss_peak")"
