// The standard streams and echoed values of every program (see program_io.h).
#include "app/common/program_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

bool keepStandardDescriptorsOpen() {
#ifndef _WIN32
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        // The lower ones are open by now, so the lowest free number is this one.
        const int opened = open("/dev/null", (descriptor == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (opened < 0) return false;
        if (opened != descriptor) {
            const bool moved = dup2(opened, descriptor) == descriptor;
            close(opened);
            if (!moved) return false;
        }
    }
#endif
    return true;
}

namespace {

int gFirstOutputFailure = 0;  // errno of the first flush of standard output that failed

}  // namespace

bool flushStandardOutput() {
    if (std::fflush(stdout) == 0) return true;
    if (gFirstOutputFailure == 0) gFirstOutputFailure = errno;
    return false;
}

bool finishStandardOutput(const char* program) {
    int failure = 0;
    if (std::fflush(stdout) != 0) {
        failure = gFirstOutputFailure != 0 ? gFirstOutputFailure : errno;
    } else if (gFirstOutputFailure != 0) {
        failure = gFirstOutputFailure;
    } else if (std::ferror(stdout)) {
        // An earlier flush failed and errno has moved on since: a write of nothing asks the
        // stream again (a closed or full one answers as before).
#ifndef _WIN32
        failure = ::write(STDOUT_FILENO, "", 0) < 0 ? errno : EIO;
#else
        failure = EIO;
#endif
    }
    if (failure == 0) return true;
    std::fprintf(stderr, "%s: cannot write standard output: %s\n", program, std::strerror(failure));
    return false;
}

namespace {

void appendEscape(std::string& text, unsigned char byte) {
    static const char kHex[] = "0123456789abcdef";
    switch (byte) {
    case '\n': text += "\\n"; return;
    case '\t': text += "\\t"; return;
    case '\r': text += "\\r"; return;
    default: break;
    }
    text += "\\x";
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The characters that are not shown but change how text around them is shown: Unicode's
// format characters (general category Cf: the bidirectional marks, embeddings, overrides and
// isolates, the zero-width ones, the byte-order mark, the soft hyphen, tags and the like), and
// the line and paragraph separators, which some displays break the line at. Each range is
// first to last, in order.
struct CodePointRange {
    char32_t first, last;
};
constexpr CodePointRange kUnshownCharacters[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},
    {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},
    {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool isUnshown(char32_t codePoint) {
    for (const CodePointRange& range : kUnshownCharacters) {
        if (codePoint < range.first) return false;
        if (codePoint <= range.last) return true;
    }
    return false;
}

// The code point of the well-formed sequence of length bytes at value[at].
char32_t decodeUtf8(const std::string& value, std::size_t at, std::size_t length) {
    static const unsigned char kLeadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
    char32_t codePoint = static_cast<unsigned char>(value[at]) & kLeadBits[length];
    for (std::size_t i = 1; i < length; ++i) {
        codePoint = (codePoint << 6) | (static_cast<unsigned char>(value[at + i]) & 0x3Fu);
    }
    return codePoint;
}

// \u202e for a character of the Basic Multilingual Plane, \u{e0001} beyond it.
void appendCodePointEscape(std::string& text, char32_t codePoint) {
    char escape[16];
    std::snprintf(escape, sizeof escape, codePoint <= 0xFFFF ? "\\u%04lx" : "\\u{%lx}",
                  static_cast<unsigned long>(codePoint));
    text += escape;
}

// The length of the well-formed UTF-8 sequence at value[at] (no overlong form, no surrogate,
// nothing past U+10FFFF), or 0 when it is not one.
std::size_t utf8Length(const std::string& value, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(value[at + i]); };
    const std::size_t left = value.size() - at;
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (left < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!isContinuation(byte(i))) return 0;
    }
    return length;
}

}  // namespace

std::string quotedValue(const std::string& value) {
    std::string text = "'";
    for (std::size_t at = 0; at < value.size();) {
        const unsigned char byte = static_cast<unsigned char>(value[at]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F) appendEscape(text, byte);
            else text += static_cast<char>(byte);
            ++at;
            continue;
        }
        const std::size_t length = utf8Length(value, at);
        // U+0080 to U+009F are the C1 controls (CSI among them), which terminals act on.
        const bool c1Control = length == 2 && byte == 0xC2 && static_cast<unsigned char>(value[at + 1]) < 0xA0;
        if (length == 0 || c1Control) {
            const std::size_t escaped = length == 0 ? 1 : length;
            for (std::size_t i = 0; i < escaped; ++i) appendEscape(text, static_cast<unsigned char>(value[at + i]));
            at += escaped;
        } else if (const char32_t codePoint = decodeUtf8(value, at, length); isUnshown(codePoint)) {
            appendCodePointEscape(text, codePoint);
            at += length;
        } else {
            text.append(value, at, length);
            at += length;
        }
    }
    text += "'";
    return text;
}
