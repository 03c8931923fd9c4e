// The package tests' shared pieces: menu entries, the banded picture.
#include "tests/package/package_checks.h"

#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/demo_picture.h"

namespace tess_package_test {

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

testing::AssertionResult menuEntryValidates(const std::string& validator, const std::string& entryPath) {
    const tess_test::ChildRun validation = tess_test::runToEnd({validator, entryPath});
    if (validation.exitCode != 0) {
        return testing::AssertionFailure() << "desktop-file-validate ended with " << validation.exitCode << ":\n"
                                           << validation.output;
    }
    if (validation.output.find("error") != std::string::npos) {
        return testing::AssertionFailure() << "desktop-file-validate names an error:\n" << validation.output;
    }
    return testing::AssertionSuccess();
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

testing::AssertionResult bandsAppear(tess_test::DemoOnXvfb& demo, const std::set<int>& levels,
                                     const std::string& failurePicture) {
    return demo.waitForPicture(
        [&levels](const tess_test::Screenshot& shot) { return tess_test::showsBands(shot, levels); },
        "two bands of the ramp's greys", failurePicture);
}

namespace {

// The values of the attributes an XPath picks, in document order: xmllint prints each as
// name="value" with the value's own quotes escaped.
std::vector<std::string> attributeValues(const std::string& printed) {
    std::vector<std::string> values;
    std::size_t at = 0;
    while ((at = printed.find("=\"", at)) != std::string::npos) {
        const std::size_t end = printed.find('"', at + 2);
        if (end == std::string::npos) break;
        values.push_back(printed.substr(at + 2, end - at - 2));
        at = end + 1;
    }
    return values;
}

}  // namespace

HackSettings readHackSettings(const std::string& xmllint, const std::string& path) {
    HackSettings settings;
    const tess_test::ChildRun check = tess_test::runToEnd({xmllint, "--noout", path});
    if (check.exitCode != 0 || !check.output.empty()) {
        settings.problem = "xmllint --noout ended with " + std::to_string(check.exitCode) + ":\n" + check.output;
        return settings;
    }
    settings.wellFormed = true;
    // A string result comes with a newline after it.
    const auto text = [&](const char* xpath) {
        std::string value = tess_test::runToEnd({xmllint, "--xpath", xpath, path}).output;
        if (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    };
    settings.name = text("string(/screensaver/@name)");
    settings.label = text("string(/screensaver/@_label)");
    // An XPath that picks nothing makes xmllint say so and fail, not print.
    const auto attributes = [&](const char* xpath) {
        const tess_test::ChildRun picked = tess_test::runToEnd({xmllint, "--xpath", xpath, path});
        return picked.exitCode == 0 ? attributeValues(picked.output) : std::vector<std::string>{};
    };
    settings.commandArguments = attributes("/screensaver/command/@arg");
    settings.settingArguments =
        attributes("/screensaver/*[not(self::command)]/@arg-set | /screensaver/*[not(self::command)]/@arg");
    return settings;
}

}  // namespace tess_package_test
