// The package tests' shared pieces: menu entries, the banded picture.
#include "tests/package/package_checks.h"

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>

#include "tests/support/demo_picture.h"

namespace tess_package_test {

// Runs external validators and parsers as child processes and turns their exit codes and printed
// text into gtest results or plain values, with hand-written parsers for PNG headers, menu entries
// and Markdown. Three changelog readers reduce their formats to the same ChangelogRelease list,
// with whitespace folded to single spaces so that lists from different sources compare equal by
// ==. The menu entry's text passes through two stages in order: desktopEntryKeys undoes the string
// escapes, then execArguments undoes the quoting of an Exec value. The helpers keep no state
// between calls, and each XML query starts its own xmllint run.
std::string wordsOf(const std::string& text) {
    std::istringstream words(text);
    std::string joined;
    for (std::string word; words >> word;) joined += (joined.empty() ? "" : " ") + word;
    return joined;
}

std::pair<int, int> pngSize(const std::string& bytes) {
    // The signature, then the IHDR chunk: its length, its type, the width and the height.
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0) {
        return {0, 0};
    }
    const auto bigEndian = [&](std::size_t at) {
        int value = 0;
        // Without the cast, a byte of 0x80 or more would be sign-extended where char is signed,
        // and its high bits would overwrite those already gathered. Bytes 00 00 01 80 give 1 * 256
        // + 128 = 384.
        for (std::size_t i = at; i < at + 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
        return value;
    };
    return {bigEndian(16), bigEndian(20)};
}

testing::AssertionResult menuEntryValidates(const std::string& validator, const std::string& entryPath) {
    const tess_test::ChildRun validation = tess_test::runToEnd({validator, entryPath});
    if (validation.exitCode != 0) {
        return testing::AssertionFailure() << "desktop-file-validate ended with " << validation.exitCode << ":\n"
                                           << validation.output;
    }
    // Exit code 0 is not enough: the word "error" in the output fails the entry too, while output
    // with other remarks passes.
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
            // Each heading sets the flag afresh, so keys of later groups such as an action's do
            // not replace the main group's keys of the same name.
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
            // A backslash at the very end has nothing to escape and is kept as it is.
            if (raw[i] != '\\' || i + 1 == raw.size()) {
                value += raw[i];
                continue;
            }
            const char escaped = raw[++i];
            value += escaped == 's' ? ' ' : escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped == 'r' ? '\r' : escaped;
        }
        // A key that occurs twice in the group keeps its last value.
        keys[line.substr(0, equals)] = value;
    }
    return keys;
}

std::vector<std::string> execArguments(const std::string& exec) {
    std::vector<std::string> arguments;
    std::string current;
    // Kept apart from current being empty, so that "" counts as an argument with no characters
    // while a run of spaces adds none.
    bool inArgument = false;
    bool quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '"') {
                // A closing quote does not end the argument, only a space or the end of the text
                // does: a"b c"d is the single argument ab cd.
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
            // Only the doubled percent sign is folded here. A field code such as %f falls to the
            // last branch and stays in the argument as written.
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
    // Because quotes inside a value are printed escaped, the next plain quote always ends it. For
    // a="x" b="y" the first pass takes x and resumes after its closing quote, the second takes y.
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
    // Any output counts as a complaint, even with exit code 0. The caller then gets wellFormed
    // false, the problem text, and the other fields empty.
    if (check.exitCode != 0 || !check.output.empty()) {
        settings.problem = "xmllint --noout ended with " + std::to_string(check.exitCode) + ":\n" + check.output;
        return settings;
    }
    settings.wellFormed = true;
    const auto text = [&](const char* xpath) { return xpathString(xmllint, path, xpath); };
    settings.name = text("string(/screensaver/@name)");
    settings.label = text("string(/screensaver/@_label)");
    const auto attributes = [&](const char* xpath) { return xpathAttributes(xmllint, path, xpath); };
    settings.commandArguments = attributes("/screensaver/command/@arg");
    // The command's arguments are already in commandArguments, and a number's argument still holds
    // its placeholder, so both are left out here. The union comes back in document order, not with
    // every arg-set first.
    settings.settingArguments = attributes(
        "/screensaver/*[not(self::command) and not(self::number)]/@arg-set | "
        "/screensaver/*[not(self::command) and not(self::number)]/@arg");
    // A number's argument is a command line of its own, its value in place of the %: the
    // default stands in for whatever the slider is set to.
    const std::vector<std::string> numberArguments = attributes("/screensaver/number/@arg");
    // The two lists are matched by index, which pairs an argument with its own default only as
    // long as every number element carries both attributes.
    const std::vector<std::string> numberDefaults = attributes("/screensaver/number/@default");
    for (std::size_t i = 0; i < numberArguments.size(); ++i) {
        std::string words = numberArguments[i];
        const std::size_t at = words.find('%');
        // Only the first % is replaced: "-count %" with default 30 becomes "-count 30", which the
        // loop below adds as the two arguments -count and 30.
        if (at != std::string::npos && i < numberDefaults.size()) words.replace(at, 1, numberDefaults[i]);
        for (std::size_t start = 0; start < words.size();) {
            // After the last word find returns npos, which min cuts back to the text's length. In
            // "-count 30" the words span 0 to 6 and 7 to 9, then start becomes 10 and the loop
            // ends. Repeated spaces give end == start and add nothing.
            const std::size_t end = std::min(words.find(' ', start), words.size());
            if (end > start) settings.settingArguments.push_back(words.substr(start, end - start));
            start = end + 1;
        }
    }
    return settings;
}

