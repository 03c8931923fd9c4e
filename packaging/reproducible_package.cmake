# Run by cpack on each package it has made (CPACK_POST_BUILD_SCRIPTS), before it is copied out:
# writes the package again so that its bytes depend only on what it holds. CPack takes the
# order of a zip's members from the file system's directory listing, a member's owner from the
# build's user, and the .deb's Installed-Size from the sizes the file system gives directories,
# so the same files packed on another machine (or another file system) would give other bytes.
# Here the members are in name order, owned by root (the zip stores no owner), with every time
# SOURCE_DATE_EPOCH when it is set (tools/release.sh sets it to the commit's time), the zip's
# in UTC, and Installed-Size counted as dpkg-gencontrol counts it. The debug-symbols package
# (.ddeb) gets what CPack leaves out of it: md5sums that name its files rather than the
# staging folder's, its debug file not executable, and the program package's copyright file and
# changelog.

function(tess_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed (${result}):\n${output}")
  endif()
endfunction()

# Every file and directory under tree set to the one time, links themselves rather than what
# they name.
function(tess_touch_tree tree)
  if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    tess_run(find "${tree}" -exec touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +)
  endif()
endfunction()

function(tess_rewrite_deb package)
  set(tree "${CPACK_TOPLEVEL_DIRECTORY}/reproducible-deb")
  file(REMOVE_RECURSE "${tree}")
  tess_run(dpkg-deb --raw-extract "${package}" "${tree}")

  if(package MATCHES "\\.ddeb$")
    file(GLOB_RECURSE debug_files "${tree}/usr/lib/debug/*")
    foreach(file IN LISTS debug_files)
      file(CHMOD "${file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endforeach()
    file(STRINGS "${tree}/DEBIAN/control" package_line REGEX "^Package: ")
    string(REGEX REPLACE "^Package: (.*)-dbgsym$" "\\1" program_package "${package_line}")
    file(MAKE_DIRECTORY "${tree}/usr/share/doc")
    file(CREATE_LINK "${program_package}" "${tree}/usr/share/doc/${program_package}-dbgsym" SYMBOLIC)
  endif()
  # Every regular file's sum, by its path in the package, in name order.
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${tree}" "${tree}/*")
  list(SORT files)
  set(md5sums "")
  foreach(file IN LISTS files)
    if(NOT file MATCHES "^DEBIAN/" AND NOT IS_SYMLINK "${tree}/${file}")
      file(MD5 "${tree}/${file}" sum)
      string(APPEND md5sums "${sum}  ${file}\n")
    endif()
  endforeach()
  file(WRITE "${tree}/DEBIAN/md5sums" "${md5sums}")

  # 1 KiB for each directory, and each file's size in whole KiB.
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${tree}/*")
  set(kib 0)
  foreach(entry IN LISTS entries)
    if(entry MATCHES "^${tree}/DEBIAN(/|$)")
      continue()
    endif()
    if(IS_SYMLINK "${entry}" OR IS_DIRECTORY "${entry}")
      math(EXPR kib "${kib} + 1")
    else()
      file(SIZE "${entry}" bytes)
      math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
    endif()
  endforeach()
  file(READ "${tree}/DEBIAN/control" control)
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control "${control}")
  file(WRITE "${tree}/DEBIAN/control" "${control}")

  tess_touch_tree("${tree}")
  file(REMOVE "${package}")
  # dpkg-deb sorts the members and, given SOURCE_DATE_EPOCH, stamps the archive with it.
  tess_run(dpkg-deb --root-owner-group -Zxz --build "${tree}" "${package}")
  file(REMOVE_RECURSE "${tree}")
endfunction()

function(tess_rewrite_zip package)
  find_program(TESS_ZIP zip)
  if(NOT TESS_ZIP)
    message(FATAL_ERROR "zip (Debian package zip) is needed to write ${package} in a fixed order")
  endif()
  # The staged folder is the zip's one top folder.
  get_filename_component(top "${CPACK_TEMPORARY_DIRECTORY}" NAME)
  get_filename_component(parent "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY)
  file(GLOB_RECURSE members LIST_DIRECTORIES true RELATIVE "${parent}" "${CPACK_TEMPORARY_DIRECTORY}/*")
  list(SORT members)
  list(JOIN members "\n" member_list)
  file(WRITE "${parent}/members.txt" "${member_list}\n")

  tess_touch_tree("${CPACK_TEMPORARY_DIRECTORY}")
  file(REMOVE "${package}")
  # -X: no owner and no extra times in the members, only the DOS time, which is local time.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC ${TESS_ZIP} -X -q -9 "${package}" -@
                  INPUT_FILE "${parent}/members.txt" WORKING_DIRECTORY "${parent}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "zip could not write ${package} (${result}):\n${output}")
  endif()
  file(REMOVE "${parent}/members.txt")
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.d?deb$")
    tess_rewrite_deb("${package}")
  elseif(package MATCHES "\\.zip$")
    tess_rewrite_zip("${package}")
  endif()
endforeach()
