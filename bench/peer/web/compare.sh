#!/usr/bin/env bash
# Our web page against the peer page (three.js, bench/peer/web/) in one headless Chromium:
# five rounds, each page's core and whole frame per frame, ours/peer and the load average
# (compare.mjs says how). The peer, the pinned three of bench/peer/package-lock.json, is
# installed into BUILD/bench/peer the first time, as bench/peer/compare.sh installs it.
# Usage: bench/peer/web/compare.sh [BUILD [SCENE]]   (BUILD default: build, after ./test.sh,
#        which builds the site into BUILD/build-web/site; SCENE the parameters both pages take,
#        as an address writes them: cells=128&balls=16)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-build}"
site="$build/build-web/site"
peer="$build/bench/peer"

[ -f "$site/tessaloon-threads.wasm" ] || { echo "tessaloon: no web page at $site (run ./test.sh or tools/web/build.sh $build/build-web)" >&2; exit 1; }
command -v chromium >/dev/null || { echo "tessaloon: chromium is not installed" >&2; exit 1; }
. "$here/../install.sh"
install_peer "$peer" || exit 1
scene=()
[ -n "${2:-}" ] && scene=(--scene "$2")
node "$here/compare.mjs" --site "$site" --three "$peer/node_modules/three" --chromium chromium --rounds 5 "${scene[@]}"
