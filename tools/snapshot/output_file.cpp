// Writing a tool's result: a temporary in the final file's directory, renamed over it once
// every byte is on disk, or the bytes sent whole to a stream. The temporary is reached through
// a descriptor of its directory, so no path longer than the target's is ever formed. Where the
// file system makes unnamed files (O_TMPFILE) the temporary has no name until the commit links
// it in, so not even SIGKILL can leave it behind.
#include "tools/snapshot/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/common/program_io.h"

namespace {

// The signals that end a process and can be caught. One that is ignored or already has a
// handler (a sanitizer's, say) is left alone.
constexpr int kFatalSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGABRT,   SIGBUS,  SIGFPE,
                                 SIGSEGV, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1,   SIGUSR2, SIGXCPU,
                                 SIGVTALRM, SIGPROF};
constexpr int kFatalSignalCount = static_cast<int>(sizeof kFatalSignals / sizeof kFatalSignals[0]);

constexpr char kTemporaryPrefix[] = ".tessaloon-";
constexpr int kTemporaryRandomChars = 8;
constexpr int kTemporaryNameSize = sizeof kTemporaryPrefix + kTemporaryRandomChars;

// The one temporary that may exist, as a signal handler or exit() must find it.
struct LiveTemporary {
    volatile sig_atomic_t live = 0;
    int directory = -1;
    char name[kTemporaryNameSize] = {};
    struct sigaction previous[kFatalSignalCount] = {};
    bool handled[kFatalSignalCount] = {};
    struct sigaction previousFileSize = {};
};

LiveTemporary gTemporary;

void removeLiveTemporary() {
    if (gTemporary.live) {
        unlinkat(gTemporary.directory, gTemporary.name, 0);
        gTemporary.live = 0;
    }
}

// Only async-signal-safe calls: the temporary goes, then the signal does what it would have.
void removeTemporaryAndResignal(int signalNumber) {
    removeLiveTemporary();
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);  // pending until this handler returns, then fatal
}

sigset_t fatalSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : kFatalSignals) sigaddset(&set, signalNumber);
    return set;
}

// Holds the fatal signals off while the temporary and its record change together.
class FatalSignalsHeld {
public:
    FatalSignalsHeld() {
        const sigset_t set = fatalSignalSet();
        sigprocmask(SIG_BLOCK, &set, &previous_);
    }
    ~FatalSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
    FatalSignalsHeld(const FatalSignalsHeld&) = delete;
    FatalSignalsHeld& operator=(const FatalSignalsHeld&) = delete;

private:
    sigset_t previous_;
};

void watchSignals() {
    static bool exitHookSet = false;
    if (!exitHookSet) exitHookSet = std::atexit(removeLiveTemporary) == 0;

    struct sigaction handler {};
    handler.sa_handler = removeTemporaryAndResignal;
    sigemptyset(&handler.sa_mask);
    for (int i = 0; i < kFatalSignalCount; ++i) {
        gTemporary.handled[i] = false;
        if (sigaction(kFatalSignals[i], nullptr, &gTemporary.previous[i]) == 0 &&
            !(gTemporary.previous[i].sa_flags & SA_SIGINFO) && gTemporary.previous[i].sa_handler == SIG_DFL) {
            gTemporary.handled[i] = sigaction(kFatalSignals[i], &handler, nullptr) == 0;
        }
    }
    // Past a file-size limit the write fails with EFBIG, which is reported, instead of the
    // signal killing the tool with the temporary in place.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &gTemporary.previousFileSize);
}

void unwatchSignals() {
    for (int i = 0; i < kFatalSignalCount; ++i) {
        if (gTemporary.handled[i]) sigaction(kFatalSignals[i], &gTemporary.previous[i], nullptr);
        gTemporary.handled[i] = false;
    }
    sigaction(SIGXFSZ, &gTemporary.previousFileSize, nullptr);
}

std::string errorText(int number) { return std::strerror(number); }

bool writeAll(int descriptor, const char* data, std::size_t size, int& failure) {
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// What stat found where a file is wanted, neither a file nor a stream (those are written).
std::string refusalOf(mode_t mode) {
    if (S_ISDIR(mode)) return "is a directory";
    if (S_ISBLK(mode)) return "is a block device, not a regular file; left as it is";
    if (S_ISSOCK(mode)) return "is a socket, not a regular file; left as it is";
    return "is not a regular file; left as it is";
}

// Follows symbolic links from path to what they end at, which need not exist; a relative link
// is taken from the directory that holds it.
bool followLinks(std::string& path, std::string& why) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return true;
        char link[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), link, sizeof link);
        if (length < 0 || length == static_cast<ssize_t>(sizeof link)) {
            why = errorText(length < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        const std::string target(link, static_cast<std::size_t>(length));
        const std::string::size_type slash = path.rfind('/');
        path = target[0] == '/' || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
    }
    why = errorText(ELOOP);
    return false;
}

