#!/usr/bin/env bash
# Builds everything and runs every test (installs the Debian packages it needs first).
set -euo pipefail
cd "$(dirname "$0")"
. tools/deps.sh
require_packages "${BUILD_PACKAGES[@]}" libgtest-dev libbenchmark-dev libegl-dev libegl-mesa0 libpng-dev

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTESSALOON_TOOLS=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"
