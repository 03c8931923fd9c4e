# The Windows programs: the demo, tessaloon.exe, and the screensaver, tessaloon.scr, the same
# objects (the Win32 window file with its WGL context file, the settings dialog and the loader
# of the GL libraries) linked twice with resources of their own: both the file icon (resource
# 500) and a version resource, the screensaver also the name the screensaver list shows. A .scr
# is started with /s, /p HWND or /c, which the program reads (app/options.h).
enable_language(RC)
include(${PROJECT_SOURCE_DIR}/packaging/Licence.cmake)

# system_libraries.cpp loads the delay-loaded GL libraries from the system folder: an object
# of each program's own (not an archive member), so the helper finds its hook rather than the
# runtime's empty one.
add_library(tessaloon-win32-objects OBJECT win32/win32_window.cpp win32/wgl_context.cpp
            win32/screensaver_settings.cpp win32/win32_failure.cpp win32/system_libraries.cpp)
target_link_libraries(tessaloon-win32-objects PRIVATE tess_shell)

# windres looks for the .ico named in the script relative to these directories.
set_property(SOURCE icon/tessaloon.rc APPEND PROPERTY INCLUDE_DIRECTORIES ${CMAKE_CURRENT_SOURCE_DIR}/icon)
set_property(SOURCE icon/tessaloon.rc APPEND PROPERTY OBJECT_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/icon/tessaloon.ico)

string(REPLACE "." "," TESS_VERSION_NUMBERS "${PROJECT_VERSION}.0")
foreach(program IN ITEMS tessaloon tessaloon-screensaver)
  if(program STREQUAL "tessaloon")
    set(TESS_FILE_NAME tessaloon.exe)
    set(TESS_FILE_DESCRIPTION "Tessaloon")
    set(extra_resources "")
  else()
    set(TESS_FILE_NAME tessaloon.scr)
    set(TESS_FILE_DESCRIPTION "Tessaloon screensaver")
    set(extra_resources win32/screensaver.rc)
  endif()
  configure_file(win32/version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/win32/${program}-version.rc @ONLY)
  add_executable(${program} WIN32 icon/tessaloon.rc ${CMAKE_CURRENT_BINARY_DIR}/win32/${program}-version.rc
                 ${extra_resources})
  target_link_libraries(${program} PRIVATE tessaloon-win32-objects tess_shell OpenGL::GL OpenGL::GLU
                        gdi32 user32 advapi32)
endforeach()
set_target_properties(tessaloon-screensaver PROPERTIES OUTPUT_NAME tessaloon SUFFIX .scr)
