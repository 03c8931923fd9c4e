// The demo's command line read into its options, and the --fps report's counting and line,
// without a window: a table of command lines and what each must come to.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/frame_rate.h"
#include "app/options.h"

namespace {

// One row of the table behind the parser tests. The builders below fill it by position, so the
// order of the members matters: the first four must be given, and the rest have defaults that a
// row for an answer or a refusal leaves alone.
struct CommandLineCase {
    const char* name;
    // Pointers to string literals, which live as long as the program, so copies of a case stay
    // valid when the test framework stores and passes them on.
    std::vector<const char*> arguments;  // after the program's name
    // Handed to the parser as a plain argument, so a row can stand for any environment without the
    // test changing the real one.
    const char* screensaverWindow;       // XSCREENSAVER_WINDOW, nullptr when unset
    CommandAction action;
    // For a run: what it runs with.
    WindowTarget target = WindowTarget::kWindow;
    // 0 means no window was named. It can't be mistaken for a real answer, since `--window-id 0`
    // and `0x0` are among the refusals.
    std::uint64_t windowId = 0;
    // 0 means no limit was given; `--frames 0` is refused, so a run can't ask for it.
    int frameLimit = 0;
    bool reportFrameRate = false;
    // For a refusal: words the one line must hold (the argument it names, as written).
    std::vector<const char*> errorNames = {};
    // For a run: its pace and threads.
    bool realtime = false;
    // 0 means no cap, and lies outside the 1 to 1000 that `--max-fps` accepts.
    int maxFps = 0;
    // 0 means no count was given, and lies outside the 1 to 64 that `--threads` accepts.
    int fieldThreads = 0;
};

// GoogleTest prints a parameter through this when it describes a test or a failure; without it the
// case would come out as raw bytes. It has to sit in the namespace of the type to be found.
std::ostream& operator<<(std::ostream& out, const CommandLineCase& c) {
    return out << c.name;
}

// Builds a row for a line that must be accepted. The defaults describe the plain window with
// nothing asked for, so a row spells out only what its arguments change. The screensaver's window
// comes last here, though it is the third member of the struct, because few rows need it.
CommandLineCase run(const char* name, std::vector<const char*> arguments, WindowTarget target = WindowTarget::kWindow,
                    std::uint64_t windowId = 0, int frameLimit = 0, bool reportFrameRate = false,
                    const char* screensaverWindow = nullptr) {
    // The positional list stops at the frame-rate flag; the error words, pace and threads keep
    // their defaults until they are set below.
    CommandLineCase c{name, std::move(arguments), screensaverWindow, CommandAction::kRun, target, windowId, frameLimit,
                      reportFrameRate};
    // A hack, in another program's window or on the root, keeps the animation's own pace, at
    // the screensaver's frame rate.
    c.realtime = target == WindowTarget::kExistingWindow || target == WindowTarget::kRootWindow;
    // Pace and cap follow from the target the row expects, not from its arguments. A row expecting
    // kRootWindow gets realtime and kScreensaverFramesPerSecond; one expecting kFullscreen gets
    // false and 0. Rows whose arguments set the pace, cap or threads go through paced() instead.
    c.maxFps = c.realtime ? kScreensaverFramesPerSecond : 0;
    return c;
}

// Replaces the pace that run() worked out. Both values must be given again even when only one
// differs: RootWithACap passes true and 60, where run() had left true and the screensaver's rate.
// Leaving out the thread count puts it at 0.
CommandLineCase paced(CommandLineCase c, bool realtime, int maxFps, int fieldThreads = 0) {
    c.realtime = realtime;
    c.maxFps = maxFps;
    c.fieldThreads = fieldThreads;
    return c;
}

// Builds a row for a line that must be turned down. Each entry of errorNames is a piece of text
// the message has to contain; quotes inside an entry, as in "'--bogus'", require the message to
// quote the argument too.
CommandLineCase refusal(const char* name, std::vector<const char*> arguments, std::vector<const char*> errorNames,
                        const char* screensaverWindow = nullptr) {
    // Target, limits and pace stay at their defaults and mean nothing here, since the test
    // compares options only for a run.
    CommandLineCase c{name, std::move(arguments), screensaverWindow, CommandAction::kRefuse};
    c.errorNames = std::move(errorNames);
    return c;
}

// Builds a row for a line that asks for help or the version. Only the action and an empty error
// are checked for it, so it takes no expected options.
CommandLineCase answer(const char* name, std::vector<const char*> arguments, CommandAction action,
                       const char* screensaverWindow = nullptr) {
    return {name, std::move(arguments), screensaverWindow, action};
}

using T = WindowTarget;
// The largest value `--frames` takes. The row using it writes it out as 2147483647, and a refusal
// row tries 2147483648, one more, to hold the limit from both sides.
constexpr int kMaxInt = INT_MAX;

// Carries no state of its own; it only ties the parameter type to the one test body that the Runs,
// Answers and Refusals suites below share.
class CommandLineParsing : public testing::TestWithParam<CommandLineCase> {};

// Runs one row through the parser, then checks what its action makes meaningful: the options for a
// run, the message for a refusal, and no message for anything but a refusal. The renderer and
// window system are not compared here; they have tests of their own further down.
TEST_P(CommandLineParsing, ComesToWhatTheArgumentsAskFor) {
    const CommandLineCase& c = GetParam();
    // The parser expects the program's name first, as main() receives it. Unlike main()'s array,
    // this one has no null pointer after the last argument, so the count is what bounds the
    // reading.
    std::vector<const char*> argv = {"tessaloon"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());

    const CommandLine result = parseCommandLine(static_cast<int>(argv.size()), argv.data(), c.screensaverWindow);

    // Stops here on the wrong action, because the checks below would compare options or messages
    // that don't belong to it. The error is printed to show why an expected run was refused.
    ASSERT_EQ(result.action, c.action) << result.error;
    if (c.action == CommandAction::kRun) {
        EXPECT_EQ(result.options.target, c.target);
        EXPECT_EQ(result.options.windowId, c.windowId);
        EXPECT_EQ(result.options.frameLimit, c.frameLimit);
        EXPECT_EQ(result.options.reportFrameRate, c.reportFrameRate);
        EXPECT_EQ(result.options.realtime, c.realtime);
        EXPECT_EQ(result.options.maxFps, c.maxFps);
        EXPECT_EQ(result.options.fieldThreads, c.fieldThreads);
    }
    if (c.action == CommandAction::kRefuse) {
        // The message has to fit on one line, so a newline anywhere in it fails.
        EXPECT_EQ(result.error.find('\n'), std::string::npos) << result.error;
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix: the name may appear later in the message, but not open it.
        EXPECT_EQ(result.error.rfind("tessaloon", 0), std::string::npos) << "the caller adds the name: " << result.error;
        // The pieces are looked for separately, in no set order. `--frames 0` needs both "'0'" and
        // "--frames" somewhere in the message, which leaves its wording free to change.
        for (const char* named : c.errorNames) {
            EXPECT_NE(result.error.find(named), std::string::npos) << "'" << named << "' not in: " << result.error;
        }
    } else {
        // Runs, help and version must leave the error empty, so a caller can't find a stray
        // message beside a good result.
        EXPECT_TRUE(result.error.empty()) << result.error;
    }
}

// Accepted lines, mostly varied one rule at a time: one dash or two, a value after a space or an
// equals sign, and values at their limits. Decimal 41943047 is expected as 0x2800007, the same
// number. For the target, an explicit window id beats the environment's window, which in turn
// replaces the root only when `--root` is given. The last argument turns a row's name into the
// test's name, so names must be unique in a suite and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Runs, CommandLineParsing,
    testing::Values(
        run("NothingGivenIsTheDemoAsItAlwaysWas", {}),
        run("FramesAsTheNextArgument", {"--frames", "10"}, T::kWindow, 0, 10),
        run("FramesAfterAnEqualsSign", {"--frames=10"}, T::kWindow, 0, 10),
        run("FramesWithOneDash", {"-frames", "7"}, T::kWindow, 0, 7),
        run("FramesWithLeadingZeros", {"--frames", "007"}, T::kWindow, 0, 7),
        run("FramesAsLargeAsAnInt", {"--frames", "2147483647"}, T::kWindow, 0, kMaxInt),
        run("Fps", {"--fps"}, T::kWindow, 0, 0, true),
        run("Fullscreen", {"--fullscreen"}, T::kFullscreen),
        run("EverythingAtOnce", {"--fps", "--frames", "3", "--fullscreen"}, T::kFullscreen, 0, 3, true),
        run("WindowIdInDecimal", {"--window-id", "41943047"}, T::kExistingWindow, 0x2800007),
        run("WindowIdInHexadecimal", {"--window-id", "0x2a00007"}, T::kExistingWindow, 0x2a00007),
        run("WindowIdInCapitalHexadecimal", {"-window-id=0XABCdef"}, T::kExistingWindow, 0xabcdef),
        run("WindowIdAtTheTopOf32Bits", {"--window-id", "0xFFFFFFFF"}, T::kExistingWindow, 0xffffffff),
        run("Root", {"--root"}, T::kRootWindow),
        run("RootWithOneDash", {"-root"}, T::kRootWindow),
        // XScreenSaver starts its hacks with --root and names its window in the environment,
        // which nothing else reads: the plain program is the plain window whatever it says.
        run("ScreensaverWindowStandsInForTheRoot", {"--root"}, T::kExistingWindow, 1234, 0, false, "1234"),
        run("ScreensaverWindowWithoutRootIsNotRead", {}, T::kWindow, 0, 0, false, "0x400007"),
        run("ABadScreensaverWindowWithoutRootIsNotRead", {}, T::kWindow, 0, 0, false, "junk"),
        run("ScreensaverWindowWithoutRootLeavesTheOptions", {"--frames", "5", "--fps"}, T::kWindow, 0, 5, true, "7"),
        run("WindowIdGoesBeforeTheScreensaverWindow", {"--window-id", "99"}, T::kExistingWindow, 99, 0, false, "0x400007"),
        run("FullscreenGoesBeforeTheScreensaverWindow", {"--fullscreen"}, T::kFullscreen, 0, 0, false, "0x400007"),
        run("AnUnreadBadScreensaverWindowDoesNotMatter", {"--fullscreen"}, T::kFullscreen, 0, 0, false, "junk"),
        run("AnEmptyScreensaverWindowIsUnset", {"--root", "--frames", "5"}, T::kRootWindow, 0, 5, false, ""),
        // XScreenSaver's settings app previews a hack by adding --window-id to its command
        // line: the window id wins over --root, in either order, and over the environment.
        run("PreviewOfTheSettingsApp", {"--root", "--window-id", "0x400EE5"}, T::kExistingWindow, 0x400ee5),
        run("PreviewWithTheWindowIdFirst", {"-window-id=0x400EE5", "-root"}, T::kExistingWindow, 0x400ee5),
        run("PreviewBeforeTheScreensaverWindow", {"--root", "--window-id", "12"}, T::kExistingWindow, 12, 0, false,
            "0x400007"),
        paced(run("Realtime", {"--realtime"}), true, 0),
        paced(run("MaxFps", {"--max-fps", "24"}), false, 24),
        paced(run("MaxFpsAtItsBounds", {"--max-fps=1", "-realtime"}), true, 1),
        paced(run("MaxFpsAtItsTop", {"--max-fps", "1000"}), false, 1000),
        paced(run("Threads", {"--threads", "3"}), false, 0, 3),
        paced(run("ThreadsAtTheirBounds", {"--threads=64"}), false, 0, 64),
        paced(run("OneThread", {"-threads", "1", "--fullscreen"}, T::kFullscreen), false, 0, 1),
        // The hack targets run in real time, with or without a cap of their own.
        paced(run("RootWithACap", {"--root", "--max-fps", "60"}, T::kRootWindow), true, 60),
        paced(run("ScreensaverWindowWithACap", {"--root", "--max-fps=12"}, T::kExistingWindow, 7, 0, false, "7"), true,
              12),
        paced(run("ScreensaverWindowWithThreads", {"--threads", "2", "--root"}, T::kExistingWindow, 7, 0, false, "7"),
              true, kScreensaverFramesPerSecond, 2),
        paced(run("PreviewWithACap", {"--window-id", "5", "--max-fps", "20", "--root"}, T::kExistingWindow, 5), true, 20)),
    [](const testing::TestParamInfo<CommandLineCase>& p) { return std::string(p.param.name); });

