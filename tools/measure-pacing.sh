#!/usr/bin/env bash
# Frames a second and CPU seconds per wall second of the demo on an Xvfb of its own at
# 1024 x 768, each mode for the same time in one run: the window at its defaults (no option),
# --realtime, the hack on the root (--root, and at 60 frames a second), and the hack in a
# window that is never seen (unmapped); with the field update's worker threads' CPU per frame
# in each.
# Usage: tools/measure-pacing.sh [build-dir] [seconds per mode] [extra options...]
# Needs xvfb, xdotool and x11-utils (xmessage, the window the hidden hack is given).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
seconds=${2:-20}
shift $(( $# < 2 ? $# : 2 ))
extra=("$@")
demo=$build/app/tessaloon
[ -x "$demo" ] || { echo "measure-pacing: $demo not built (run ./test.sh first)" >&2; exit 1; }
for tool in Xvfb xdotool xmessage; do
    command -v "$tool" >/dev/null || { echo "measure-pacing: $tool missing (Debian: xvfb xdotool x11-utils)" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
unset XSCREENSAVER_WINDOW

ticks=$(getconf CLK_TCK)
# CPU seconds of a process, or of its threads named name.
cpu() {
    local pid=$1 name=${2:-}
    if [ -z "$name" ]; then
        awk -v t="$ticks" '{ sub(/^.*\) /, ""); print ($12 + $13) / t }' "/proc/$pid/stat"
    else
        local total=0
        for task in /proc/"$pid"/task/*; do
            [ "$(cat "$task/comm" 2>/dev/null)" = "$name" ] || continue
            total=$(awk -v s="$total" -v t="$ticks" '{ sub(/^.*\) /, ""); print s + ($12 + $13) / t }' "$task/stat")
        done
        echo "$total"
    fi
}

# One mode: its options; prints frames a second, CPU per wall second and the workers' CPU
# per frame over the run's --fps periods.
measure() {
    local label=$1; shift
    "$demo" --fps "$@" "${extra[@]}" >"$work/out" 2>"$work/err" &
    local pid=$!
    pids+=("$pid")
    sleep 1  # started, its window up
    local start cpu0 workers0
    start=$(date +%s.%N); cpu0=$(cpu "$pid"); workers0=$(cpu "$pid" tess-field)
    sleep "$seconds"
    local end cpu1 workers1
    end=$(date +%s.%N); cpu1=$(cpu "$pid"); workers1=$(cpu "$pid" tess-field)
    kill "$pid"; wait "$pid" 2>/dev/null || true
    awk -v label="$label" -v wall="$end - $start" -v cpu="$cpu1 - $cpu0" -v workers="$workers1 - $workers0" '
        function difference(text, parts) { split(text, parts, " - "); return parts[1] - parts[2] }
        BEGIN { wall = difference(wall); cpu = difference(cpu); workers = difference(workers) }
        / frames in / { frames += $1; secs += $4; if (NF >= 10) steps += $9 }
        END {
            fps = secs > 0 ? frames / secs : 0
            printf "%-36s %6.1f frames/s  %5.2f CPU s per wall s", label, fps, cpu / wall
            if (frames > 0) printf "  workers %.3f ms CPU per frame", 1000 * workers / (fps * wall)
            if (steps > 0) printf "  360 steps in %.2f s", 360 * secs / steps
            printf "\n"
        }' "$work/out"
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); $seconds s per mode, 1024 x 768, $(nproc) processors"
measure "window at its defaults (600 x 300)"
measure "--realtime (600 x 300)" --realtime
measure "--realtime --max-fps 24 (600 x 300)" --realtime --max-fps 24
measure "--realtime --fullscreen (1024 x 768)" --realtime --fullscreen
measure "hack on the root (--root)" --root
measure "hack on the root at 60 (--max-fps 60)" --root --max-fps 60
xmessage -name tess-hidden -geometry 1024x768+0+0 "hidden" &
pids+=($!)
window=""
for _ in $(seq 100); do window=$(xdotool search --classname tess-hidden 2>/dev/null | head -1) && [ -n "$window" ] && break; sleep 0.1; done
xdotool windowunmap --sync "$window"
measure "hack in an unmapped window" --window-id "$window"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
