// A DLL someone put beside the program under the name of one the program uses (built as
// OPENGL32.dll and as GLU32.dll): loaded, it leaves a file named planted-DLL-loaded in the
// current folder, the mark the test looks for. It exports nothing the program calls, so a
// program that took it for the real one could not run either.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        HANDLE mark = CreateFileA("planted-DLL-loaded", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
        if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);
    }
    return TRUE;
}
