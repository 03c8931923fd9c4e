#!/usr/bin/env bash
# Builds everything and runs every test (installs the Debian packages it needs first):
# the plain build with the Windows cross build and its Wine runs, then the same tests built
# with AddressSanitizer and UndefinedBehaviorSanitizer, with a bounded fuzz run of the ramp reader,
# then the tests that run threads built with ThreadSanitizer.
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

# ThreadSanitizer over what runs threads: the field update's pool and the walk's slabs, the
# frame, the snapshot tool on them, and the real demo under Xvfb for a few hundred frames. Only
# the programs of those tests are built, and only those tests run, so that this stays a matter
# of a minute or two even on two cores. A race stops the program at once (halt_on_error) and
# fails its test; tsan.supp names Mesa's libraries only.
tsan_tests='(^|/)(FieldThreads|ProgramFieldThreads|SurfaceWords|LatticeInSlabs|FrameTest|ResizeTest|GLCheckTest'
tsan_tests+='|DemoFrames|Snapshot[A-Za-z]*|OutputFileTest|OutputCutShort|GifAnimation[A-Za-z]*)\.'
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALOON_TOOLS=ON -DTESSALOON_GL_CHECK=ON \
      -DTESSALOON_SANITIZE_THREADS=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build-tsan -j"$jobs" --target tess_field_test tess_render_test tess_app_frame_test \
      tess_tools_snapshot_test tess_app_demo_options_test
TSAN_OPTIONS="suppressions=$PWD/tests/robust/tsan.supp:halt_on_error=1:print_suppressions=0" \
ctest --test-dir build-tsan --output-on-failure --no-tests=error -j"$jobs" -R "$tsan_tests"
