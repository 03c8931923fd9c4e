# Install rules and CPack packages: a Debian package and its debug-symbols package (cpack -G DEB)
# on Linux; a zip (cpack -G ZIP) and an installer (cpack -G NSIS) from the Windows cross build.
#
# The program reads its ramp from data/shader.txt relative to the current directory, so every
# way of installing it keeps the program and a directory holding data/ together: on Windows the
# .exe sits beside data/; on Linux the launcher in bin/ changes to share/tessaloon (which holds
# data/) and runs the program from libexec/tessaloon, and the menu entry starts it there as well.

set(TESS_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

include(${TESS_PACKAGING_DIR}/Licence.cmake)

set(CPACK_PACKAGE_NAME tessaloon)
set(CPACK_PACKAGE_VENDOR ${TESS_COPYRIGHT_HOLDER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "three metaballs drawn as one toon-shaded, outlined surface")
set(CPACK_PACKAGE_DESCRIPTION "\
A small real-time OpenGL demo: three animated metaballs melt into one blobby
surface, extracted every frame with marching cubes and drawn in flat grey bands
from a 32-level ramp, with thick black outlines. It runs until its window is
closed or Escape is held.")
# Each package written again with its members in a fixed order, owners and times (see the file).
set(CPACK_POST_BUILD_SCRIPTS ${TESS_PACKAGING_DIR}/reproducible_package.cmake)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/\\\\.ci/" "/\\\\.git(ignore|attributes)$" "/build[^/]*/" "/out/" "/dist/")

if(WIN32)
  # The optimised programs come stripped from the linker (cmake/CompilerFlags.cmake); strip
  # would only write a time into them.
  set(CPACK_STRIP_FILES OFF)
  # Unpacked anywhere, the folder runs as it is: a double-click starts the .exe in its own
  # folder, where data/ is. The screensaver beside it is the same program with its own
  # resources (app/win32/win32.cmake).
  install(TARGETS tessaloon tessaloon-screensaver RUNTIME DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/data/shader.txt DESTINATION data)
  # Notepad of older Windows shows a file with bare line feeds as one line.
  configure_file(${TESS_PACKAGING_DIR}/windows-readme.txt.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_BINARY_DIR}/packaging/LICENSE.txt
                 @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/README.txt ${CMAKE_CURRENT_BINARY_DIR}/packaging/LICENSE.txt
          DESTINATION .)

  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  # The zip holds one folder of this name, so unpacking it never scatters files.
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

  # The installer (cpack -G NSIS, with Debian's nsis): tessaloon-VERSION-win64-setup.exe from
  # the script packaging/windows-installer/NSIS.template.in, which lists the staged files as
  # packaging/staged_files.cmake writes them.
  find_program(TESS_MAKENSIS makensis)
  if(TESS_MAKENSIS)
    list(APPEND CPACK_GENERATOR NSIS)
  endif()
  set(CPACK_MODULE_PATH ${TESS_PACKAGING_DIR}/windows-installer)
  set(CPACK_PROJECT_CONFIG_FILE ${TESS_PACKAGING_DIR}/windows-installer/cpack_generator.cmake)
  set(CPACK_PRE_BUILD_SCRIPTS ${TESS_PACKAGING_DIR}/staged_files.cmake)
  set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/app/icon/tessaloon.ico)
  set(CPACK_NSIS_TESS_COPYRIGHT "Copyright (c) ${TESS_COPYRIGHT}, under the MIT licence")
  include(CPack)
  return()
endif()

# --- Linux -----------------------------------------------------------------------------------
# The layout, relative to the install prefix. No ELF file under share/ (Debian keeps that
# architecture-independent); the program, which only the launcher starts, lives where programs
# run by other programs go, in libexec/tessaloon.
set(TESS_INSTALL_BIN_DIR bin)
set(TESS_INSTALL_PROGRAM_DIR libexec/tessaloon)
set(TESS_INSTALL_DATA_DIR share/tessaloon)
set(TESS_INSTALL_DOC_DIR share/doc/tessaloon)
set(TESS_INSTALL_MAN_DIR share/man/man1)
set(TESS_INSTALL_ICON_DIR share/icons/hicolor)
set(TESS_INSTALL_MENU_DIR share/applications)
set(TESS_INSTALL_METAINFO_DIR share/metainfo)

# The name software centres know the program by: its AppStream id, which the menu entry's file
# name repeats and the Wayland window gives as its app id, written once in app/demo_identity.h.
file(STRINGS ${PROJECT_SOURCE_DIR}/app/demo_identity.h tess_app_id_line REGEX "kDemoAppId\\[\\] = \"")
if(NOT tess_app_id_line MATCHES "kDemoAppId\\[\\] = \"([a-z0-9.-]+)\"")
  message(FATAL_ERROR "app/demo_identity.h names no app id (kDemoAppId)")
endif()
set(TESS_APP_ID ${CMAKE_MATCH_1})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/app/demo_identity.h)
set(TESSALOON_SOURCE_URL "https://example.org/tessaloon/" CACHE STRING
    "Where the source tree is published (ends in /): the AppStream metadata's home page, and the base of its screenshot's address")
