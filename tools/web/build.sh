#!/usr/bin/env bash
# Builds the web page with Emscripten (Debian's emscripten package, installed when missing)
# into build-web/, twice: the page's module (tessaloon.js, tessaloon.wasm) and the same program
# with its field threads on Web Workers (tessaloon-threads.js, .wasm and .worker.js, built in
# build-web/threads/), which index.html loads where the page is cross-origin isolated. Then it
# makes the site folder build-web/site/: index.html with its scripts page.js and controls.js and
# its style page.css, both modules, data/shader.txt, the README that says how to serve it
# (app/web/README.md) and the licence. Any static file server can serve that folder; the threads
# need one that sends the two isolating headers (the README gives them, with the page's
# Content-Security-Policy, for a few servers; tools/web/serve.py --isolated sends them).
#   tools/web/build.sh [BUILD_DIR]      (default build-web, relative to the repository root)
set -euo pipefail
cd "$(dirname "$0")/../.."
. tools/deps.sh
require_packages "${WEB_PACKAGES[@]}"

build=${1:-build-web}
# Debian's node does not look in Debian's module folder, where emscripten's acorn lives.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
# Started by a make that hands down its job server (the plain build's), its jobs are shared;
# a job count of our own would make the sub-make leave that server and warn.
jobs=(-j"${TESSALOON_JOBS:-$(nproc)}")
[[ ${MAKEFLAGS-} == *--jobserver-* ]] && jobs=()

emcmake cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" "${jobs[@]}"
emcmake cmake -S . -B "$build/threads" -DCMAKE_BUILD_TYPE=Release -DTESSALOON_FIELD_THREADS=posix >/dev/null
cmake --build "$build/threads" "${jobs[@]}"

site=$build/site
rm -rf "$site"
mkdir -p "$site/data"
cp "$build/app/web/index.html" "$build/app/web/page.js" "$build/app/web/controls.js" "$build/app/web/page.css" \
   "$build/app/web/tessaloon.js" "$build/app/web/tessaloon.wasm" "$site/"
cp "$build/threads/app/web/tessaloon-threads.js" "$build/threads/app/web/tessaloon-threads.wasm" \
   "$build/threads/app/web/tessaloon-threads.worker.js" "$site/"
cp data/shader.txt "$site/data/"
cp app/web/README.md LICENSE "$site/"
echo "The page is in $site; serve it with: tools/web/serve.py --isolated --directory $site 8000"