std::vector<std::string> xpathAttributes(const std::string& xmllint, const std::string& path, const std::string& xpath) {
    // An XPath that picks nothing makes xmllint say so and fail, not print.
    const tess_test::ChildRun picked = tess_test::runToEnd({xmllint, "--xpath", xpath, path});
    // A failed run and an XPath that matches nothing both come back as an empty list, so callers
    // cannot tell them apart.
    return picked.exitCode == 0 ? attributeValues(picked.output) : std::vector<std::string>{};
}

std::string xpathString(const std::string& xmllint, const std::string& path, const std::string& xpath) {
    // A string result comes with a newline after it.
    std::string value = tess_test::runToEnd({xmllint, "--xpath", xpath, path}).output;
    // Just one newline is removed, so line ends that belong to the value survive.
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

testing::AssertionResult metainfoValidates(const std::string& appstreamcli, const std::string& path) {
    const tess_test::ChildRun validation = tess_test::runToEnd({appstreamcli, "validate", "--no-net", path});
    if (validation.exitCode != 0) {
        return testing::AssertionFailure() << "appstreamcli validate ended with " << validation.exitCode << ":\n"
                                           << validation.output;
    }
    // Its findings are lines "E: ...", "W: ...", "I: ...", "P: ..." (error to pedantic).
    std::istringstream lines(validation.output);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t start = line.find_first_not_of(' ');
        // The mark counts only at the start of a line, after its indent. Lines marked "I: " or "P:
        // " do not fail the file.
        if (start != std::string::npos && (line.compare(start, 3, "E: ") == 0 || line.compare(start, 3, "W: ") == 0)) {
            return testing::AssertionFailure() << "appstreamcli validate finds:\n" << validation.output;
        }
    }
    return testing::AssertionSuccess();
}

// gtest finds this operator through the type's namespace and uses it to print releases when a
// comparison fails.
std::ostream& operator<<(std::ostream& out, const ChangelogRelease& release) {
    return out << release.version << " of " << release.date << ": \"" << release.changes << "\"";
}

namespace {

// Gives the UTC date as YYYY-MM-DD for seconds from 0 on. Second 0 runs through as era 4, dayOfEra
// 135080, yearOfEra 369, dayOfYear 306 and shiftedMonth 10, hence day 1, month 1 and year 369 +
// 1600 + 1 = 1970.
std::string civilDate(long long secondsSinceEpoch) {
    // Days to a date of the Gregorian calendar, by its 400-year cycle counted from March.
    const long long days = secondsSinceEpoch / 86400 + 719468;
    const long long era = days / 146097;
    const long long dayOfEra = days - era * 146097;
    // The corrections take out the leap days before dividing by 365. The last term matters only on
    // the era's final day, 146096, where the quotient would otherwise reach 400 instead of 399.
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Counted from March, month lengths repeat every five months with 153 days (31 + 30 + 31 + 30
    // + 31), so this division finds the month without a table, and the leap day falls at the
    // year's end.
    const long long shiftedMonth = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const long long month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    // January and February close a year that began in March, so they belong to the next calendar
    // year; the comparison adds 1 for them.
    const long long year = yearOfEra + era * 400 + (month <= 2);
    std::ostringstream text;
    text << std::setfill('0') << std::setw(4) << year << '-' << std::setw(2) << month << '-' << std::setw(2) << day;
    return text.str();
}

}  // namespace

std::vector<ChangelogRelease> markdownReleases(const std::string& path) {
    std::vector<ChangelogRelease> releases;
    std::istringstream lines(readFile(path));
    std::string text;
    // Stores the gathered text in the newest release, so it must run before the next one is pushed
    // and once more after the loop, or the last section would lose its changes. Text ahead of the
    // first heading is dropped.
    const auto finish = [&] {
        if (!releases.empty()) releases.back().changes = wordsOf(text);
        text.clear();
    };
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("## ", 0) == 0) {
            finish();
            const std::size_t dash = line.find(" - ");
            // In "## 1.2 - DATE" the dash is found at 6, giving a version of 3 characters from 3
            // and the date from 9. With no dash, npos - 3 is still a huge count, so the version
            // takes the rest of the line.
            releases.push_back({line.substr(3, dash - 3), dash == std::string::npos ? "" : line.substr(dash + 3), ""});
        } else if (!releases.empty()) {
            // An item's "- " and its continuation's indent are form, not words.
            text += " " + (line.rfind("- ", 0) == 0 ? line.substr(2) : line);
        }
    }
    finish();
    return releases;
}