if(NOT TESSALOON_SOURCE_URL MATCHES "^https?://[^ <>&\"]+/$")
  message(FATAL_ERROR "TESSALOON_SOURCE_URL must be an http(s) address ending in /, not '${TESSALOON_SOURCE_URL}'")
endif()
set(TESSALOON_PACKAGE_MAINTAINER "Tessaloon developers <tessaloon@example.org>" CACHE STRING
    "The Maintainer field of the Debian package: Name <address>")

# The launcher finds the other two relative to its own directory, so the tree works under any
# prefix and wherever it is unpacked.
file(RELATIVE_PATH TESS_LAUNCHER_TO_PROGRAM /prefix/${TESS_INSTALL_BIN_DIR} /prefix/${TESS_INSTALL_PROGRAM_DIR}/tessaloon)
file(RELATIVE_PATH TESS_LAUNCHER_TO_DATA /prefix/${TESS_INSTALL_BIN_DIR} /prefix/${TESS_INSTALL_DATA_DIR})
configure_file(${TESS_PACKAGING_DIR}/tessaloon.sh.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/tessaloon @ONLY)

install(TARGETS tessaloon RUNTIME DESTINATION ${TESS_INSTALL_PROGRAM_DIR})
# Every install drops the compiler's version notes, which nothing reads; the debug information
# stays for cmake --install --strip, or for the Debian package to split off into its -dbgsym
# package.
install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TESS_INSTALL_PROGRAM_DIR}/tessaloon\"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR \"cannot strip the notes from the installed program\")
endif()")
install(PROGRAMS ${CMAKE_CURRENT_BINARY_DIR}/packaging/tessaloon DESTINATION ${TESS_INSTALL_BIN_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/data/shader.txt DESTINATION ${TESS_INSTALL_DATA_DIR}/data)
# What lintian would otherwise say of the package, each with the reason it does not apply.
install(FILES ${TESS_PACKAGING_DIR}/lintian-overrides DESTINATION share/lintian/overrides RENAME tessaloon)
# Every committed size of the icon in the theme, app/icon/tessaloon-SIZE.png as
# SIZExSIZE/apps/tessaloon.png: the 32-pixel one the same picture as the Windows file icon, the
# larger ones frames of the demo (app/icon/CMakeLists.txt).
file(GLOB tess_icons ${PROJECT_SOURCE_DIR}/app/icon/tessaloon-*.png)
foreach(icon IN LISTS tess_icons)
  if(icon MATCHES "/tessaloon-([0-9]+)\\.png$")
    install(FILES ${icon} DESTINATION ${TESS_INSTALL_ICON_DIR}/${CMAKE_MATCH_1}x${CMAKE_MATCH_1}/apps RENAME tessaloon.png)
  endif()
endforeach()

# As an XScreenSaver hack: the settings file where XScreenSaver looks for them, and the program
# where Debian keeps hacks as a relative link to the launcher, which follows it back to its own
# directory and so still finds data/.
set(TESS_INSTALL_HACK_DIR libexec/xscreensaver)
set(TESS_INSTALL_HACK_SETTINGS_DIR share/xscreensaver/config)
file(RELATIVE_PATH TESS_HACK_TO_LAUNCHER /prefix/${TESS_INSTALL_HACK_DIR} /prefix/${TESS_INSTALL_BIN_DIR}/tessaloon)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packaging/hack)
file(CREATE_LINK ${TESS_HACK_TO_LAUNCHER} ${CMAKE_CURRENT_BINARY_DIR}/packaging/hack/tessaloon SYMBOLIC)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/hack/tessaloon DESTINATION ${TESS_INSTALL_HACK_DIR})
install(FILES ${TESS_PACKAGING_DIR}/xscreensaver/tessaloon.xml DESTINATION ${TESS_INSTALL_HACK_SETTINGS_DIR})

