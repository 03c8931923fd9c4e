#!/usr/bin/env bash
# Runs BM_FieldAndSurface (the field update and the extraction walk, 1 thread and all
# threads) and three.js's MarchingCubes at the same job in node, and prints ours/peer.
# The peer, the pinned three in package-lock.json, is installed into BUILD/bench/peer the
# first time; where node or npm's registry cannot be had it says so in one line and only
# our figures are printed.
# Usage: bench/peer/compare.sh [BUILD]   (default: build)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-build}"
bench="$build/bench/tessaloon_bench"
peer="$build/bench/peer"

[ -x "$bench" ] || { echo "tessaloon: no benchmark binary at $bench (build first)" >&2; exit 1; }
mkdir -p "$peer"
# Threads of other programs slow ours more than the single-threaded peer: say how busy the
# machine was, before and after.
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$bench" --benchmark_filter='^BM_FieldAndSurface' --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true \
    --benchmark_out="$peer/ours.json" --benchmark_out_format=json
echo "load after ours: $(cut -d' ' -f1-3 /proc/loadavg)"

. "$here/install.sh"
install_peer "$peer" || exit 0
node "$here/compare.mjs" "$peer" "$peer/ours.json"
echo "load after the peer: $(cut -d' ' -f1-3 /proc/loadavg)"
