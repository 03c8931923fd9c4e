#!/usr/bin/env bash
# Builds the web page with Emscripten (Debian's emscripten package, installed when missing)
# into build-web/, and makes the site folder build-web/site/: index.html, tessaloon.js,
# tessaloon.wasm and data/shader.txt. Any static file server can serve that folder.
#   tools/web/build.sh [BUILD_DIR]      (default build-web, relative to the repository root)
set -euo pipefail
cd "$(dirname "$0")/../.."
. tools/deps.sh
require_packages "${WEB_PACKAGES[@]}"

build=${1:-build-web}
# Debian's node does not look in Debian's module folder, where emscripten's acorn lives.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

emcmake cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"${TESSALOON_JOBS:-$(nproc)}"

site=$build/site
rm -rf "$site"
mkdir -p "$site/data"
cp "$build/app/web/index.html" "$build/app/web/tessaloon.js" "$build/app/web/tessaloon.wasm" "$site/"
cp data/shader.txt "$site/data/"
echo "The page is in $site; serve it with: python3 -m http.server -d $site --bind 127.0.0.1 8000"
