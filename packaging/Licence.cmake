# The licence every package and program carries: LICENSE at the root of the tree, read once.
# Sets TESS_COPYRIGHT, its copyright line's years and holder, TESS_COPYRIGHT_HOLDER the holder
# alone (the packages' vendor), and TESS_LICENSE_PERMISSION, the text from "Permission" on, for
# the files that state them in their own form (the Debian copyright file, the Windows programs'
# version resource).
file(READ ${PROJECT_SOURCE_DIR}/LICENSE tess_licence)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
if(NOT tess_licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(Permission [^\n].*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: no \"Copyright (c) ...\" line followed by the permission notice")
endif()
set(TESS_COPYRIGHT "${CMAKE_MATCH_1}")
set(TESS_LICENSE_PERMISSION "${CMAKE_MATCH_2}")
if(NOT TESS_COPYRIGHT MATCHES "^[0-9][0-9, -]* ([^0-9].*)$")
  message(FATAL_ERROR "LICENSE: the copyright line names no years and holder: '${TESS_COPYRIGHT}'")
endif()
set(TESS_COPYRIGHT_HOLDER "${CMAKE_MATCH_1}")
