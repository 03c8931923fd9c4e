# The Wayland room of the Linux program: its window file, its EGL context and the libraries it
# loads at run time (wayland_library.cpp), with the protocol code wayland-scanner makes from the
# protocols' XML. The program links none of Wayland's libraries: their headers are all the
# build needs, and the protocol code is its own.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TESS_WAYLAND_HEADERS wayland-client wayland-egl xkbcommon libdecor-0 egl)
pkg_get_variable(TESS_WAYLAND_XML_DIR wayland-client pkgdatadir)
pkg_get_variable(TESS_WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
find_program(TESS_WAYLAND_SCANNER wayland-scanner)
if(NOT TESS_WAYLAND_HEADERS_FOUND OR NOT TESS_WAYLAND_SCANNER OR NOT TESS_WAYLAND_PROTOCOLS_DIR)
  message(FATAL_ERROR "The Wayland window needs the Debian packages libwayland-dev, wayland-protocols, "
                      "libxkbcommon-dev, libdecor-0-dev and libegl-dev")
endif()

set(tess_protocol_dir ${CMAKE_CURRENT_BINARY_DIR}/wayland-protocols)
file(MAKE_DIRECTORY ${tess_protocol_dir})
set(tess_protocol_sources)
# name: the files' stem; xml: the protocol; header: whether the program includes its own client
# header (the core protocol's is the system's, wayland-client-protocol.h).
function(tess_wayland_protocol name xml header)
  set(code ${tess_protocol_dir}/${name}-protocol.c)
  add_custom_command(OUTPUT ${code}
    COMMAND ${TESS_WAYLAND_SCANNER} private-code ${xml} ${code}
    DEPENDS ${xml} COMMENT "wayland-scanner: ${name} code" VERBATIM)
  set(outputs ${code})
  if(header)
    set(client ${tess_protocol_dir}/${name}-client-protocol.h)
    add_custom_command(OUTPUT ${client}
      COMMAND ${TESS_WAYLAND_SCANNER} --include-core-only client-header ${xml} ${client}
      DEPENDS ${xml} COMMENT "wayland-scanner: ${name} client header" VERBATIM)
    list(APPEND outputs ${client})
  endif()
  set(tess_protocol_sources ${tess_protocol_sources} ${outputs} PARENT_SCOPE)
endfunction()
tess_wayland_protocol(wayland ${TESS_WAYLAND_XML_DIR}/wayland.xml OFF)
tess_wayland_protocol(xdg-shell ${TESS_WAYLAND_PROTOCOLS_DIR}/stable/xdg-shell/xdg-shell.xml ON)
tess_wayland_protocol(xdg-decoration-unstable-v1
  ${TESS_WAYLAND_PROTOCOLS_DIR}/unstable/xdg-decoration/xdg-decoration-unstable-v1.xml ON)

add_library(tess_wayland STATIC
  wayland/wayland_window.cpp wayland/wayland_egl_context.cpp wayland/wayland_library.cpp ${tess_protocol_sources})
target_include_directories(tess_wayland PRIVATE ${tess_protocol_dir} ${TESS_WAYLAND_HEADERS_INCLUDE_DIRS})
target_link_libraries(tess_wayland PUBLIC tess_scene tess_program_io tess_egl_attempts ${CMAKE_DL_LIBS})
