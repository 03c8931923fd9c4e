// Preloaded into the demo by the failure-path tests: every heap request of exactly the size
// in TESS_REFUSE_ALLOCATION_BYTES fails as if memory had run out, and the first refusal
// creates the file named by TESS_REFUSE_ALLOCATION_MARK, so a test knows it happened.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
}

namespace {

// Read once the C library is up; until then (the loader's own requests) nothing is refused.
std::size_t gRefusedSize = 0;
const char* gMarkPath = nullptr;

[[gnu::constructor]] void readSettings() {
    if (const char* bytes = std::getenv("TESS_REFUSE_ALLOCATION_BYTES")) {
        gRefusedSize = static_cast<std::size_t>(std::strtoull(bytes, nullptr, 10));
    }
    gMarkPath = std::getenv("TESS_REFUSE_ALLOCATION_MARK");
}

bool refuse(std::size_t size) {
    if (gRefusedSize == 0 || size != gRefusedSize) return false;
    if (gMarkPath != nullptr) {
        const int fd = ::open(gMarkPath, O_WRONLY | O_CREAT, 0644);
        if (fd >= 0) ::close(fd);
    }
    errno = ENOMEM;
    return true;
}

}  // namespace

// operator new in every form ends in malloc, so this covers new[] (nothrow or not) as well.
extern "C" void* malloc(std::size_t size) noexcept {
    return refuse(size) ? nullptr : __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size) noexcept {
    std::size_t total = 0;
    if (!__builtin_mul_overflow(count, size, &total) && refuse(total)) return nullptr;
    return __libc_calloc(count, size);
}
