// Part of every program of the sanitized build (cmake/CompilerFlags.cmake adds it): shared
// libraries are never unloaded, so that LeakSanitizer, which looks at exit, still sees the code
// and globals of Mesa's GL driver. A program unloads the driver when it closes its display; the
// driver's once-only state would then show as leaks from an unknown module, which no
// suppression can name.
#include <dlfcn.h>

// Takes the place of the sanitizer runtime's own dlclose, which is weak. The library stays
// mapped, which costs only address space, and a later dlopen of it finds it still loaded.
extern "C" int dlclose(void*) noexcept {
    return 0;
}
