// The package tests' shared pieces: commands, scratch directories, the banded picture.
#include "tests/package/package_checks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <system_error>

#include "render/shading_ramp.h"

namespace tess_package_test {

namespace {

// The clear colour 0.7 is 178.5 of 255, which a conversion may round either way.
bool isBackground(const tess_test::Rgb& p) {
    auto grey = [](std::uint8_t v) { return v == 178 || v == 179; };
    return grey(p.r) && grey(p.g) && grey(p.b);
}

constexpr int kOutlineBelow = 40;
constexpr int kBandPixels = 100;  // far more than the smoothed outline's edge leaves of any grey

}  // namespace

CommandResult runCommand(const std::vector<std::string>& argv, const tess_test::ChildOptions& options,
                         std::chrono::milliseconds timeout) {
    CommandResult result;
    tess_test::ChildProcess child;
    if (!child.start(argv, options)) {
        result.output = child.error();
        return result;
    }
    const std::optional<int> code = child.waitForExit(timeout);
    result.output = child.output();
    if (!code) {
        result.output += "\n(still running when the wait ended)";
        return result;
    }
    result.exitCode = *code;
    return result;
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

ScratchDirectory::ScratchDirectory(const std::string& stem) {
    std::string pattern = "/tmp/" + stem + "-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) {
        path_ = pattern;
    }
}

ScratchDirectory::~ScratchDirectory() {
    if (!path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

std::map<std::string, std::string> desktopEntryKeys(const std::string& text) {
    std::map<std::string, std::string> keys;
    std::istringstream lines(text);
    std::string line;
    bool inMainGroup = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.front() == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inMainGroup || line.empty() || line.front() == '#' || equals == std::string::npos) {
            continue;
        }
        std::string value;
        const std::string raw = line.substr(equals + 1);
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '\\' || i + 1 == raw.size()) {
                value += raw[i];
                continue;
            }
            const char escaped = raw[++i];
            value += escaped == 's' ? ' ' : escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped == 'r' ? '\r' : escaped;
        }
        keys[line.substr(0, equals)] = value;
    }
    return keys;
}

std::vector<std::string> execArguments(const std::string& exec) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size()) {
                current += exec[++i];
            } else {
                current += c;
            }
        } else if (c == ' ') {
            if (inArgument) {
                arguments.push_back(current);
                current.clear();
                inArgument = false;
            }
        } else if (c == '"') {
            quoted = true;
            inArgument = true;
        } else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
            current += exec[++i];
            inArgument = true;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (quoted) {
        return {};
    }
    if (inArgument) {
        arguments.push_back(current);
    }
    return arguments;
}

std::set<int> visibleBandLevels(const std::string& rampPath) {
    std::set<int> levels;
    std::FILE* file = std::fopen(rampPath.c_str(), "r");
    if (file == nullptr) {
        return levels;
    }
    const ShadingRamp ramp = readShadingRamp(file);
    std::fclose(file);
    for (int i = 0; i <= 14; ++i) {
        const double v = static_cast<double>(ramp.texels[i].r);
        const int level = static_cast<int>(std::lround(255.0 * (v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v)));
        if (level >= kOutlineBelow && std::abs(level - 178) > 2) {
            levels.insert(level);
        }
    }
    return levels;
}

bool showsBands(const tess_test::Screenshot& shot, const std::set<int>& levels) {
    if (shot.width < 8 || shot.height < 8) {
        return false;
    }
    const int right = shot.width - 1;
    const int bottom = shot.height - 1;
    if (!isBackground(shot.at(0, 0)) || !isBackground(shot.at(right, 0)) || !isBackground(shot.at(0, bottom)) ||
        !isBackground(shot.at(right, bottom))) {
        return false;
    }
    std::map<int, int> pixelsOfLevel;
    for (const tess_test::Rgb& p : shot.pixels) {
        if (p.r != p.g || p.g != p.b) {
            continue;
        }
        for (int level : levels) {
            pixelsOfLevel[level] += std::abs(p.r - level) <= 1 ? 1 : 0;
        }
    }
    int bands = 0;
    for (const auto& [level, count] : pixelsOfLevel) {
        bands += count >= kBandPixels ? 1 : 0;
    }
    return bands >= 2;
}

}  // namespace tess_package_test
