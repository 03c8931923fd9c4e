// Reading a cgroup v2 CPU quota with plain stdio. Every file is read once per call: the
// field threads count processors once, when they start.
#include "field/cpu_quota.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The first line of a file, without its newline; empty when it cannot be read.
std::string firstLine(const std::string& path) {
    std::string line;
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return line;
    for (int ch = std::fgetc(file); ch != EOF && ch != '\n'; ch = std::fgetc(file)) line += static_cast<char>(ch);
    std::fclose(file);
    return line;
}

// A mount table field with its octal escapes (\040 for a space) undone.
std::string unescaped(const std::string& field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                text += static_cast<char>(std::strtol(digits.c_str(), nullptr, 8));
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

// The cgroup v2 hierarchy's mount point and the root of the hierarchy mounted there.
bool findUnifiedMount(const char* mountinfoPath, std::string& mountPoint, std::string& mountRoot) {
    std::FILE* file = std::fopen(mountinfoPath, "r");
    if (file == nullptr) return false;
    bool found = false;
    char line[4096];
    while (!found && std::fgets(line, sizeof line, file) != nullptr) {
        // id parent major:minor root mount-point options [optional fields] - type source ...
        const char* separator = std::strstr(line, " - ");
        if (separator == nullptr || std::strncmp(separator + 3, "cgroup2 ", 8) != 0) continue;
        char root[2048];
        char point[2048];
        if (std::sscanf(line, "%*s %*s %*s %2047s %2047s", root, point) != 2) continue;
        mountRoot = unescaped(root);
        mountPoint = unescaped(point);
        found = true;
    }
    std::fclose(file);
    return found;
}

// This process's cgroup in the v2 hierarchy: the path after "0::".
bool unifiedCgroup(const char* cgroupPath, std::string& cgroup) {
    std::FILE* file = std::fopen(cgroupPath, "r");
    if (file == nullptr) return false;
    bool found = false;
    char line[4096];
    while (!found && std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, "0::", 3) != 0) continue;
        cgroup = line + 3;
        while (!cgroup.empty() && (cgroup.back() == '\n' || cgroup.back() == '\r')) cgroup.pop_back();
        found = true;
    }
    std::fclose(file);
    return found;
}

}  // namespace

int processorsInCpuMax(const char* text) {
    errno = 0;
    char* end = nullptr;
    const long long quota = std::strtoll(text, &end, 10);
    if (end == text || errno != 0 || quota <= 0 || *end != ' ') return 0;  // "max", or not a number
    const char* periodText = end + 1;
    const long long period = std::strtoll(periodText, &end, 10);
    if (end == periodText || errno != 0 || period <= 0) return 0;
    const long long processors = quota / period + (quota % period != 0 ? 1 : 0);
    return processors > 1 << 20 ? 1 << 20 : static_cast<int>(processors);
}

int cgroupQuotaProcessors(const char* mountinfoPath, const char* cgroupPath) {
    std::string mountPoint;
    std::string mountRoot;
    std::string cgroup;
    if (!findUnifiedMount(mountinfoPath, mountPoint, mountRoot) || !unifiedCgroup(cgroupPath, cgroup)) return 0;
    // Inside a cgroup namespace the path is already relative to the mounted root.
    if (mountRoot != "/" && cgroup.compare(0, mountRoot.size(), mountRoot) == 0) cgroup.erase(0, mountRoot.size());
    if (cgroup.empty() || cgroup[0] != '/' || cgroup.find("/..") != std::string::npos) return 0;

    int tightest = 0;
    // From the process's own cgroup up to the hierarchy's root, which has no cpu.max.
    for (std::string path = cgroup; path.size() > 1; path.erase(path.rfind('/'))) {
        const int processors = processorsInCpuMax(firstLine(mountPoint + path + "/cpu.max").c_str());
        if (processors > 0 && (tightest == 0 || processors < tightest)) tightest = processors;
    }
    return tightest;
}
