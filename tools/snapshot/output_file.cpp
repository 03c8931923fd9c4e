// Writing a tool's result: a temporary in the final file's directory, renamed over it once
// every byte is on disk, or the bytes sent whole to a stream. The target is found one name at a
// time from directory descriptors, a link followed only as the kernel's rule for shared folders
// allows, and the temporary is reached through the final directory's descriptor, so no path is
// resolved twice and none longer than the target's is ever formed. Where the
// file system makes unnamed files (O_TMPFILE) the temporary has no name until the commit links
// it in, so not even SIGKILL can leave it behind.
#include "tools/snapshot/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/common/program_io.h"

namespace {

// --- The temporary and the fatal signals ------------------------------------------------------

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

// --- Writing, and where the target leads, walked name by name ---------------------------------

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

// Where a target name leads: the directory that holds the final name (a descriptor of its
// own), that name, and what lstat finds there, if anything.
struct TargetPlace {
    int directory = -1;
    std::string name;
    bool exists = false;
    struct stat status {};
};

// Whether the kernel's rule for links in shared folders (fs.protected_symlinks) lets the link
// whose status is given be followed from the directory whose status is given: anywhere but in a
// sticky folder every user may write, and there only a link of the follower's own or of the
// folder's owner. Applied whatever the system's setting, as the shell's > meets it where the
// rule is on.
bool mayFollow(const struct stat& link, const struct stat& directory) {
    if ((directory.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
    return link.st_uid == geteuid() || link.st_uid == directory.st_uid;
}

// Splits a path into its names, in order; a path ending in '/' ends in "." (a directory).
void prependNames(const std::string& path, std::vector<std::string>& pending) {
    std::vector<std::string> names;
    std::string::size_type start = 0;
    while (start <= path.size()) {
        const std::string::size_type slash = std::min(path.find('/', start), path.size());
        if (slash > start) names.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    if (!path.empty() && path.back() == '/') names.push_back(".");
    pending.insert(pending.begin(), names.begin(), names.end());
}

// Walks target one name at a time from descriptors, never by a path the kernel resolves, so
// each name is looked at once (one lstat) and what is acted on is what was looked at. A link is
// followed, dangling or not, where mayFollow allows; a relative one from the directory that
// holds it. False with why when the walk cannot reach the final name's directory.
bool findTarget(const std::string& target, TargetPlace& place, std::string& why) {
    int directory = ::open(target[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat directoryStatus {};
    auto failWith = [&](const std::string& cause) {
        if (directory >= 0) close(directory);
        why = cause;
        return false;
    };
    if (directory < 0 || fstat(directory, &directoryStatus) != 0) return failWith(errorText(errno));
    std::vector<std::string> pending;
    prependNames(target, pending);
    int links = 0;
    while (!pending.empty()) {
        const std::string name = pending.front();
        pending.erase(pending.begin());
        const bool last = pending.empty();
        if (name == "." && !last) continue;
        if (last && (name == "." || name == "..")) return failWith("names a directory, not a file");
        const int entry = openat(directory, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (entry < 0) {
            if (!last || errno != ENOENT) return failWith(errorText(errno));
            place = TargetPlace{directory, name, false, {}};
            return true;
        }
        struct stat status {};
        if (fstat(entry, &status) != 0) {
            const int failure = errno;
            close(entry);
            return failWith(errorText(failure));
        }
        if (S_ISLNK(status.st_mode)) {
            const bool allowed = mayFollow(status, directoryStatus);
            char text[PATH_MAX];
            const ssize_t length = allowed && ++links <= 40 ? readlinkat(entry, "", text, sizeof text) : -1;
            const int failure = length < 0 ? errno : length == 0 ? ENOENT : ENAMETOOLONG;
            close(entry);
            if (!allowed) {
                return failWith("leads through a symbolic link another user made in a sticky folder every user "
                                "may write; not followed");
            }
            if (links > 40) return failWith(errorText(ELOOP));
            if (length <= 0 || length == static_cast<ssize_t>(sizeof text)) return failWith(errorText(failure));
            const std::string link(text, static_cast<std::size_t>(length));
            prependNames(link, pending);
            if (link[0] == '/') {
                close(directory);
                directory = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (directory < 0 || fstat(directory, &directoryStatus) != 0) return failWith(errorText(errno));
            }
            continue;
        }
        if (last) {
            close(entry);
            place = TargetPlace{directory, name, true, status};
            return true;
        }
        if (!S_ISDIR(status.st_mode)) {
            close(entry);
            return failWith(errorText(ENOTDIR));
        }
        close(directory);
        directory = entry;
        directoryStatus = status;
    }
    return failWith("names a directory, not a file");  // the target was "/" or only dots
}

// --- The temporary file -----------------------------------------------------------------------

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

// --- OutputFile -------------------------------------------------------------------------------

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
    TargetPlace place;
    std::string why;
    if (!findTarget(target, place, why)) return refuse(why);
    const int directoryDescriptor = place.directory;
    auto refuseInDirectory = [&](const std::string& cause) {
        close(directoryDescriptor);
        return refuse(cause);
    };
    const struct stat& existing = place.status;
    if (place.exists && !S_ISREG(existing.st_mode)) {
        if (!S_ISCHR(existing.st_mode) && !S_ISFIFO(existing.st_mode)) {
            return refuseInDirectory(refusalOf(existing.st_mode));
        }
        // Never O_CREAT: if the stream went meanwhile, nothing is made in its place.
        const int stream = openat(directoryDescriptor, place.name.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
        if (stream < 0) return refuseInDirectory(errorText(errno));
        struct stat opened {};
        if (fstat(stream, &opened) != 0 || opened.st_dev != existing.st_dev || opened.st_ino != existing.st_ino) {
            close(stream);
            return refuseInDirectory("changed while it was being opened");
        }
        if (!streamTakesWrites(stream, failure)) {
            close(stream);
            return refuseInDirectory(errorText(failure));
        }
        close(directoryDescriptor);
        toStream_ = true;
        ownsStream_ = true;
        descriptor_ = stream;
        target_ = target;
        return true;
    }

    const std::string& name = place.name;
    if (place.exists) {
        // Written, not merely replaced: a file the shell's > could not open is not taken over.
        if (faccessat(directoryDescriptor, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
            return refuseInDirectory(errorText(errno));
        }
        mode_ = static_cast<unsigned>(existing.st_mode & 07777);
        owner_ = static_cast<long>(existing.st_uid);
        group_ = static_cast<long>(existing.st_gid);
    } else {
        mode_ = static_cast<unsigned>(newFileMode());
        owner_ = group_ = -1;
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