// Help and version need no window, so a bad XSCREENSAVER_WINDOW doesn't spoil them. When both are
// asked for, the order on the line decides: `--version --help` gives the version.
INSTANTIATE_TEST_SUITE_P(
    Answers, CommandLineParsing,
    testing::Values(answer("Help", {"--help"}, CommandAction::kHelp),
                    answer("HelpWithOneDash", {"-help"}, CommandAction::kHelp),
                    answer("Version", {"--version"}, CommandAction::kVersion),
                    // The whole line is read: an answer goes with good options, in any order.
                    answer("VersionAmongGoodOptions", {"--fps", "--version", "-root"}, CommandAction::kVersion),
                    answer("TheFirstAnswerAskedFor", {"--version", "--help"}, CommandAction::kVersion),
                    answer("HelpWithABadScreensaverWindow", {"--help"}, CommandAction::kHelp, "junk")),
    [](const testing::TestParamInfo<CommandLineCase>& p) { return std::string(p.param.name); });

// Refused lines, each with the words that must point the user to the fault. Limits are tried one
// step outside: 0 and 1001 for the cap, 0 and 65 for the threads, 4294967296 for a 32-bit window
// id. One dash and two name the same option, so `--fps -fps` counts as given twice. `--window-id`
// may stand beside `--root`, but neither may stand beside `--fullscreen`.
INSTANTIATE_TEST_SUITE_P(
    Refusals, CommandLineParsing,
    testing::Values(
        refusal("UnknownOption", {"--bogus"}, {"unknown option", "'--bogus'"}),
        refusal("UnknownOptionBeforeHelp", {"--bogus", "--help"}, {"'--bogus'"}),
        // ... and a line with a fault is refused, beside --help or --version too.
        refusal("UnknownOptionAfterHelp", {"--help", "--bogus"}, {"'--bogus'"}),
        refusal("StrayArgumentAfterVersion", {"--version", "extra"}, {"unexpected argument", "'extra'"}),
        refusal("BadValueBeforeVersion", {"--frames", "0", "--version"}, {"'0'", "--frames"}),
        refusal("HelpTwice", {"--help", "-help"}, {"-help", "twice"}),
        refusal("ShortHelpIsNotAnOption", {"-h"}, {"'-h'"}),
        refusal("LoneDash", {"-"}, {"'-'"}),
        refusal("LoneDoubleDash", {"--"}, {"'--'"}),
        refusal("PlainArgument", {"shader.txt"}, {"'shader.txt'"}),
        refusal("OptionNamesAreWhole", {"--frame", "3"}, {"'--frame'"}),
        refusal("OptionNamesAreCaseSensitive", {"--FPS"}, {"'--FPS'"}),
        refusal("FramesWithoutItsValue", {"--frames"}, {"--frames", "needs a value"}),
        // An option of the program's where the value should be leaves the value missing; a
        // value that merely starts with a dash is still read as the value.
        refusal("FramesFollowedByAnotherOption", {"--frames", "--fps"}, {"--frames", "needs a value"}),
        refusal("FramesFollowedByAnOptionWithItsValue", {"--frames", "--max-fps=5"}, {"--frames", "needs a value"}),
        refusal("RendererFollowedByAnOptionWithOneDash", {"--renderer", "-root"}, {"--renderer", "needs a value"}),
        refusal("FramesFollowedByAnUnknownOption", {"--frames", "--bogus"}, {"'--bogus'", "--frames"}),
        refusal("FramesZero", {"--frames", "0"}, {"'0'", "--frames"}),
        refusal("FramesNegative", {"--frames", "-1"}, {"'-1'"}),
        refusal("FramesWithASign", {"--frames", "+3"}, {"'+3'"}),
        refusal("FramesWithSpace", {"--frames", " 4"}, {"' 4'"}),
        refusal("FramesHalfANumber", {"--frames", "12abc"}, {"'12abc'"}),
        refusal("FramesInExponentForm", {"--frames", "1e3"}, {"'1e3'"}),
        refusal("FramesInHexadecimal", {"--frames", "0x10"}, {"'0x10'"}),
        refusal("FramesEmptyAfterEquals", {"--frames="}, {"''", "--frames"}),
        refusal("FramesOneMoreThanAnInt", {"--frames", "2147483648"}, {"'2147483648'"}),
        refusal("FramesFarTooLarge", {"--frames", "99999999999999999999999999"}, {"'99999999999999999999999999'"}),
        refusal("FramesTwice", {"--frames", "3", "--frames", "4"}, {"--frames", "twice"}),
        refusal("FpsWithAValue", {"--fps=1"}, {"--fps", "no value"}),
        refusal("FpsTwice", {"--fps", "-fps"}, {"-fps", "twice"}),
        refusal("WindowIdWithoutItsValue", {"--window-id"}, {"--window-id", "needs a value"}),
        refusal("WindowIdZero", {"--window-id", "0"}, {"'0'", "--window-id"}),
        refusal("WindowIdHexadecimalZero", {"--window-id", "0x0"}, {"'0x0'"}),
        refusal("WindowIdPrefixAlone", {"--window-id", "0x"}, {"'0x'"}),
        refusal("WindowIdNotHexadecimal", {"--window-id", "0x12g"}, {"'0x12g'"}),
        refusal("WindowIdNegative", {"--window-id", "-5"}, {"'-5'"}),
        refusal("WindowIdPast32Bits", {"--window-id", "0x100000000"}, {"'0x100000000'"}),
        refusal("WindowIdDecimalPast32Bits", {"--window-id", "4294967296"}, {"'4294967296'"}),
        refusal("RootAndFullscreen", {"--root", "--fullscreen"}, {"--root", "--fullscreen"}),
        refusal("WindowIdAndFullscreen", {"--window-id", "5", "-fullscreen"}, {"--window-id", "-fullscreen"}),
        refusal("PreviewAndFullscreen", {"--root", "--window-id", "5", "--fullscreen"}, {"--window-id", "--fullscreen"}),
        refusal("FullscreenAndRoot", {"--fullscreen", "--root"}, {"--fullscreen", "--root"}),
        refusal("RootTwiceBesideAWindowId", {"--root", "--window-id", "5", "-root"}, {"-root", "twice"}),
        refusal("RootWithAValue", {"--root=1"}, {"--root", "no value"}),
        refusal("RealtimeWithAValue", {"--realtime=yes"}, {"--realtime", "no value"}),
        refusal("RealtimeTwice", {"--realtime", "-realtime"}, {"-realtime", "twice"}),
        refusal("MaxFpsWithoutItsValue", {"--max-fps"}, {"--max-fps", "needs a value"}),
        refusal("MaxFpsZero", {"--max-fps", "0"}, {"'0'", "--max-fps", "1 to 1000"}),
        refusal("MaxFpsPastItsTop", {"--max-fps", "1001"}, {"'1001'", "1 to 1000"}),
        refusal("MaxFpsAFraction", {"--max-fps", "29.97"}, {"'29.97'"}),
        refusal("ThreadsZero", {"--threads", "0"}, {"'0'", "--threads", "1 to 64"}),
        refusal("ThreadsPastTheirTop", {"--threads=65"}, {"'65'", "1 to 64"}),
        refusal("ThreadsNegative", {"--threads", "-2"}, {"'-2'"}),
        refusal("ThreadsTwice", {"--threads", "2", "--threads", "2"}, {"--threads", "twice"}),
        refusal("BadScreensaverWindow", {"--root"}, {"XSCREENSAVER_WINDOW", "'junk'"}, "junk"),
        refusal("BadScreensaverWindowWithRoot", {"--root"}, {"XSCREENSAVER_WINDOW", "'0'"}, "0"),
        refusal("RendererWithoutItsValue", {"--renderer"}, {"--renderer", "needs a value"}),
        refusal("RendererUnknown", {"--renderer", "vulkan"}, {"'vulkan'", "--renderer", "fixed or shaders"}),
        refusal("RendererNamesAreWhole", {"--renderer=shader"}, {"'shader'"}),
        refusal("RendererNamesAreCaseSensitive", {"--renderer", "Fixed"}, {"'Fixed'"}),
        refusal("RendererEmpty", {"--renderer="}, {"''", "--renderer"}),
        refusal("RendererTwice", {"--renderer", "fixed", "--renderer", "fixed"}, {"--renderer", "twice"}),
        refusal("PlatformWithoutItsValue", {"--platform"}, {"--platform", "needs a value"}),
        refusal("PlatformUnknown", {"--platform", "mir"}, {"'mir'", "--platform", "wayland or x11"}),
        refusal("PlatformNamesAreCaseSensitive", {"--platform=Wayland"}, {"'Wayland'"}),
        refusal("PlatformTwice", {"--platform", "x11", "-platform", "x11"}, {"-platform", "twice"}),
        // Wayland has no window of another program's to draw into.
        refusal("WaylandAndRoot", {"--platform", "wayland", "--root"}, {"--root", "--platform wayland"}),
        refusal("WindowIdAndWayland", {"--window-id", "5", "-platform=wayland"}, {"--window-id", "-platform wayland"})),
    [](const testing::TestParamInfo<CommandLineCase>& p) { return std::string(p.param.name); });

