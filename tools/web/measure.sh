#!/usr/bin/env bash
# Milliseconds per frame of the web page in headless Chromium (software WebGL), beside the
# native figures of the same run: the core (field update and extraction) and the whole frame,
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
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$site" >"$work/server.log" 2>&1 &
server=$!
trap 'kill "$server"; rm -rf "$work"' EXIT
for _ in $(seq 100); do
    port=$(sed -n 's/.*127\.0\.0\.1 port \([0-9]*\).*/\1/p' "$work/server.log")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { echo "measure.sh: the file server did not start" >&2; exit 1; }

steps=()
for _ in 1 2 3 4 5; do
    steps+=("open=http://127.0.0.1:$port/index.html?measure" "wait=document.body.dataset.state === 'done'"
            "eval=document.getElementById('output').textContent")
done
node tests/web/browser_driver.mjs --chromium chromium --profile "$work/profile" "${steps[@]}" >"$work/browser.txt"
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for what in field core frame triangles; do
    value=$(grep -o "$what [0-9.]*" "$work/browser.txt" | cut -d' ' -f2 | median)
    echo "browser $what: $value (per frame, median of 5)"
done

"$bench" --benchmark_filter='^BM_FieldAndSurface$|^BM_FieldKernel/[01]$|^BM_Frame/' \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '_median|^Run|^---' || true
