// Built with the Windows programs' own flags, and made to do what those flags guard against,
// for the test to see each guard stop it:
//   overflow N   copies N bytes into a 16-byte global buffer by memcpy, which only the checked
//                calls of _FORTIFY_SOURCE check (no stack guard is near a global);
//   smash N      writes N bytes into a 16-byte buffer on the stack one by one, which no check of
//                a call sees, so only the stack protector's guard catches it on the way out.
// With N of 16 or less either says "probe: done" and exits with 0. A guard that stops it ends
// it by a trap (an illegal instruction, mingw's libssp); a fault the guards missed is another
// exception (the smashed return address faults). Either is said as "probe: exception 0xCODE"
// before it exits with 3.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

char gSource[64];
char gBuffer[16];

LONG WINAPI sayException(EXCEPTION_POINTERS* exception) {
    std::printf("probe: exception 0x%08lx\n", static_cast<unsigned long>(exception->ExceptionRecord->ExceptionCode));
    std::fflush(stdout);
    ExitProcess(3);
}

__attribute__((noinline)) void overflow(std::size_t size) { std::memcpy(gBuffer, gSource, size); }

// Not inlined: the guard is checked where this function returns.
__attribute__((noinline)) void smash(std::size_t size) {
    char buffer[16];
    volatile char* at = buffer;
    for (std::size_t i = 0; i < size; ++i) at[i] = 's';
    std::fwrite(buffer, 1, 0, stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    SetUnhandledExceptionFilter(sayException);
    std::memset(gSource, 'o', sizeof gSource);
    const std::size_t size = std::strtoul(argv[2], nullptr, 10);
    if (size > sizeof gSource) return 2;
    if (std::strcmp(argv[1], "overflow") == 0) {
        overflow(size);
    } else if (std::strcmp(argv[1], "smash") == 0) {
        smash(size);
    } else {
        return 2;
    }
    std::printf("probe: done\n");
    return 0;
}
