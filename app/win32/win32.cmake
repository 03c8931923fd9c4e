# The Windows executable: the Win32 window file with its WGL context file and the file icon
# (resource 500).
enable_language(RC)

# system_libraries.cpp loads the delay-loaded GL libraries from the system folder: an object
# of the program's own, so the helper finds its hook rather than the runtime's empty one.
add_executable(tessaloon WIN32 win32/win32_window.cpp win32/wgl_context.cpp win32/screensaver_settings.cpp
               win32/win32_failure.cpp win32/system_libraries.cpp icon/tessaloon.rc)
# windres looks for the .ico named in the script relative to these directories.
set_property(SOURCE icon/tessaloon.rc APPEND PROPERTY INCLUDE_DIRECTORIES ${CMAKE_CURRENT_SOURCE_DIR}/icon)
set_property(SOURCE icon/tessaloon.rc APPEND PROPERTY OBJECT_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/icon/tessaloon.ico)
target_link_libraries(tessaloon PRIVATE tess_shell OpenGL::GL OpenGL::GLU gdi32 user32 advapi32)

# The screensaver is the same program under the name Windows looks for: a .scr is started
# with /s, /p HWND or /c, which the program reads (app/options.h).
add_custom_command(TARGET tessaloon POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tessaloon> $<TARGET_FILE_DIR:tessaloon>/tessaloon.scr
  COMMENT "Copying tessaloon.exe to tessaloon.scr")
