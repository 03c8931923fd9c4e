// What the package tests share: reading a menu entry, and waiting for the demo's banded
// surface.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/demo_on_xvfb.h"
#include "tests/support/scratch_directory.h"

namespace tess_package_test {

// The program's AppStream id, which the menu entry's file name repeats.
constexpr const char* kAppId = "org.example.tessaloon";

using tess_test::readFile;

// The words of a text joined by single spaces.
std::string wordsOf(const std::string& text);

// A PNG file's width and height, from its header chunk; (0, 0) when the bytes are no PNG.
std::pair<int, int> pngSize(const std::string& bytes);

// Waits for a picture with at least two of levels as bands (see tess_test::showsBands); on
// failure the last picture read is written to failurePicture.
testing::AssertionResult bandsAppear(tess_test::DemoOnXvfb& demo, const std::set<int>& levels,
                                     const std::string& failurePicture);

// desktop-file-validate (the program at validator) on the menu entry at entryPath: it must end
// with 0 and name no error.
testing::AssertionResult menuEntryValidates(const std::string& validator, const std::string& entryPath);

// The keys of a menu entry's [Desktop Entry] group, their string escapes (\s \n \t \r \\)
// undone.
std::map<std::string, std::string> desktopEntryKeys(const std::string& text);

// The arguments of an Exec value (string escapes already undone) by the menu entry's quoting
// rules: double quotes, inside which a backslash escapes " ` $ and itself; %% stands for %.
// Empty when the quoting is broken.
std::vector<std::string> execArguments(const std::string& exec);

// What XScreenSaver reads from a hack's settings file, through xmllint (the program at
// xmllint): the root element's name and label, the arguments its command always has, and those
// each setting can add (arg-set, arg), as written.
struct HackSettings {
    bool wellFormed = false;
    std::string problem;  // xmllint's complaint when not
    std::string name;
    std::string label;
    std::vector<std::string> commandArguments;
    std::vector<std::string> settingArguments;
};
HackSettings readHackSettings(const std::string& xmllint, const std::string& path);

// The values of the attributes an XPath picks in the file at path, in document order (none
// when it picks nothing), and the string an XPath expression gives, through xmllint.
std::vector<std::string> xpathAttributes(const std::string& xmllint, const std::string& path, const std::string& xpath);
std::string xpathString(const std::string& xmllint, const std::string& path, const std::string& xpath);

// appstreamcli validate --no-net (the program at appstreamcli) on a metainfo file: it must end
// with 0 and name no error or warning.
testing::AssertionResult metainfoValidates(const std::string& appstreamcli, const std::string& path);

// A release as a changelog tells it: its version, its date (YYYY-MM-DD) and its changes, the
// words of every item joined by single spaces in their order.
struct ChangelogRelease {
    std::string version;
    std::string date;
    std::string changes;
    bool operator==(const ChangelogRelease& other) const {
        return version == other.version && date == other.date && changes == other.changes;
    }
};
std::ostream& operator<<(std::ostream& out, const ChangelogRelease& release);

// The releases of CHANGELOG.md (its "## VERSION - DATE" sections and their "- " items), of a
// Debian changelog file read by dpkg-parsechangelog (the program at parser), and of a
// metainfo file's <releases> read through xmllint; newest first, as each file lists them.
std::vector<ChangelogRelease> markdownReleases(const std::string& path);
std::vector<ChangelogRelease> debianReleases(const std::string& parser, const std::string& path);
std::vector<ChangelogRelease> metainfoReleases(const std::string& xmllint, const std::string& path);

}  // namespace tess_package_test
