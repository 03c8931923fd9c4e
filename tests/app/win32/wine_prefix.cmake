# The Wine prefix the Windows tests share, as a CTest fixture:
#   cmake -DACTION=make|remove -DPREFIX=<dir> -DWINE=<wine> -DWINESERVER=<wineserver> -P wine_prefix.cmake
# "make" boots a fresh prefix (about as long as Wine's first start takes); "remove" ends
# whatever still runs in it and deletes it.
set(ENV{WINEPREFIX} "${PREFIX}")
set(ENV{WINEDEBUG} "-all")
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=;winemenubuilder.exe=d")
unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})

# A server of an earlier run that was cut short would otherwise serve the new prefix.
execute_process(COMMAND "${WINESERVER}" -k OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND "${WINESERVER}" -w OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
file(REMOVE_RECURSE "${PREFIX}")

if(ACTION STREQUAL "make")
  execute_process(COMMAND "${WINE}" wineboot --init
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output TIMEOUT 240)
  # Everything the boot started has finished and the registry is on disk once the server is gone.
  execute_process(COMMAND "${WINESERVER}" -w TIMEOUT 120)
  if(NOT result EQUAL 0 OR NOT EXISTS "${PREFIX}/system.reg")
    message(FATAL_ERROR "wineboot could not make the prefix ${PREFIX} (${result}):\n${output}")
  endif()
  message(STATUS "Wine prefix ready: ${PREFIX}")
elseif(NOT ACTION STREQUAL "remove")
  message(FATAL_ERROR "ACTION must be make or remove, not '${ACTION}'")
endif()
