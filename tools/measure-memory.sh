#!/usr/bin/env bash
# Peak resident memory of the demo (running in a window under its own Xvfb) and of the
# benchmark binary. Usage: tools/measure-memory.sh [build-dir] [seconds the demo runs]
# Needs xvfb, xdotool and time (GNU time, for the benchmark's peak at exit).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
seconds=${2:-5}
demo=$build/app/tessaloon
bench=$build/bench/tessaloon_bench
for f in "$demo" "$bench"; do
    [ -x "$f" ] || { echo "measure-memory: $f not built (run ./test.sh first)" >&2; exit 1; }
done
for tool in Xvfb xdotool /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "measure-memory: $tool missing (Debian: xvfb xdotool time)" >&2; exit 1; }
done

# The grid's fixed capacity (60 cells per axis) and the sizes of GridVertex and GridCube.
GRID_VERTEX_CAPACITY=226981
GRID_CUBE_CAPACITY=216000
GRID_VERTEX_BYTES=28
GRID_CUBE_BYTES=64

work=$(mktemp -d)
xvfb_pid=""
demo_pid=""
cleanup() {
    if [ -n "$demo_pid" ]; then kill "$demo_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

kib() { awk -v k="$1" 'BEGIN { printf "%d KiB (%.1f MiB)", k, k / 1024 }'; }

# Xvfb picks a free display number itself and writes it to the descriptor it is given.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "measure-memory: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

# From the repository root, where the demo finds data/shader.txt.
"$demo" &
demo_pid=$!
sleep "$seconds"
if ! kill -0 "$demo_pid" 2>/dev/null; then
    echo "measure-memory: the demo ended before it was measured" >&2
    exit 1
fi
status=/proc/$demo_pid/status
demo_hwm=$(awk '/^VmHWM:/ { print $2 }' "$status")
demo_anon=$(awk '/^RssAnon:/ { print $2 }' "$status")
demo_file=$(awk '/^RssFile:/ { print $2 }' "$status")

# Each of the grid's two arrays is large enough for malloc to give it a mapping of its own:
# the array's bytes and malloc's 16-byte header, in whole pages. Only pages written so far
# are resident: all the vertices (their constructors zero them), only the cubes laid out.
page=$(getconf PAGESIZE)
mapping_kib() { echo $((($1 + 16 + page - 1) / page * page / 1024)); }
vertex_kib=$(mapping_kib $((GRID_VERTEX_CAPACITY * GRID_VERTEX_BYTES)))
cube_kib=$(mapping_kib $((GRID_CUBE_CAPACITY * GRID_CUBE_BYTES)))
grid_rss=$(awk -v a="$vertex_kib" -v b="$cube_kib" '
    /^Size:/ { size = $2 }
    /^Rss:/ { if (size == a || size == b) { rss += $2; found++ } }
    END { print (found == 2 ? rss : "") }' "/proc/$demo_pid/smaps")

# The demo ends while Escape is held down, as it polls the key's state.
xdotool keydown Escape
for _ in $(seq 100); do
    kill -0 "$demo_pid" 2>/dev/null || break
    sleep 0.1
done
demo_status=0
wait "$demo_pid" || demo_status=$?
demo_pid=""
xdotool keyup Escape
kill "$xvfb_pid" 2>/dev/null || true
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=""

# The benchmark binary's peak over a run of every benchmark in it.
/usr/bin/time -v -o "$work/bench.time" "$bench" --benchmark_min_time=0.1 >/dev/null 2>&1
bench_hwm=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/bench.time")

grid_bytes=$((GRID_VERTEX_CAPACITY * GRID_VERTEX_BYTES + GRID_CUBE_CAPACITY * GRID_CUBE_BYTES))
echo "demo, ${seconds} s under Xvfb: VmHWM $(kib "$demo_hwm");" \
     "now anonymous $(kib "$demo_anon"), mapped files $(kib "$demo_file"); exit status after Escape $demo_status"
if [ -n "$grid_rss" ]; then
    echo "  grid storage: $grid_bytes bytes at capacity, $(kib "$grid_rss") of it resident"
else
    echo "  grid storage: $grid_bytes bytes at capacity (its mappings were not found)"
fi
echo "benchmarks, every one at --benchmark_min_time=0.1: peak RSS $(kib "$bench_hwm")"
