// The forms Windows starts a screensaver with, read on any system: a table of command lines,
// the program file's name and what each must come to.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/options.h"

namespace {

// Runs parseScreensaverArguments over a table of command lines and checks whether it takes each
// one and what it leaves in the CommandLine. The helpers form, badForm and notAForm build the
// rows, one helper for each outcome: taken and run, taken but refused, or declined. The single
// parameterized test leaves early for the last two, so the checks on target, handle and drawing
// options apply to accepted forms alone. A separate test covers isScreensaverFileName, whose kind
// of answer the table supplies as a plain flag.
struct ScreensaverCase {
    const char* name;
    std::vector<const char*> arguments;  // after the program's name
    bool screensaverFile;                // started from a .scr
    bool isForm;                         // parseScreensaverArguments takes it
    CommandAction action = CommandAction::kRun;
    WindowTarget target = WindowTarget::kWindow;
    std::uint64_t windowId = 0;
    const char* errorWords = "";  // for a refusal
};

// GoogleTest prints a parameter through this operator, so a failing case shows its name instead of
// a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& out, const ScreensaverCase& c) { return out << c.name; }

using T = WindowTarget;

ScreensaverCase form(const char* name, std::vector<const char*> arguments, T target, std::uint64_t windowId = 0,
                     bool screensaverFile = true) {
    // Values are matched to fields by position, so a field added or moved in ScreensaverCase
    // shifts them here and in the other two helpers.
    return {name, std::move(arguments), screensaverFile, true, CommandAction::kRun, target, windowId};
}

ScreensaverCase badForm(const char* name, std::vector<const char*> arguments, const char* errorWords) {
    return {name, std::move(arguments), true, true, CommandAction::kRefuse, T::kWindow, 0, errorWords};
}

// Left to the ordinary options.
ScreensaverCase notAForm(const char* name, std::vector<const char*> arguments, bool screensaverFile = true) {
    // The remaining fields keep their defaults, which the test does not read for a declined line.
    return {name, std::move(arguments), screensaverFile, false};
}

// The name becomes part of the test's own name, so it must be unique within its suite and hold no
// spaces or punctuation.
std::string caseName(const testing::TestParamInfo<ScreensaverCase>& param) { return param.param.name; }

class ScreensaverArguments : public testing::TestWithParam<ScreensaverCase> {};

TEST_P(ScreensaverArguments, AreReadAsWindowsMeansThem) {
    const ScreensaverCase& c = GetParam();
    // The program name stays the same for every row; a start from the .exe differs only in the
    // flag passed below. With no arguments the parser gets a count of 1.
    std::vector<const char*> argv = {"tessaloon.scr"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());

    CommandLine commandLine;
    // A marker that a declined line must leave in place, while an accepted form must clear it to
    // an empty string.
    commandLine.error = "untouched";
    const bool taken =
        parseScreensaverArguments(static_cast<int>(argv.size()), argv.data(), c.screensaverFile, commandLine);
    // Fatal on a mismatch, since the checks below make sense only when the answer is the expected
    // one.
    ASSERT_EQ(c.isForm, taken);
    if (!taken) {
        EXPECT_EQ("untouched", commandLine.error);
        return;
    }
    ASSERT_EQ(c.action, commandLine.action) << commandLine.error;
    if (c.action == CommandAction::kRefuse) {
        // A substring search, so a row may give just the part of the message that matters to it.
        EXPECT_NE(std::string::npos, commandLine.error.find(c.errorWords)) << commandLine.error;
        EXPECT_EQ(std::string::npos, commandLine.error.find('\n'));
        return;
    }
    EXPECT_EQ("", commandLine.error);
    EXPECT_EQ(c.target, commandLine.options.target);
    EXPECT_EQ(c.windowId, commandLine.options.windowId);
    EXPECT_EQ(0, commandLine.options.frameLimit);
    EXPECT_FALSE(commandLine.options.reportFrameRate);
    // The screensaver and its preview draw with shaders; the settings box draws nothing.
    const bool drawsForTheScreensaver = c.target == T::kScreensaver || c.target == T::kExistingWindow;
    EXPECT_EQ(drawsForTheScreensaver ? RendererKind::kShaders : RendererKind::kFixedFunction,
              commandLine.options.renderer);
    // The screensaver and its preview keep the animation's own pace; the settings draw nothing.
    EXPECT_EQ(c.target != T::kScreensaverSettings, commandLine.options.realtime);
    EXPECT_EQ(0, commandLine.options.maxFps);
}

// The preview rows reach 4294967295, the largest 32-bit value, and BadForms refuses the next
// number up. A handle is optional after /c, where leaving it out gives windowId 0, but /p cannot
// do without one.
INSTANTIATE_TEST_SUITE_P(
    Forms, ScreensaverArguments,
    testing::Values(form("Saver", {"/s"}, T::kScreensaver), form("SaverUpperCase", {"/S"}, T::kScreensaver),
                    form("SaverDash", {"-s"}, T::kScreensaver),
                    form("SaverFromTheExe", {"/s"}, T::kScreensaver, 0, false),
                    form("Preview", {"/p", "1234"}, T::kExistingWindow, 1234),
                    form("PreviewUpperCase", {"/P", "66"}, T::kExistingWindow, 66),
                    form("PreviewColon", {"/p:4294967295"}, T::kExistingWindow, 4294967295u),
                    form("PreviewDash", {"-p", "7"}, T::kExistingWindow, 7),
                    form("Settings", {"/c"}, T::kScreensaverSettings),
                    form("SettingsUpperCase", {"/C"}, T::kScreensaverSettings),
                    form("SettingsOwned", {"/c:5678"}, T::kScreensaverSettings, 5678),
                    form("SettingsOwnedApart", {"/c", "5678"}, T::kScreensaverSettings, 5678),
                    form("BareStartOfTheScr", {}, T::kScreensaverSettings)),
    caseName);

// Each of these is recognised as a form and then refused, so a mistyped handle ends in an error
// and never falls through to the ordinary options.
INSTANTIATE_TEST_SUITE_P(
    BadForms, ScreensaverArguments,
    testing::Values(badForm("PreviewWithoutHandle", {"/p"}, "/p needs the preview window's handle"),
                    badForm("PreviewEmptyHandle", {"/p:"}, "/p needs the preview window's handle"),
                    badForm("PreviewZero", {"/p", "0"}, "bad window handle '0' for /p"),
                    badForm("PreviewNotANumber", {"/p", "abc"}, "bad window handle 'abc' for /p"),
                    badForm("PreviewHexadecimal", {"/p", "0x10"}, "bad window handle '0x10' for /p"),
                    badForm("PreviewNegative", {"/p", "-5"}, "bad window handle '-5' for /p"),
                    badForm("PreviewTooLarge", {"/p", "4294967296"}, "bad window handle '4294967296'"),
                    badForm("SettingsBadOwner", {"/c:12x"}, "bad window handle '12x' for /c"),
                    badForm("SaverWithMore", {"/s", "1"}, "unexpected argument '1' after /s"),
                    badForm("PreviewWithMore", {"/p", "1", "2"}, "unexpected argument '2' after /p"),
                    badForm("SettingsWithMore", {"/c:1", "x"}, "unexpected argument 'x' after /c")),
    caseName);

// A form counts only as the first argument, which is why "--fps /s" is declined. A colon does not
// suit every letter either: "/c:1" is a form, "/s:1" is not.
INSTANTIATE_TEST_SUITE_P(
    NotForms, ScreensaverArguments,
    testing::Values(notAForm("BareStartOfTheExe", {}, false), notAForm("LongOption", {"--fullscreen"}),
                    notAForm("OtherLetter", {"/a"}), notAForm("LongerWord", {"/save"}),
                    notAForm("SaverWithColon", {"/s:1"}), notAForm("SlashAlone", {"/"}),
                    notAForm("Word", {"s"}), notAForm("FormSecond", {"--fps", "/s"})),
    caseName);

TEST(ScreensaverFileName, IsTheScrExtensionInAnyCase) {
    for (const char* path : {"tessaloon.scr", "C:\\Windows\\TESSALOON.SCR", "x.Scr", ".scr"})
        EXPECT_TRUE(isScreensaverFileName(path)) << path;
    // Only the last extension counts, so "tessaloon.scr.exe" fails, and the dot is required, so
    // "scr" and "tessaloonscr" fail too.
    for (const char* path : {"tessaloon.exe", "tessaloon.scr.exe", "scr", "tessaloonscr", "", "a.scrx"})
        EXPECT_FALSE(isScreensaverFileName(path)) << path;
}

}  // namespace
