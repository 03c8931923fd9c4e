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
  # The page's threaded module (-DTESSALOON_FIELD_THREADS=posix, field/CMakeLists.txt): every
  # object of a module on shared memory is built for it, the field threads being Web Workers.
  if(TESSALOON_FIELD_THREADS STREQUAL "posix")
    target_compile_options(tessaloon_flags INTERFACE -pthread)
    target_link_options(tessaloon_flags INTERFACE -pthread)
  endif()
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

# -DTESSALOON_SANITIZE_THREADS=ON instruments every target with ThreadSanitizer instead (clang;
# it cannot share a process with AddressSanitizer). ./test.sh builds only the programs whose
# tests touch threads this way; a race found fails the test (TSAN_OPTIONS there). Libraries
# stay loaded, as above, so a report from a driver's thread still names the driver's library.
option(TESSALOON_SANITIZE_THREADS "Build with ThreadSanitizer" OFF)
if(TESSALOON_SANITIZE_THREADS)
  if(TESSALOON_SANITIZE)
    message(FATAL_ERROR "TESSALOON_SANITIZE and TESSALOON_SANITIZE_THREADS exclude each other")
  endif()
  set(TESSALOON_THREAD_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  target_compile_options(tessaloon_flags INTERFACE ${TESSALOON_THREAD_SANITIZER_FLAGS})
  target_link_options(tessaloon_flags INTERFACE ${TESSALOON_THREAD_SANITIZER_FLAGS})
  target_sources(tessaloon_flags INTERFACE ${PROJECT_SOURCE_DIR}/cmake/keep_libraries_loaded.cpp)
endif()

# No build folder in any file: paths the compiler writes (__FILE__, debug information) name the
# source tree as "." and the build tree as "build", so two checkouts in different folders make
# the same bytes. The build tree is named last, as it may lie inside the source tree and GCC
# takes the last map that matches.
target_compile_options(tessaloon_flags INTERFACE
  -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
  -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)

# Debug information (-g, which changes no instruction the compiler emits) for a target and every
# library of the project it links, however deep; imported libraries are left as they come.
function(tess_add_debug_information target)
  get_target_property(imported ${target} IMPORTED)
  get_target_property(type ${target} TYPE)
  get_target_property(done ${target} TESS_DEBUG_INFORMATION)
  if(imported OR done OR type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  set_property(TARGET ${target} PROPERTY TESS_DEBUG_INFORMATION ON)
  target_compile_options(${target} PRIVATE -g)
  get_target_property(libraries ${target} LINK_LIBRARIES)
  foreach(library IN LISTS libraries)
    if(TARGET ${library})
      tess_add_debug_information(${library})
    endif()
  endforeach()
endfunction()

# --- Hardening --------------------------------------------------------------
# What the compiler and linker offer against memory faults, none of which touches arithmetic:
# stack protection and checked string and memory calls in optimised builds everywhere; on ELF
# systems also stack clash probes, a position-independent executable with read-only relocations
# bound at start-up; for the Windows programs ASLR (high entropy) and a non-executable data
# segment (their stacks are probed page by page anyway).
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
function(tess_add_supported kind)
  foreach(flag IN LISTS ARGN)
    string(MAKE_C_IDENTIFIER "TESS_HAS_${kind}${flag}" known)
    if(kind STREQUAL "COMPILE")
      check_cxx_compiler_flag(${flag} ${known})
      if(${known})
        target_compile_options(tessaloon_flags INTERFACE ${flag})
      endif()
    else()
      check_linker_flag(CXX ${flag} ${known})
      if(${known})
        target_link_options(tessaloon_flags INTERFACE ${flag})
      endif()
    endif()
  endforeach()
endfunction()

if(WIN32)
  # --no-insert-timestamp leaves the PE header's time stamp zero, so a build is the same bytes
  # whenever it is made. Optimised programs are stripped by the linker for the same reason:
  # strip run afterwards (as CPack's would be) writes its own time into that header.
  tess_add_supported(LINK -Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va -Wl,--no-insert-timestamp)
  target_link_options(tessaloon_flags INTERFACE "$<$<CONFIG:Release,MinSizeRel>:-s>")
  # mingw's guard and checked calls are its libssp, linked in whole as the rest of the runtime
  # is (the programs are static): nothing more ships. The driver links it only when the link
  # too is told of the protector. Its guard is seeded through advapi32, a DLL of Windows.
  tess_add_supported(COMPILE -fstack-protector-strong)
  tess_add_supported(LINK -fstack-protector-strong)
  target_compile_options(tessaloon_flags INTERFACE
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  # What each program links, and why, for the tests of the build (the programs are stripped):
  # <target>.map beside the build's top, never shipped.
  target_link_options(tessaloon_flags INTERFACE "-Wl,-Map=${PROJECT_BINARY_DIR}/$<TARGET_PROPERTY:NAME>.map")
elseif(NOT EMSCRIPTEN)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  tess_add_supported(COMPILE -fstack-protector-strong -fstack-clash-protection)
  tess_add_supported(LINK -Wl,-z,relro -Wl,-z,now)
  # Only where the compiler optimises (glibc checks nothing otherwise, and warns), and not
  # under the sanitizers, whose own checks of the same calls it would hide.
  if(NOT TESSALOON_SANITIZE AND NOT TESSALOON_SANITIZE_THREADS)
    target_compile_options(tessaloon_flags INTERFACE
      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  endif()
endif()
