// The OpenGL version a context's GL_VERSION string names, for the context files (app/) and the
// renderers that check what the context current now offers.
#pragma once

#include <cstring>

// The major.minor a GL_VERSION string begins with ("4.5 (Compatibility Profile) Mesa 22.3.6",
// "3.3.0 NVIDIA ...", "OpenGL ES 3.0 ..."); false, the two untouched, for null or a string
// without a version.
inline bool parseGLVersion(const char* version, int& major, int& minor) {
    if (version == nullptr) return false;
    const char* at = version;
    while (*at != '\0' && (*at < '0' || *at > '9')) ++at;  // past "OpenGL ES " and the like
    int found[2] = {0, 0};
    for (int part = 0; part < 2; ++part) {
        if (*at < '0' || *at > '9') return false;
        while (*at >= '0' && *at <= '9') {
            found[part] = found[part] * 10 + (*at - '0');
            if (found[part] > 1000) return false;
            ++at;
        }
        if (part == 0) {
            if (*at != '.') return false;
            ++at;
        }
    }
    major = found[0];
    minor = found[1];
    return true;
}

// Whether a GL_VERSION string names at least major.minor; false for null or a string without
// a version.
inline bool glVersionAtLeast(const char* version, int major, int minor) {
    int foundMajor = 0;
    int foundMinor = 0;
    if (!parseGLVersion(version, foundMajor, foundMinor)) return false;
    return foundMajor > major || (foundMajor == major && foundMinor >= minor);
}

// Whether a space-separated list (GL_EXTENSIONS, a GLX extension string) names the word whole;
// false for a null list.
inline bool namesWord(const char* list, const char* word) {
    if (list == nullptr) return false;
    const std::size_t length = std::strlen(word);
    for (const char* at = std::strstr(list, word); at != nullptr; at = std::strstr(at + 1, word)) {
        const bool starts = at == list || at[-1] == ' ';
        const bool ends = at[length] == '\0' || at[length] == ' ';
        if (starts && ends) return true;
    }
    return false;
}
