// The delay-loaded DLLs (OPENGL32.dll and GLU32.dll, cmake/SystemFolderGL.cmake) from the
// system folder only: the hook the delay-load helper of mingw's runtime calls before it would
// load one by name, searching the program's folder first. Here the DLL is loaded by its full
// path in the system folder, its own dependencies searched there too, and a DLL that cannot be
// loaded so ends the program with one line; no other place is ever tried. Every import of both
// is bound at the start (loadSystemGlLibraries), so no delay-load thunk ever runs: binutils'
// x86-64 thunk (2.40) keeps only the integer argument registers across the helper, and the
// first call of a function taking floats (glLineWidth, glClearColor) would get them clobbered.
#include "app/win32/system_libraries.h"

#include "app/win32/win32_failure.h"

#include <delayimp.h>

#include <cstdlib>
#include <string>

// The descriptors dlltool made, named after the libraries (cmake/SystemFolderGL.cmake), and the
// helper of mingw's runtime that resolves one import of one.
extern "C" {
extern const ImgDelayDescr __DELAY_IMPORT_DESCRIPTOR_libopengl32_delay_a;
extern const ImgDelayDescr __DELAY_IMPORT_DESCRIPTOR_libglu32_delay_a;
extern IMAGE_DOS_HEADER __ImageBase;
FARPROC WINAPI __delayLoadHelper2(PCImgDelayDescr descriptor, FARPROC* slot);
}

namespace {

HMODULE loadFromSystemFolder(const char* dll) {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    std::wstring path(folder, length);
    path += L'\\';
    for (const char* at = dll; *at != '\0'; ++at) path += static_cast<wchar_t>(static_cast<unsigned char>(*at));
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // A system without the search flags (Windows 7 before its update) refuses them; the full
    // path alone still names the one file.
    if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) module = LoadLibraryW(path.c_str());
    return module;
}

HMODULE loadOrEnd(const char* dll) {
    HMODULE module = loadFromSystemFolder(dll);
    if (module == nullptr) {
        const std::string what = std::string("load ") + dll + " from the system folder";
        reportWin32Failure(what.c_str(), GetLastError());
        std::exit(1);
    }
    return module;
}

FARPROC WINAPI beforeDelayLoad(unsigned notification, PDelayLoadInfo info) {
    if (notification != dliNotePreLoadLibrary) return nullptr;
    return reinterpret_cast<FARPROC>(loadOrEnd(info->szDll));
}

// Each slot of the DLL's import address table (it ends in a null one) resolved by the helper,
// which loads the DLL through the hook on the first and writes each function's address.
void bindEveryImport(const ImgDelayDescr& dll) {
    char* image = reinterpret_cast<char*>(&__ImageBase);
    for (FARPROC* slot = reinterpret_cast<FARPROC*>(image + dll.rvaIAT); *slot != nullptr; ++slot) {
        __delayLoadHelper2(&dll, slot);
    }
}

}  // namespace

// The helper's hook by the name it looks for, set before any code runs.
PfnDliHook __pfnDliNotifyHook2 = beforeDelayLoad;  // extern "C", as delayimp.h declares it

void loadSystemGlLibraries() {
    bindEveryImport(__DELAY_IMPORT_DESCRIPTOR_libopengl32_delay_a);
    bindEveryImport(__DELAY_IMPORT_DESCRIPTOR_libglu32_delay_a);
}
