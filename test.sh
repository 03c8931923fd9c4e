#!/usr/bin/env bash
# Builds everything and runs every test (installs the Debian packages it needs first):
# the plain build with the Windows cross build and its Wine runs, then the same tests built
# with AddressSanitizer and UndefinedBehaviorSanitizer, with a bounded fuzz run of the ramp reader.
set -euo pipefail
cd "$(dirname "$0")"
. tools/deps.sh
require_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"

jobs=$(nproc)
# Both builds stop any program at the first frame that leaves an OpenGL error (TESSALOON_GL_CHECK).
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTESSALOON_TOOLS=ON -DTESSALOON_GL_CHECK=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

# Any sanitizer report fails its test. lsan.supp says which driver leaks are excused; the
# suppression summary stays quiet so the demo's one-line messages stay one line. ASan's
# bookkeeping of dynamically loaded TLS (clang 14's runtime on glibc 2.36) records a bogus
# block once a process runs twenty-odd threads (Mesa's and the field update's), and
# LeakSanitizer then crashes reading it at exit; it is left off.
cmake -S . -B build-san -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALOON_TOOLS=ON -DTESSALOON_GL_CHECK=ON -DTESSALOON_SANITIZE=ON \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build-san -j"$jobs"
LSAN_OPTIONS="suppressions=$PWD/tests/robust/lsan.supp:print_suppressions=0" \
ASAN_OPTIONS="check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0" \
UBSAN_OPTIONS="print_stacktrace=1" \
ctest --test-dir build-san --output-on-failure -j"$jobs"