bool makeTemporaryName(char (&name)[kTemporaryNameSize]) {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[kTemporaryRandomChars];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return false;
    std::memcpy(name, kTemporaryPrefix, sizeof kTemporaryPrefix - 1);
    for (int i = 0; i < kTemporaryRandomChars; ++i) {
        name[sizeof kTemporaryPrefix - 1 + static_cast<std::size_t>(i)] = kAlphabet[random[i] % (sizeof kAlphabet - 1)];
    }
    name[kTemporaryNameSize - 1] = '\0';
    return true;
}

mode_t newFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

// A stream that takes no bytes at all (a descriptor closed or opened for reading only, a full
// device) answers a write of nothing with its error, so it is refused before any work is done;
// a pipe, a terminal or a working device takes it without a trace.
bool streamTakesWrites(int descriptor, int& failure) {
    if (::write(descriptor, "", 0) >= 0) return true;
    failure = errno;
    return false;
}

// The unnamed file's own name in /proc, through which linkat gives it a name at the commit.
std::string procPathOf(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

// An unnamed temporary in the directory, where the file system makes them and the commit will
// be able to link it in (/proc is there to reach it by); -1 otherwise.
int openUnnamedTemporary(int directoryDescriptor) {
#ifdef O_TMPFILE
    const int temporary = openat(directoryDescriptor, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (temporary < 0) return -1;
    if (access(procPathOf(temporary).c_str(), F_OK) != 0) {
        close(temporary);
        return -1;
    }
    return temporary;
#else
    static_cast<void>(directoryDescriptor);
    return -1;
#endif
}

// Gives the unnamed temporary a fresh name of its own in the directory (the name is then
// gTemporary's); the caller holds the fatal signals.
bool linkUnnamedTemporary(int temporary, int directoryDescriptor, int& failure) {
    failure = EEXIST;
    for (int attempt = 0; attempt < 100 && failure == EEXIST; ++attempt) {
        if (!makeTemporaryName(gTemporary.name)) {
            failure = errno;
            return false;
        }
        if (linkat(AT_FDCWD, procPathOf(temporary).c_str(), directoryDescriptor, gTemporary.name, AT_SYMLINK_FOLLOW) ==
            0) {
            gTemporary.live = 1;
            return true;
        }
        failure = errno;
    }
    return false;
}

}  // namespace

OutputFile::~OutputFile() { abandon(); }

bool OutputFile::fail(const std::string& why) {
    if (cause_.empty()) cause_ = why;
    return false;
}

void OutputFile::abandon() {
    if (!toStream_ && descriptor_ >= 0) {
        FatalSignalsHeld held;
        close(descriptor_);
        removeLiveTemporary();
        close(gTemporary.directory);
        gTemporary.directory = -1;
        unwatchSignals();
    } else if (ownsStream_ && descriptor_ >= 0) {
        close(descriptor_);
    }
    ownsStream_ = false;
    unnamed_ = false;
    descriptor_ = -1;
    toStream_ = false;
    streamBytes_.clear();
    cause_.clear();
    target_.clear();
}

bool OutputFile::open(const std::string& target, std::string& error) {
    abandon();
    auto refuse = [&](const std::string& why) {
        error = "cannot write " + (target == "-" ? std::string("standard output") : quotedValue(target)) + ": " + why;
        return false;
    };
    if (target.empty()) return refuse("no file name given");
    int failure = 0;
    if (target == "-") {
        if (!streamTakesWrites(STDOUT_FILENO, failure)) return refuse(errorText(failure));
        toStream_ = true;
        descriptor_ = STDOUT_FILENO;
        target_ = target;
        return true;
    }
    if (target.back() == '/') return refuse("names a directory, not a file");

    // What the name leads to decides: a stream is written where it is, a file is replaced.
    struct stat status {};
    const bool exists = stat(target.c_str(), &status) == 0;
    if (!exists && errno != ENOENT) return refuse(errorText(errno));
    if (exists && !S_ISREG(status.st_mode)) {
        if (!S_ISCHR(status.st_mode) && !S_ISFIFO(status.st_mode)) return refuse(refusalOf(status.st_mode));
        // Never O_CREAT: if the stream went meanwhile, nothing is made in its place.
        const int stream = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (stream < 0) return refuse(errorText(errno));
        if (fstat(stream, &status) != 0 || (!S_ISCHR(status.st_mode) && !S_ISFIFO(status.st_mode))) {
            close(stream);
            return refuse("changed while it was being opened");
        }
        if (!streamTakesWrites(stream, failure)) {
            close(stream);
            return refuse(errorText(failure));
        }
        toStream_ = true;
        ownsStream_ = true;
        descriptor_ = stream;
        target_ = target;
        return true;
    }

    std::string path = target;
    std::string why;
    if (!followLinks(path, why)) return refuse(why);
    const std::string::size_type slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return refuse("names a directory, not a file");

    const int directoryDescriptor = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directoryDescriptor < 0) return refuse(errorText(errno));
    auto refuseInDirectory = [&](const std::string& cause) {
        close(directoryDescriptor);
        return refuse(cause);
    };

    struct stat existing {};
    if (fstatat(directoryDescriptor, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(existing.st_mode)) return refuseInDirectory("changed while it was being opened");
        // Written, not merely replaced: a file the shell's > could not open is not taken over.
        if (faccessat(directoryDescriptor, name.c_str(), W_OK, AT_EACCESS) != 0) {
            return refuseInDirectory(errorText(errno));
        }
        mode_ = static_cast<unsigned>(existing.st_mode & 07777);
        owner_ = static_cast<long>(existing.st_uid);
        group_ = static_cast<long>(existing.st_gid);
    } else if (errno == ENOENT) {
        mode_ = static_cast<unsigned>(newFileMode());
        owner_ = group_ = -1;
    } else {
        return refuseInDirectory(errorText(errno));
    }

    FatalSignalsHeld held;
    int temporary = openUnnamedTemporary(directoryDescriptor);
    unnamed_ = temporary >= 0;
    failure = EEXIST;
    for (int attempt = 0; attempt < 100 && temporary < 0 && failure == EEXIST; ++attempt) {
        if (!makeTemporaryName(gTemporary.name)) {
            failure = errno;
            break;
        }
        temporary = openat(directoryDescriptor, gTemporary.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           0600);
        if (temporary < 0) failure = errno;
    }
    if (temporary < 0) return refuseInDirectory(errorText(failure));
    gTemporary.directory = directoryDescriptor;
    gTemporary.live = unnamed_ ? 0 : 1;  // an unnamed one has nothing to remove
    watchSignals();
    finalName_ = name;
    descriptor_ = temporary;
    target_ = target;
    return true;
}

