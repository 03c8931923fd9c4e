# Makes and removes what the package tests look at, as CTest fixtures:
#   cmake -DACTION=install|deb|zip|installer|web|remove -DDIR=<dir> [-DBUILD=<build tree>] [-DRELEASE=<dir>]
#         -P package_fixture.cmake
# install: `cmake --install` of BUILD under the prefix "DIR/pre fix" (a space in it on purpose);
# deb: `cpack -G DEB` of BUILD into DIR (or the .deb and .ddeb of the release in RELEASE copied
#      there), the program's package also unpacked into DIR/root;
# zip: `cpack -G ZIP` of the Windows build BUILD into DIR (or the release's zip copied there),
#      the zip also unpacked into DIR/unpacked;
# installer: `cpack -G NSIS` of the Windows build BUILD into DIR (or the release's installer);
# web: the web tarball of the release in RELEASE unpacked into DIR;
# remove: DIR deleted.
file(REMOVE_RECURSE "${DIR}")
if(ACTION STREQUAL "remove")
  return()
endif()
file(MAKE_DIRECTORY "${DIR}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${result}):\n${output}")
  endif()
endfunction()

# The package whose name ends so: the release's, or cpack's of BUILD with this generator.
function(package_from extension generator)
  if(RELEASE)
    file(GLOB packages "${RELEASE}/*${extension}")
    list(LENGTH packages count)
    if(NOT count EQUAL 1)
      message(FATAL_ERROR "no one *${extension} in the release ${RELEASE}: ${packages}")
    endif()
    file(COPY ${packages} DESTINATION "${DIR}")
  else()
    run("${CMAKE_CPACK_COMMAND}" -G ${generator} --config "${BUILD}/CPackConfig.cmake" -B "${DIR}")
  endif()
endfunction()

if(ACTION STREQUAL "install")
  run("${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${DIR}/pre fix")
elseif(ACTION STREQUAL "deb")
  package_from(.deb DEB)
  if(RELEASE)
    file(GLOB debug_package "${RELEASE}/*.ddeb")
    file(COPY ${debug_package} DESTINATION "${DIR}")
  endif()
  file(GLOB package "${DIR}/*.deb")
  run(dpkg-deb -x "${package}" "${DIR}/root")
elseif(ACTION STREQUAL "zip")
  package_from(.zip ZIP)
  file(GLOB package "${DIR}/*.zip")
  file(MAKE_DIRECTORY "${DIR}/unpacked")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${package}" WORKING_DIRECTORY "${DIR}/unpacked"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${package}")
  endif()
elseif(ACTION STREQUAL "installer")
  package_from(-setup.exe NSIS)
elseif(ACTION STREQUAL "web")
  file(GLOB package "${RELEASE}/*-web.tar.gz")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xzf "${package}" WORKING_DIRECTORY "${DIR}"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot unpack the web tarball '${package}' of ${RELEASE}")
  endif()
else()
  message(FATAL_ERROR "ACTION must be install, deb, zip, installer, web or remove, not '${ACTION}'")
endif()
message(STATUS "${ACTION} ready in ${DIR}")
