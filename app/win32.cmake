# The Windows executable: Win32 + WGL platform layer and its icon resource.
add_executable(tessaloon WIN32 platform_win32.cpp)
target_link_libraries(tessaloon PRIVATE tess_shell)
