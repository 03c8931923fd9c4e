# Run by cpack once it has installed what a package holds into its staging folder
# (CPACK_PRE_BUILD_SCRIPTS), before the package is made from it:
# - every staged file and folder gets the time SOURCE_DATE_EPOCH when that is set, which the
#   installer keeps for the files it installs;
# - for the installer (NSIS), staged_files.nsh beside its script: TessInstallStagedFiles, the
#   staged files as File commands, and TessUninstallStagedFiles, their removal, folders last.
#   Both list the files in name order, where makensis's own File /r would take the order of
#   the file system's directory listing into the installer's bytes.
if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  execute_process(COMMAND find "${CPACK_TEMPORARY_DIRECTORY}" -exec touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" {} +
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot set the times of the files in ${CPACK_TEMPORARY_DIRECTORY}")
  endif()
endif()

if(NOT CPACK_GENERATOR STREQUAL "NSIS")
  return()
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${CPACK_TEMPORARY_DIRECTORY}" "${CPACK_TEMPORARY_DIRECTORY}/*")
file(GLOB_RECURSE folders LIST_DIRECTORIES true RELATIVE "${CPACK_TEMPORARY_DIRECTORY}" "${CPACK_TEMPORARY_DIRECTORY}/*")
list(REMOVE_ITEM folders ${files})
list(SORT files)
list(SORT folders ORDER DESCENDING)  # a folder after the folders inside it

set(install "!macro TessInstallStagedFiles\n")
set(uninstall "!macro TessUninstallStagedFiles\n")
set(current_folder "none yet")
foreach(file IN LISTS files)
  get_filename_component(folder "${file}" DIRECTORY)
  if(NOT folder STREQUAL current_folder)
    set(current_folder "${folder}")
    string(REPLACE "/" "\\" folder "\\${folder}")
    string(REGEX REPLACE "\\\\$" "" folder "${folder}")
    string(APPEND install "  SetOutPath \"$INSTDIR${folder}\"\n")
  endif()
  string(REPLACE "/" "\\" windows_file "${file}")
  string(APPEND install "  File \"${CPACK_TEMPORARY_DIRECTORY}/${file}\"\n")
  string(APPEND uninstall "  Delete \"$INSTDIR\\${windows_file}\"\n")
endforeach()
foreach(folder IN LISTS folders)
  string(REPLACE "/" "\\" windows_folder "${folder}")
  string(APPEND uninstall "  RMDir \"$INSTDIR\\${windows_folder}\"\n")
endforeach()
string(APPEND install "!macroend\n")
string(APPEND uninstall "!macroend\n")
file(WRITE "${CPACK_TOPLEVEL_DIRECTORY}/staged_files.nsh" "; Written by packaging/staged_files.cmake.\n${install}${uninstall}")
