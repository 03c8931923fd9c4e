#!/usr/bin/env bash
# Runs BM_FieldAndSurface (the field update and the extraction walk, 1 thread and all
# threads) and three.js's MarchingCubes at the same job in node, and prints ours/peer.
# The peer, the pinned three in package-lock.json, is installed into BUILD/bench/peer the
# first time; where node or npm's registry cannot be had it says so in one line and only
# our figures are printed.
# With CELLS/BALLS sets after BUILD it runs BM_Core at each set and the peer at resolution
# CELLS with BALLS blobs (core.mjs) instead, alternately, five rounds, and prints each round's
# ratio with the load average; the set "fixed" (or "near") is BM_FieldAndSurface (or
# BM_FieldAndSurfaceNearSurface) against the peer's job above, in the same rounds.
# Usage: bench/peer/compare.sh [BUILD] [CELLS/BALLS | fixed | near ...]   (default: build)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-build}"
bench="$build/bench/tessaloon_bench"
peer="$build/bench/peer"

[ -x "$bench" ] || { echo "tessaloon: no benchmark binary at $bench (build first)" >&2; exit 1; }
mkdir -p "$peer"
shift || true
if [ $# -gt 0 ]; then
    . "$here/install.sh"
    install_peer "$peer" || exit 0
    for set in "$@"; do
        case "$set" in
            fixed) label=BM_FieldAndSurface filter='^BM_FieldAndSurface$' ;;
            near) label=BM_FieldAndSurfaceNearSurface filter='^BM_FieldAndSurfaceNearSurface$' ;;
            */*)
                cells=${set%/*}
                balls=${set#*/}
                label="BM_Core/$set"
                filter="^BM_Core/cells:$cells/balls:$balls\$"
                # Enough of the peer's frames for a tenth of a second or more, as few at the largest.
                frames=$(( 2000000 / (cells * cells * cells / 64 + 1000) + 10 )) ;;
            *) echo "tessaloon: expected CELLS/BALLS, fixed or near, not '$set'" >&2; exit 2 ;;
        esac
        for round in 1 2 3 4 5; do
            load=$(cut -d' ' -f1 /proc/loadavg)
            ours=$("$bench" --benchmark_filter="$filter" --benchmark_min_time=0.01 \
                       --benchmark_format=json 2>/dev/null |
                   node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>{const r=JSON.parse(s).benchmarks[0];console.log(r.per_frame*1e6)})')
            case "$set" in
                fixed | near) theirs=$(node "$here/compare.mjs" "$peer" -) ;;
                *) theirs=$(node "$here/core.mjs" "$peer" "$cells" "$balls" "$frames") ;;
            esac
            node -e 'const o=Number(process.argv[1]), p=JSON.parse(process.argv[2]);
                console.log(`${process.argv[3]} round ${process.argv[4]} (load ${process.argv[5]}): ` +
                  `ours ${o.toFixed(0)} us, three.js ${p.us.toFixed(0)} us (${Math.round(p.triangles)} triangles), ` +
                  `ours/peer ${(o / p.us).toFixed(3)}`)' "$ours" "$theirs" "$label" "$round" "$load"
        done
    done
    echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
    exit 0
fi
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