# The Debian changelog and the AppStream releases, both from CHANGELOG.md, whose newest release
# must be the one this project declares.
include(${TESS_PACKAGING_DIR}/Changelog.cmake)
tess_read_changelog(${PROJECT_SOURCE_DIR}/CHANGELOG.md "${TESSALOON_PACKAGE_MAINTAINER}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
if(NOT TESS_CHANGELOG_VERSION STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "CHANGELOG.md's newest release is ${TESS_CHANGELOG_VERSION}, but the project "
                      "declares ${PROJECT_VERSION}: give the release its section there")
endif()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog "${TESS_DEBIAN_CHANGELOG}")
configure_file(${TESS_PACKAGING_DIR}/tessaloon.metainfo.xml.in
               ${CMAKE_CURRENT_BINARY_DIR}/packaging/${TESS_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/${TESS_APP_ID}.metainfo.xml DESTINATION ${TESS_INSTALL_METAINFO_DIR})

# Debian wants the manual page and the changelog compressed with gzip -9 and no time stamp
# (-n), so that the same sources give the same package bytes.
find_program(TESS_GZIP gzip REQUIRED)
configure_file(${TESS_PACKAGING_DIR}/tessaloon.1.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/tessaloon.1 @ONLY)
foreach(page IN ITEMS ${CMAKE_CURRENT_BINARY_DIR}/packaging/tessaloon.1 ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog)
  get_filename_component(name ${page} NAME)
  execute_process(COMMAND ${TESS_GZIP} -9 -n -c ${page}
                  OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/packaging/${name}.gz RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${page}")
  endif()
endforeach()
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/tessaloon.1.gz DESTINATION ${TESS_INSTALL_MAN_DIR})
# The machine-readable copyright file: the licence's paragraphs as one field, each line
# indented by a space and an empty line written " .".
string(REPLACE "\n\n" "\n.\n" TESS_DEBIAN_LICENSE_TEXT "${TESS_LICENSE_PERMISSION}")
string(REPLACE "\n" "\n " TESS_DEBIAN_LICENSE_TEXT " ${TESS_DEBIAN_LICENSE_TEXT}")
configure_file(${TESS_PACKAGING_DIR}/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/packaging/copyright @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${TESS_INSTALL_DOC_DIR})

# The menu entry's StartupWMClass is the class the X window sets (WM_CLASS's res_class), read
# from the demo's identity, so that docks match the running window to the entry.
file(STRINGS ${PROJECT_SOURCE_DIR}/app/demo_identity.h tess_class_line REGEX "kDemoWindowClass\\[\\] = \"")
if(NOT tess_class_line MATCHES "kDemoWindowClass\\[\\] = \"([A-Za-z0-9_.-]+)\"")
  message(FATAL_ERROR "app/demo_identity.h: no window class in '${tess_class_line}'")
endif()
set(TESS_WINDOW_CLASS ${CMAKE_MATCH_1})
# The menu entry names absolute paths, which only the install step knows (cpack installs with
# its own prefix), so it is written then.
configure_file(${TESS_PACKAGING_DIR}/install_menu_entry.cmake.in
               ${CMAKE_CURRENT_BINARY_DIR}/packaging/install_menu_entry.cmake @ONLY)
install(SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/packaging/install_menu_entry.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TESSALOON_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TESSALOON_SOURCE_URL})
# On Wayland the program loads its libraries only when it chooses Wayland, so they are no
# dependency: an X11 system needs none of them, and a Wayland desktop has all but libdecor,
# without which a compositor that draws no decorations (GNOME's) shows the window bare. The hack
# is of use only with XScreenSaver, the program without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libdecor-0-0")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xscreensaver, libwayland-client0, libwayland-egl1, libxkbcommon0, libegl1")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The debug information goes into a package of its own, tessaloon-dbgsym_VERSION_ARCH.ddeb,
# found by the program's build id; CPack strips the program in the package itself, so its own
# stripping, which would leave nothing to split off, is off.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# Both name their source, as packages built from one source do: lintian then checks them as one
# group and sees that the debug package's documents link leads to the program package.
set(CPACK_DEBIAN_PACKAGE_SOURCE tessaloon)
set(CPACK_STRIP_FILES OFF)
# Installs with the package's own prefix into the staging directory through DESTDIR, so the
# install step sees /usr and the menu entry names the paths the package will have.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
