#!/usr/bin/env bash
# Builds the demo and opens its window (installs the Debian packages it needs first).
set -euo pipefail
cd "$(dirname "$0")"
. tools/deps.sh
require_packages "${BUILD_PACKAGES[@]}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTESSALOON_TOOLS=OFF -DTESSALOON_GL_CHECK=OFF
cmake --build build -j"$(nproc)" --target tessaloon
# The ramp is read from data/shader.txt relative to the current directory.
exec ./build/app/tessaloon