std::vector<ChangelogRelease> debianReleases(const std::string& parser, const std::string& path) {
    // One paragraph per entry; Changes holds its heading line, then the entry's lines, each
    // continuation line starting with a space and an empty line written " .".
    const tess_test::ChildRun parsed = tess_test::runToEnd({parser, "-l", path, "--all", "--format", "rfc822"});
    std::vector<ChangelogRelease> releases;
    // A parser that fails yields no releases, just as a changelog without entries does.
    if (parsed.exitCode != 0) return releases;
    std::istringstream lines(parsed.output);
    std::string field;
    std::string changes;
    const auto finishChanges = [&] {
        if (!releases.empty() && !changes.empty()) {
            // The entry's heading line, then "*" before each item.
            std::string words = wordsOf(changes);
            // On one line the entry reads like "name (1.2) unstable; urgency=medium * Fix a. * Fix
            // b." Cutting after the word that holds urgency= and dropping the lone marks leaves
            // "Fix a. Fix b."
            const std::size_t headingEnd = words.find("urgency=");
            words = headingEnd == std::string::npos ? words : words.substr(words.find(' ', headingEnd) + 1);
            std::string items;
            std::istringstream each(words);
            for (std::string word; each >> word;) {
                if (word != "*" && word != ".") items += (items.empty() ? "" : " ") + word;
            }
            releases.back().changes = items;
        }
        changes.clear();
    };
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Version: ", 0) == 0) {
            // The previous entry's changes must be stored while it is still the last release; the
            // Timestamp and Changes that follow then belong to the one pushed here.
            finishChanges();
            releases.push_back({line.substr(9), "", ""});
            field = "Version";
        } else if (line.rfind("Timestamp: ", 0) == 0 && !releases.empty()) {
            // The date is the UTC day of the timestamp, which can differ by one from the day
            // written in the entry with its own time offset. stoll throws if the field does not
            // start with a number.
            releases.back().date = civilDate(std::stoll(line.substr(11)));
            field = "Timestamp";
        } else if (line.rfind("Changes:", 0) == 0) {
            field = "Changes";
            changes = line.substr(8);
        } else if (!line.empty() && line.front() == ' ' && field == "Changes") {
            changes += " " + line;
        } else if (!line.empty() && line.front() != ' ') {
            // Remembering any other field's name keeps its continuation lines out of the changes.
            field = line.substr(0, line.find(':'));
        }
    }
    finishChanges();
    return releases;
}

std::vector<ChangelogRelease> metainfoReleases(const std::string& xmllint, const std::string& path) {
    const std::vector<std::string> versions = xpathAttributes(xmllint, path, "/component/releases/release/@version");
    const std::vector<std::string> dates = xpathAttributes(xmllint, path, "/component/releases/release/@date");
    std::vector<ChangelogRelease> releases;
    for (std::size_t i = 0; i < versions.size(); ++i) {
        // XPath counts positions from 1, so versions[0] goes with release[1]. normalize-space
        // reads the description's text without its tags, so items stay separate words only if
        // whitespace stands between their elements.
        const std::string release = "/component/releases/release[" + std::to_string(i + 1) + "]";
        releases.push_back({versions[i], i < dates.size() ? dates[i] : "",
                            xpathString(xmllint, path, "normalize-space(" + release + "/description)")});
    }
    return releases;
}

}  // namespace tess_package_test
