// Where a tool's result goes: a file written whole or not at all, or a stream written in place.
#pragma once

#include <cstddef>
#include <string>

// The target names, and what becomes of each (decided from one lstat of each name on the way,
// links included, so what is written is what was looked at):
//   "-"                      standard output;
//   a missing name           a new file, mode 0666 less the umask;
//   an existing regular file replaced whole: a reader sees the old file or the complete new
//                            one; its permission bits (and, where allowed, owner) are kept;
//                            a file we may not write is refused, as the shell's > refuses it;
//   a symbolic link          followed, dangling or not: the file it leads to is written and
//                            the link stays; but in a sticky folder every user may write
//                            (/tmp) only a link of the caller's own or of the folder's owner,
//                            as the kernel's protected_symlinks rule has it, whatever the
//                            system's setting: another user's link there is refused;
//   a character device, FIFO written in place (opened, never created or replaced);
//   anything else            refused: a directory (also any name ending in '/'), a block
//                            device, a socket.
// A file is built in a temporary beside the final file. Where the file system offers it
// (O_TMPFILE, with /proc to link it by) the temporary has no name until commit() links it in
// as .tessaloon-XXXXXXXX and renames that over the target, so nothing is left of it whatever
// ends the process, SIGKILL included. Elsewhere it is made under that name, which fits wherever
// the target's name does, and removed when the output is abandoned: on failure, on destruction
// or exit() before commit(), and on a signal that ends the process and can be caught (the
// signal then ends it as it would have). A file-size limit fails the write with an error
// instead of killing the tool.
// Bytes for a stream are held until commit(), so a stream too gets everything or nothing of a
// result whose making failed; open() refuses a stream that takes no bytes at all (closed, open
// for reading only, a full device), so that is known before the result is made.
// At most one OutputFile may be open at a time in a process.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // abandons an output not committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks the target and, for a file, makes its temporary. False with error set to one
    // line, "cannot write 'TARGET': WHY" (the name quoted as app/common/program_io.h quotes it; for
    // "-" "standard output"), when the target cannot be written.
    bool open(const std::string& target, std::string& error);

    // Appends bytes. A failure is kept for commit() to report; false once one has happened.
    bool write(const void* data, std::size_t size);

    // Puts the output in place: the file renamed over the target, or the stream's bytes sent.
    // False with error set to one line when that, or an earlier write, failed; the target is
    // then left as it was (a stream may have taken part of the bytes).
    bool commit(std::string& error);

    // Removes the temporary, if any, and forgets the output.
    void abandon();

    const std::string& target() const { return target_; }

private:
    bool fail(const std::string& why);

    std::string target_;
    std::string cause_;        // the first failure, if any
    int descriptor_ = -1;      // the temporary, or the stream
    bool toStream_ = false;    // bytes are held in streamBytes_ until commit
    bool ownsStream_ = false;  // a device or FIFO we opened, not standard output
    bool unnamed_ = false;     // the temporary is an O_TMPFILE one, named only at the commit
    std::string finalName_;    // the file's name in the temporary's directory
    std::string streamBytes_;
    unsigned mode_ = 0;        // permission bits the file gets
    long owner_ = -1;          // uid and gid to keep, -1 for a new file
    long group_ = -1;
};
