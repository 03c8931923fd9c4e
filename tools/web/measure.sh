#!/usr/bin/env bash
# Milliseconds per frame of the web page in headless Chromium (software WebGL), its one-thread
# build and its threaded one (served cross-origin isolated), beside the native figures of the
# same run: the field update, the core (field update and extraction) and the whole frame,
# each over a 360-frame cycle, the median of five page loads and of five benchmark repetitions.
#   tools/web/measure.sh [BUILD_DIR]     (default build: the tree ./test.sh leaves, with its
#                                         build-web/site and bench/tessaloon_bench)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
site=$build/build-web/site
bench=$build/bench/tessaloon_bench
[ -f "$site/tessaloon.wasm" ] && [ -x "$bench" ] || { echo "measure.sh: run ./test.sh first (no $site or $bench)" >&2; exit 1; }

work=$(mktemp -d)
servers=()
trap 'kill "${servers[@]}" 2>/dev/null; rm -rf "$work"' EXIT
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# The page's own build, then the threaded one that a cross-origin isolated page loads.
for mode in plain isolated; do
    flag=(); [ "$mode" = isolated ] && flag=(--isolated)
    python3 -u tools/web/serve.py "${flag[@]}" --directory "$site" 0 >"$work/$mode.log" 2>&1 &
    servers+=($!)
    port=
    for _ in $(seq 100); do
        port=$(sed -n 's/.*127\.0\.0\.1 port \([0-9]*\).*/\1/p' "$work/$mode.log")
        [ -n "$port" ] && break
        sleep 0.1
    done
    [ -n "$port" ] || { echo "measure.sh: the file server did not start" >&2; exit 1; }
    steps=()
    for _ in 1 2 3 4 5; do
        steps+=("open=http://127.0.0.1:$port/index.html?measure" "wait=document.body.dataset.state === 'done'"
                "eval=document.getElementById('output').textContent")
    done
    steps+=("eval='threads ' + Module._tessaloonFieldThreads()")
    node tests/app/web/browser_driver.mjs --chromium chromium --profile "$work/profile-$mode" "${steps[@]}" >"$work/$mode.txt"
    echo "browser, $mode ($(grep -o 'threads [0-9]*' "$work/$mode.txt") of the field update), load average $(cut -d' ' -f1-3 /proc/loadavg):"
    for what in field core frame triangles; do
        value=$(grep -o "$what [0-9.]*" "$work/$mode.txt" | cut -d' ' -f2 | median)
        echo "  $what: $value (per frame, median of 5)"
    done
done

"$bench" --benchmark_filter='^BM_FieldAndSurface(NearSurface)?$|^BM_Field(Kernel/[01]|NearSurface)$|^BM_Frame(Shaders)?/' \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '_median|^Run|^---' || true
