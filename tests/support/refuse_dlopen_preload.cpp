// Preloaded into a real program (LD_PRELOAD) to make dlopen fail for the libraries named in
// TESS_REFUSE_DLOPEN (sonames, separated by ':'), as on a system where they are not installed.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace {

bool refused(const char* file) {
    const char* list = std::getenv("TESS_REFUSE_DLOPEN");
    if (file == nullptr || list == nullptr) return false;
    const std::size_t length = std::strlen(file);
    for (const char* at = list; *at != '\0';) {
        const char* end = std::strchr(at, ':');
        const std::size_t size = end != nullptr ? static_cast<std::size_t>(end - at) : std::strlen(at);
        if (size == length && std::strncmp(at, file, size) == 0) return true;
        if (end == nullptr) break;
        at = end + 1;
    }
    return false;
}

}  // namespace

extern "C" void* dlopen(const char* file, int mode) {
    using Open = void* (*)(const char*, int);
    static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
    return refused(file) ? nullptr : real(file, mode);
}