// The renderer: as asked, else shaders where the frames go to a screensaver's window and the
// fixed-function stream in the demo's own.
struct RendererCase {
    const char* name;
    std::vector<const char*> arguments;
    const char* screensaverWindow;
    RendererKind renderer;
};

// Checks the choice of renderer on lines that must all parse as runs. The rows share one test
// rather than being parameters, so the trace is what tells them apart in a failure.
TEST(CommandLineRenderer, IsTheOneAskedForElseTheTargetsDefault) {
    using R = RendererKind;
    // The default follows the target the whole line comes to. `--root` with a screensaver's window
    // gives shaders, while the same environment without `--root` leaves the demo's own window and
    // so the fixed-function stream. An explicit `--renderer` overrides the default in both
    // directions.
    const RendererCase cases[] = {
        {"NothingGiven", {}, nullptr, R::kFixedFunction},
        {"Fullscreen", {"--fullscreen"}, nullptr, R::kFixedFunction},
        {"AskedForInTheWindow", {"--renderer", "shaders"}, nullptr, R::kShaders},
        {"AskedForAfterEquals", {"-renderer=shaders", "--fullscreen"}, nullptr, R::kShaders},
        {"Root", {"--root"}, nullptr, R::kShaders},
        {"WindowId", {"--window-id", "0x400007"}, nullptr, R::kShaders},
        {"ScreensaverWindow", {"--root"}, "0x400007", R::kShaders},
        {"ScreensaverWindowWithoutRoot", {}, "0x400007", R::kFixedFunction},
        {"Preview", {"--root", "--window-id", "0x400EE5"}, nullptr, R::kShaders},
        {"FixedAskedForOnTheRoot", {"--root", "--renderer", "fixed"}, nullptr, R::kFixedFunction},
        {"FixedAskedForInTheScreensaverWindow", {"-root", "--renderer=fixed"}, "0x400007", R::kFixedFunction},
        {"FullscreenBeforeTheScreensaverWindow", {"--fullscreen"}, "0x400007", R::kFixedFunction},
    };
    for (const RendererCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<const char*> argv = {"tessaloon"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const CommandLine result = parseCommandLine(static_cast<int>(argv.size()), argv.data(), c.screensaverWindow);
        // A failure here ends the whole test, so the rows after it are not run; a wrong renderer
        // below is only recorded and the loop goes on.
        ASSERT_EQ(result.action, CommandAction::kRun) << result.error;
        EXPECT_EQ(result.options.renderer, c.renderer);
    }
}

// The window systems a run tries: Wayland first, quietly, only for the demo's own window where
// WAYLAND_DISPLAY names a compositor; X11 alone for another program's window and the root;
// --platform the one it names, whatever the environment.
struct WindowSystemCase {
    const char* name;
    std::vector<const char*> arguments;
    const char* screensaverWindow;
    // What WAYLAND_DISPLAY holds, nullptr when unset. An empty string must count the same as
    // unset.
    const char* waylandDisplay;
    WindowSystemOrder order;
    // Given only by rows whose arguments move the target away from the plain window.
    WindowTarget target = WindowTarget::kWindow;
};

// Works in two steps: the line is parsed first, then the order is chosen from the parsed options
// and the compositor's name. The target is checked as well, since the order depends on it.
TEST(CommandLineWindowSystem, IsTheOneAskedForElseWaylandWhereACompositorIsNamedThenX11) {
    using O = WindowSystemOrder;
    // With "wayland-0" named, the plain window and fullscreen try Wayland and then X11, while a
    // window id or the root goes straight to X11. `--platform wayland` gives kWayland alone, with
    // no X11 to fall back on, even when no compositor is named.
    const WindowSystemCase cases[] = {
        {"NoCompositorNamed", {}, nullptr, nullptr, O::kX11},
        {"AnEmptyName", {}, nullptr, "", O::kX11},
        {"ACompositorNamed", {}, nullptr, "wayland-0", O::kWaylandThenX11},
        {"FullscreenWithACompositor", {"--fullscreen"}, nullptr, "wayland-0", O::kWaylandThenX11, T::kFullscreen},
        {"RootIsX11s", {"--root"}, nullptr, "wayland-0", O::kX11, T::kRootWindow},
        {"WindowIdIsX11s", {"--window-id", "5"}, nullptr, "wayland-0", O::kX11, T::kExistingWindow},
        {"ScreensaverWindowIsX11s", {"--root"}, "0x400007", "wayland-0", O::kX11, T::kExistingWindow},
        {"ScreensaverWindowWithoutRootMeansNothing", {}, "0x400007", "wayland-0", O::kWaylandThenX11},
        {"X11AskedFor", {"--platform", "x11"}, nullptr, "wayland-0", O::kX11},
        {"WaylandAskedForWithoutACompositorNamed", {"--platform", "wayland"}, nullptr, nullptr, O::kWayland},
        {"WaylandAskedForBesideAnUnreadScreensaverWindow", {"--platform=wayland"}, "0x400007", "wayland-0", O::kWayland},
        {"X11AskedForOnTheRoot", {"-root", "--platform", "x11"}, nullptr, "wayland-0", O::kX11, T::kRootWindow},
    };
    for (const WindowSystemCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<const char*> argv = {"tessaloon"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const CommandLine result = parseCommandLine(static_cast<int>(argv.size()), argv.data(), c.screensaverWindow);
        ASSERT_EQ(result.action, CommandAction::kRun) << result.error;
        EXPECT_EQ(result.options.target, c.target);
        // The display name goes in here and not into the parser, so what a line parses to doesn't
        // depend on whether a compositor is running.
        EXPECT_EQ(windowSystemsToTry(result.options, c.waylandDisplay), c.order);
    }
}

// Holds the help text to the options it must mention and the version text to its exact form. The
// list is kept by hand: a new option is checked only once it is added here.
TEST(CommandLineAnswers, UsageNamesEveryOptionAndTheVersionLineIsTheProgramsNameAndVersion) {
    const std::string usage = usageText();
    // A match at position 0 is the only one this search can make, so the text has to begin with
    // these words.
    EXPECT_EQ(usage.rfind("Usage: tessaloon", 0), 0u) << usage;
    // Options that take a value are listed with their placeholder, as in "--frames N", so the help
    // must show that a value is needed and not just the name.
    for (const char* option : {"--help", "--version", "--frames N", "--fps", "--fullscreen", "F11", "--window-id ID",
                               "XSCREENSAVER_WINDOW", "--root", "--renderer R", "fixed", "shaders", "--realtime",
                               "--max-fps N", "--threads N", "--platform P", "wayland", "x11", "WAYLAND_DISPLAY"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
    // Must come before the next check: back() on an empty string is undefined.
    ASSERT_FALSE(usage.empty());
    EXPECT_EQ(usage.back(), '\n');

    const std::string version = versionText();
    // The macro is joined to the literals on either side of it at compile time, so it has to be a
    // string literal itself.
    EXPECT_EQ(version, "tessaloon " TESSALOON_VERSION "\n");
}

// --- The --fps report ---------------------------------------------------------------------

struct PresentsCase {
    const char* name;
    // Points on the clock, not gaps between frames, and in rising order.
    std::vector<double> presentTimes;              // seconds, from a start at 100.0
    // Only frames and seconds are compared for these rows, so they leave out the steps.
    std::vector<FrameRatePeriod> expectedPeriods;  // reported, in order
};

std::ostream& operator<<(std::ostream& out, const PresentsCase& c) {
    return out << c.name;
}

class FrameRateCounting : public testing::TestWithParam<PresentsCase> {};

// Feeds the times to a meter one at a time and collects a period whenever countPresent() returns
// true. The present that closes a period is counted in it, and the next period starts at that
// present's time.
TEST_P(FrameRateCounting, ReportsEachPeriodOfFiveSecondsOnThePresentThatClosesIt) {
    const PresentsCase& c = GetParam();
    FrameRateMeter meter;
    // Starting away from zero shows that periods are measured from the start time and not from the
    // clock's own zero.
    meter.start(100.0);
    std::vector<FrameRatePeriod> periods;
    for (double time : c.presentTimes) {
        FrameRatePeriod period;
        if (meter.countPresent(time, period)) {
            periods.push_back(period);
        }
    }
    // The loop below indexes both lists by the same number, so a difference in length has to stop
    // the test first.
    ASSERT_EQ(periods.size(), c.expectedPeriods.size());
    for (std::size_t i = 0; i < periods.size(); ++i) {
        EXPECT_EQ(periods[i].frames, c.expectedPeriods[i].frames) << "period " << i;
        EXPECT_DOUBLE_EQ(periods[i].seconds, c.expectedPeriods[i].seconds) << "period " << i;
    }
}

// The start itself is left out and the last time is included: evenly(100.0, 0.25, 20) runs from
// 100.25 to 105.0. Each time is multiplied out from the start instead of added to the one before,
// so rounding errors don't build up.
std::vector<double> evenly(double from, double step, int count) {
    std::vector<double> times;
    for (int i = 1; i <= count; ++i) times.push_back(from + step * i);
    return times;
}

// Takes the first list by value, so it can be extended and returned without touching the caller's.
// The times of b must follow those of a to keep the clock rising.
std::vector<double> joined(std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// With 41 presents 0.25 s apart, the 20th at 105.0 and the 40th at 110.0 each close a period of
// 20, and the 41st stays in an open period that isn't reported. In the stall row nothing closes
// until 112.0, which gives 3 frames over 12 s. The next period then runs from 112.0, so five
// presents a second apart close it at 117.0.
INSTANTIATE_TEST_SUITE_P(
    Presents, FrameRateCounting,
    testing::Values(
        PresentsCase{"NoneBeforeFiveSeconds", {100.5, 101.0, 104.999}, {}},
        // 0.25 s apart: the 20th present is at exactly 105.0.
        PresentsCase{"ThePresentAtFiveSecondsClosesThePeriod", evenly(100.0, 0.25, 20), {{20, 5.0}}},
        PresentsCase{"PeriodsFollowOneAnotherFromTheClosingPresent", evenly(100.0, 0.25, 41), {{20, 5.0}, {20, 5.0}}},
        // A stall: the period is as long as it took, and the frames drawn in it are counted.
        PresentsCase{"AStallMakesALongerPeriod", {101.0, 102.0, 112.0, 113.0}, {{3, 12.0}}},
        PresentsCase{"AfterAStallTheNextPeriodStartsAtItsEnd",
                     joined({101.0, 112.0}, evenly(112.0, 1.0, 5)), {{2, 12.0}, {5, 5.0}}}),
    [](const testing::TestParamInfo<PresentsCase>& p) { return std::string(p.param.name); });

// While nothing can be drawn (the window unseen), the loop's looks at the clock close each
// period on time, with the frames it held or none; a look before five seconds closes nothing.
TEST(FrameRateCounting, ClosesAPeriodOnTimeWhileNothingIsPresented) {
    struct Event {
        double time;
        // Decides which of the meter's two calls the event goes to: countPresent() adds a frame,
        // countTime() only checks whether the period is over.
        bool present;  // a present, else a look at the time only
    };
    struct Case {
        const char* name;
        std::vector<Event> events;  // from a start at 100.0
        std::vector<FrameRatePeriod> expected;
    };
    std::vector<Event> looks;
    // Forty looks from 100.25 to 110.0, enough to close exactly two periods, at 105.0 and 110.0.
    for (int i = 1; i <= 40; ++i) looks.push_back({100.0 + 0.25 * i, false});
    std::vector<Event> twoFramesThenLooks = {{100.5, true}, {101.0, true}};
    // Skips the first four looks, 100.25 to 101.0, so that the list continues at 101.25 after the
    // second frame and time never runs backwards.
    twoFramesThenLooks.insert(twoFramesThenLooks.end(), looks.begin() + 4, looks.end());
    // The third number of a period is its steps; a present counted without a step count of its own
    // adds one, so two frames give two steps. In the last row the look at 109.0 closes a period of
    // 9 s holding the one frame, and the present at 110.0 falls into the next, which stays open.
    const Case cases[] = {
        {"LooksBeforeFiveSeconds", {{101.0, false}, {104.75, false}}, {}},
        {"UnseenFromTheStart", looks, {{0, 5.0, 0}, {0, 5.0, 0}}},
        {"UnseenAfterTwoFrames", twoFramesThenLooks, {{2, 5.0, 2}, {0, 5.0, 0}}},
        {"ALookAfterAStallClosesItsPeriod", {{101.0, true}, {109.0, false}, {110.0, true}}, {{1, 9.0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRateMeter meter;
        meter.start(100.0);
        std::vector<FrameRatePeriod> periods;
        for (const Event& event : c.events) {
            FrameRatePeriod period;
            // Both calls return true only when they close a period, and the period is kept only
            // then.
            if (event.present ? meter.countPresent(event.time, period) : meter.countTime(event.time, period)) {
                periods.push_back(period);
            }
        }
        ASSERT_EQ(periods.size(), c.expected.size());
        for (std::size_t i = 0; i < periods.size(); ++i) {
            EXPECT_EQ(periods[i].frames, c.expected[i].frames) << "period " << i;
            EXPECT_DOUBLE_EQ(periods[i].seconds, c.expected[i].seconds) << "period " << i;
            // Checked here because an unseen period must report no steps as well as no frames.
            EXPECT_EQ(periods[i].steps, c.expected[i].steps) << "period " << i;
        }
    }
}

// A period and the exact text it must print as, newline included.
struct LineCase {
    FrameRatePeriod period;
    const char* line;
};

TEST(FrameRateLine, IsGlxgearsForm) {
    // The rate comes from the unrounded time: 161 frames over 5.0123 s give 32.121, where the
    // printed 5.0 would give 32.200. It is padded to six characters, hence the two spaces before
    // 0.138, and longer rates simply run wider. A period of zero length must print a rate of 0 and
    // not the result of dividing by zero.
    const LineCase cases[] = {
        {{300, 5.0}, "300 frames in 5.0 seconds = 60.000 FPS\n"},
        {{161, 5.0123}, "161 frames in 5.0 seconds = 32.121 FPS\n"},
        {{1, 7.26}, "1 frames in 7.3 seconds =  0.138 FPS\n"},
        {{123456, 5.0}, "123456 frames in 5.0 seconds = 24691.200 FPS\n"},
        {{0, 0.0}, "0 frames in 0.0 seconds =  0.000 FPS\n"},
    };
    for (const LineCase& c : cases) {
        char buffer[128];
        formatFrameRateLine(c.period, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.line);
    }
}

// Checks the size limit by telling the formatter about less room than the array really has, so
// that a write past the limit lands in bytes the test can inspect.
TEST(FrameRateLine, IsCutToTheBufferAndStillTerminated) {
    char buffer[12];
    // Fills the array with a known letter first, so an untouched byte can be told from a written
    // one.
    std::memset(buffer, 'x', sizeof buffer);
    // A size of 10 leaves room for nine characters and the terminator: "300 frame" fills indexes 0
    // to 8 and the zero goes to index 9. Indexes 10 and 11 must still hold the filler.
    formatFrameRateLine({300, 5.0}, buffer, 10);
    EXPECT_STREQ(buffer, "300 frame");
    EXPECT_EQ(buffer[10], 'x');
    EXPECT_EQ(buffer[11], 'x');
}

}  // namespace
