#!/usr/bin/env bash
# Builds the demo and opens its window (installs the Debian packages it needs first); any
# arguments go to the demo.
set -euo pipefail
cd "$(dirname "$0")"
. tools/deps.sh
require_packages "${BUILD_PACKAGES[@]}"

# A folder of its own: build/ keeps the tools, tests and benchmarks ./test.sh configured there.
cmake -S . -B build-run -DCMAKE_BUILD_TYPE=Release -DTESSALOON_TOOLS=OFF -DTESSALOON_GL_CHECK=OFF
cmake --build build-run -j"$(nproc)" --target tessaloon
# The ramp is read from data/shader.txt relative to the current directory.
exec ./build-run/app/tessaloon "$@"
