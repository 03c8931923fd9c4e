# Compiler settings for every target, in one place.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

add_library(tessaloon_flags INTERFACE)
target_compile_options(tessaloon_flags INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  # The same frame must give the same bits on every build and platform: every
  # product and sum is rounded exactly where the source writes it, so the
  # compiler may neither fuse a multiply and an add (-ffp-contract=off) nor
  # reorder or approximate arithmetic (-fno-fast-math).
  -ffp-contract=off -fno-fast-math
  # GCC 12's straight-line (SLP) vectorizer folds a double -> float -> double
  # round trip into nothing, silently dropping a rounding the arithmetic relies on.
  $<$<CXX_COMPILER_ID:GNU>:-fno-tree-slp-vectorize>)

# WebAssembly (the web page): 128-bit SIMD, with Emscripten's SSE2 header over it, so the
# field's SSE2 kernel serves the browser as well, two double lanes at a time; every operation
# it uses is one IEEE double or float operation per lane there too.
if(EMSCRIPTEN)
  target_compile_options(tessaloon_flags INTERFACE -msimd128 -msse2)
endif()

# --- Sanitized build --------------------------------------------------------
# -DTESSALOON_SANITIZE=ON instruments every target (through tessaloon_flags) with
# AddressSanitizer and UndefinedBehaviorSanitizer. Any report stops the process
# with a failing exit code, so a test that trips one fails.
option(TESSALOON_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(TESSALOON_SANITIZE)
  set(TESSALOON_SANITIZER_FLAGS
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_compile_options(tessaloon_flags INTERFACE ${TESSALOON_SANITIZER_FLAGS})
  target_link_options(tessaloon_flags INTERFACE ${TESSALOON_SANITIZER_FLAGS})
  # Mesa's GL driver is unloaded when a program closes its display, before LeakSanitizer
  # looks at exit; every sanitized program keeps its libraries loaded instead (see the file,
  # which lives here beside the flags because it is part of the sanitized build, not a test).
  target_sources(tessaloon_flags INTERFACE ${PROJECT_SOURCE_DIR}/cmake/keep_libraries_loaded.cpp)
endif()