bool OutputFile::write(const void* data, std::size_t size) {
    if (descriptor_ < 0) return fail("not open");
    if (!cause_.empty()) return false;
    if (toStream_) {
        streamBytes_.append(static_cast<const char*>(data), size);
        return true;
    }
    int failure = 0;
    if (!writeAll(descriptor_, static_cast<const char*>(data), size, failure)) return fail(errorText(failure));
    return true;
}

bool OutputFile::commit(std::string& error) {
    const std::string shown = target_ == "-" ? "standard output" : quotedValue(target_);
    if (descriptor_ < 0) {
        error = "cannot write " + shown + ": not open";
        return false;
    }
    if (cause_.empty() && toStream_) {
        // A reader that went away is a failure to report, not a silent death by SIGPIPE.
        struct sigaction ignore {};
        struct sigaction previous {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &previous);
        if (descriptor_ == STDOUT_FILENO) std::fflush(stdout);
        int failure = 0;
        if (!writeAll(descriptor_, streamBytes_.data(), streamBytes_.size(), failure)) fail(errorText(failure));
        sigaction(SIGPIPE, &previous, nullptr);
        if (ownsStream_) {
            if (close(descriptor_) != 0) fail(errorText(errno));
            descriptor_ = -1;
            ownsStream_ = false;
        }
    } else if (cause_.empty()) {
        // The owner first: a change of owner clears set-user-ID bits the mode then restores.
        // Only root, or an owner moving to a group of its own, may keep them; else the file is ours.
        if (owner_ >= 0 && (static_cast<uid_t>(owner_) != geteuid() || static_cast<gid_t>(group_) != getegid())) {
            const int kept = fchown(descriptor_, static_cast<uid_t>(owner_), static_cast<gid_t>(group_));
            static_cast<void>(kept);
        }
        if (fchmod(descriptor_, static_cast<mode_t>(mode_)) != 0 || fsync(descriptor_) != 0) fail(errorText(errno));
        const int temporary = descriptor_;
        FatalSignalsHeld held;
        descriptor_ = -1;
        // An unnamed temporary is named only now, the moment before the rename.
        int linkFailure = 0;
        if (unnamed_ && cause_.empty() && !linkUnnamedTemporary(temporary, gTemporary.directory, linkFailure)) {
            fail(errorText(linkFailure));
        }
        if (close(temporary) != 0 && cause_.empty()) fail(errorText(errno));
        if (cause_.empty()) {
            if (renameat(gTemporary.directory, gTemporary.name, gTemporary.directory, finalName_.c_str()) != 0) {
                fail(errorText(errno));
            } else {
                gTemporary.live = 0;
            }
        }
        removeLiveTemporary();
        close(gTemporary.directory);
        gTemporary.directory = -1;
        unwatchSignals();
    }
    const std::string cause = cause_;
    abandon();
    if (!cause.empty()) {
        error = "cannot write " + shown + ": " + cause;
        return false;
    }
    return true;
}
