// The Windows screensaver under Wine, each test on an Xvfb of its own: /s covering the screen
// until the user moves, clicks or types; /p drawing into a window another program made, until
// that window goes; /c and a bare start showing the settings dialog, whose settings /s draws
// from. The .scr runs from a folder that holds data/shader.txt beside it, as the zip unpacks.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/demo_on_xvfb.h"
#include "tests/support/demo_picture.h"
#include "tests/support/wait_until.h"
#include "tests/support/x_window.h"
#include "tests/app/win32/wine_on_xvfb.h"
#include "tests/app/win32/wine_run.h"

namespace {

using namespace std::chrono_literals;
using tess_test::Screenshot;

constexpr auto kPatience = tess_windows_test::kWinePatience;
constexpr int kScreenWidth = 1024;  // DemoOnXvfb's screen
constexpr int kScreenHeight = 768;
const std::string kScr = TESSALOON_RUN_DIR "/tessaloon.scr";

class WineScreensaver : public tess_windows_test::WineOnXvfb {
protected:
    void SetUp() override {
        std::error_code error;
        std::filesystem::copy_file(TESSALOON_WINDOWS_SCR, kScr, std::filesystem::copy_options::overwrite_existing,
                                   error);
        ASSERT_FALSE(error) << "cannot copy the .scr beside data/: " << error.message();
        WineOnXvfb::SetUp();
    }

    // Started from another folder, as Windows starts a screensaver: it finds its ramp beside it.
    testing::AssertionResult start(const std::string& program, const std::vector<std::string>& arguments) {
        return demo_.startProgram(tess_windows_test::wineCommand(program, arguments),
                                  tess_windows_test::wineOptions(TESSALOON_RUN_DIR "/..", demo_.displayName()));
    }

    testing::AssertionResult waitForToonSurface(int width, int height, const std::string& failurePicture) {
        return demo_.waitForPicture(
            [&](const Screenshot& shot) {
                return shot.width == width && shot.height == height &&
                       tess_test::showsToonSurface(shot, rampLevels_);
            },
            "an outlined toon surface on grey at " + std::to_string(width) + " x " + std::to_string(height),
            failurePicture);
    }
};

// --- /s ------------------------------------------------------------------------------------

enum class Ending { kMouseMove, kKey, kClick };

struct SaverCase {
    const char* name;
    const char* form;
    Ending ending;
};

void PrintTo(const SaverCase& c, std::ostream* out) { *out << c.name; }

class WineScreensaverRun : public WineScreensaver, public testing::WithParamInterface<SaverCase> {};

TEST_P(WineScreensaverRun, CoversTheScreenAndEndsWithZeroOnInput) {
    const SaverCase& c = GetParam();
    // The pointer rests where the user left it before the saver starts. (Left at the screen's
    // centre, the nudge below would be a move of 200 pixels from there whenever Wine reports
    // the resting pointer before it, which it does or not as the timing goes.)
    ASSERT_TRUE(tess_test::movePointer(demo_.display(), 300, 300));
    ASSERT_TRUE(start(kScr, {c.form}));
    ASSERT_TRUE(demo_.waitForWindow());

    const std::optional<tess_test::WindowGeometry> covered = tess_test::windowGeometry(demo_.display(), demo_.window());
    ASSERT_TRUE(covered);
    EXPECT_EQ(0, covered->x);
    EXPECT_EQ(0, covered->y);
    ASSERT_TRUE(waitForToonSurface(kScreenWidth, kScreenHeight, "wine-saver-failure.ppm"));
    EXPECT_TRUE(tess_test::waitUntil([&] { return tess_test::pointerCursorIsBlank(demo_.display()); }, kPatience))
        << "the cursor shows over the screensaver";

    switch (c.ending) {
    case Ending::kMouseMove: {
        // A nudge of a pixel or two is a table shaken, not a user come back: it goes on drawing.
        ASSERT_TRUE(tess_test::movePointer(demo_.display(), 302, 301));
        const Screenshot before = demo_.picture();
        ASSERT_TRUE(demo_.waitForPicture(
            [&](const Screenshot& shot) { return !shot.empty() && !tess_test::samePicture(shot, before); },
            "the balls moved on after a nudge of the mouse"));
        ASSERT_TRUE(demo_.program().running()) << demo_.output();
        ASSERT_TRUE(tess_test::movePointer(demo_.display(), 400, 350));
        EXPECT_TRUE(demo_.endsWith(0, "a move of the mouse"));
        break;
    }
    case Ending::kKey:
        // Wine learns of keys from the X events of the window with the focus.
        ASSERT_TRUE(demo_.focusWindow());
        ASSERT_TRUE(tess_test::pressKey(demo_.display(), XK_space));
        EXPECT_TRUE(demo_.endsWith(0, "a key"));
        tess_test::releaseKey(demo_.display(), XK_space);
        break;
    case Ending::kClick:
        ASSERT_TRUE(tess_test::clickButton(demo_.display(), 1));
        EXPECT_TRUE(demo_.endsWith(0, "a click"));
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, WineScreensaverRun,
                         testing::Values(SaverCase{"MouseMove", "/s", Ending::kMouseMove},
                                         SaverCase{"Key", "/S", Ending::kKey},
                                         SaverCase{"Click", "-s", Ending::kClick}),
                         [](const testing::TestParamInfo<SaverCase>& param) { return std::string(param.param.name); });

// The screensaver draws with the shader renderer unless told otherwise: on a GL that offers
// only 2.1 it says in one line that it draws with the fixed-function one, and goes on.
TEST_F(WineScreensaver, DrawsWithShadersByDefaultAndWithoutOpenGL33SaysItFallsBack) {
    tess_test::ChildOptions options = tess_windows_test::wineOptions(TESSALOON_RUN_DIR "/..", demo_.displayName());
    options.setEnvironment.push_back({"MESA_GL_VERSION_OVERRIDE", "2.1"});
    ASSERT_TRUE(demo_.startProgram(tess_windows_test::wineCommand(kScr, {"/s"}), options));
    ASSERT_TRUE(demo_.waitForWindow());
    ASSERT_TRUE(waitForToonSurface(kScreenWidth, kScreenHeight, "wine-fallback-failure.ppm"));
    ASSERT_TRUE(tess_test::clickButton(demo_.display(), 1));
    EXPECT_TRUE(demo_.endsWith(0, "a click"));
    const std::string said = demo_.output();
    EXPECT_NE(said.find("tessaloon: --renderer shaders needs OpenGL 3.3, and the context offers '2.1"),
              std::string::npos)
        << said;
}

// --- /p ------------------------------------------------------------------------------------

// The host makes a 320 x 160 window, starts the .scr with /p and its handle, and once its window
// is closed waits for the .scr to end, ending itself with the .scr's code (see the helper). It
// says when the .scr's child window has appeared in its own, and how big it is.
// Wine shows a GL child of another process's window in an X window of its own off the screen,
// not in the host's, so the picture is looked for in any X window of the preview's size.
TEST_F(WineScreensaver, PreviewDrawsIntoTheGivenWindowUntilItGoes) {
    ASSERT_TRUE(start(TESSALOON_WINDOWS_PREVIEW_HOST, {"Z:" + kScr}));
    ASSERT_TRUE(demo_.waitForWindow("Tessaloon preview host"));
    ASSERT_TRUE(tess_test::waitUntil([&] { return demo_.output().find("preview host: child") != std::string::npos; },
                                     kPatience))
        << demo_.output();
    EXPECT_NE(std::string::npos, demo_.output().find("child 320 x 160 of class QuillmoorClass")) << demo_.output();

    std::vector<Screenshot> shown;  // the preview's pictures, one for each look
    const bool moving = tess_test::waitUntil(
        [&] {
            for (const Window window : tess_test::windowsBelowRoot(demo_.display())) {
                const Screenshot shot = tess_test::readWindowPixels(demo_.display(), window);
                if (shot.width != 320 || shot.height != 160 || !tess_test::showsToonSurface(shot, rampLevels_)) continue;
                if (!shown.empty() && !tess_test::samePicture(shot, shown.back())) return true;
                shown.push_back(shot);
                break;
            }
            return false;
        },
        kPatience, 50ms);
    EXPECT_TRUE(moving) << (shown.empty() ? "no window of the preview's size shows the toon surface"
                                          : "the preview's picture does not move")
                        << "; the host said:\n" << demo_.output();
    EXPECT_TRUE(demo_.closeEndsWith(0));
}

// The settings dialog hides its preview when it is switched away from: hidden, the preview
// draws nothing (its picture stays as it was), and shown again it goes on moving.
TEST_F(WineScreensaver, PreviewDrawsNothingWhileItsHostIsHiddenAndGoesOnWhenShown) {
    ASSERT_TRUE(start(TESSALOON_WINDOWS_PREVIEW_HOST, {"--hide-for=5", "Z:" + kScr}));
    const auto said = [&](const char* line) {
        return tess_test::waitUntil([&] { return demo_.output().find(line) != std::string::npos; }, kPatience);
    };
    // The preview's picture: the toon surface in an X window of the preview's size, if any.
    const auto picture = [&]() -> std::optional<Screenshot> {
        for (const Window window : tess_test::windowsBelowRoot(demo_.display())) {
            const Screenshot shot = tess_test::readWindowPixels(demo_.display(), window);
            if (shot.width == 320 && shot.height == 160 && tess_test::showsToonSurface(shot, rampLevels_)) return shot;
        }
        return std::nullopt;
    };
    const auto moves = [&] {
        std::optional<Screenshot> first;
        return tess_test::waitUntil(
            [&] {
                const std::optional<Screenshot> shot = picture();
                if (!shot) return false;
                if (first && !tess_test::samePicture(*shot, *first)) return true;
                first = shot;
                return false;
            },
            kPatience, 50ms);
    };
    ASSERT_TRUE(said("preview host: child")) << demo_.output();
    EXPECT_TRUE(moves()) << "the preview's picture does not move; the host said:\n" << demo_.output();

    ASSERT_TRUE(said("preview host: hidden")) << demo_.output();
    // The frame under way when the host hid is done once the picture stands still; then a
    // second of looking.
    std::optional<Screenshot> before;
    ASSERT_TRUE(tess_test::waitUntil(
        [&] {
            const std::optional<Screenshot> earlier = before;
            before = picture();
            return before && earlier && tess_test::samePicture(*before, *earlier);
        },
        kPatience, 50ms))
        << (before ? "the hidden preview's picture never stood still" : "the hidden preview's picture went");
    std::this_thread::sleep_for(1s);
    const std::optional<Screenshot> after = picture();
    ASSERT_EQ(demo_.output().find("preview host: shown"), std::string::npos) << "shown again too soon to look";
    ASSERT_TRUE(after) << "the hidden preview's picture went";
    EXPECT_TRUE(tess_test::samePicture(*before, *after)) << "the hidden preview went on drawing";

    ASSERT_TRUE(said("preview host: shown")) << demo_.output();
    EXPECT_TRUE(moves()) << "the preview did not go on once shown; the host said:\n" << demo_.output();
    ASSERT_TRUE(demo_.waitForWindow("Tessaloon preview host"));
    EXPECT_TRUE(demo_.closeEndsWith(0));
}

// The host gone without destroying the preview's window (it exits, or is killed): the preview
// notices by itself and ends with 0. It used to go on drawing at full speed until killed.
class WinePreviewOrphaned : public WineScreensaver, public testing::WithParamInterface<bool> {};

TEST_P(WinePreviewOrphaned, EndsWithZeroByItself) {
    const bool killed = GetParam();
    tess_test::ChildOptions hostOptions = tess_windows_test::wineOptions(TESSALOON_RUN_DIR "/..", demo_.displayName());
    hostOptions.setEnvironment.emplace_back("TESS_PREVIEW_HOST_ENDING", killed ? "wait" : "exit");
    ASSERT_TRUE(demo_.startProgram(tess_windows_test::wineCommand(TESSALOON_WINDOWS_PREVIEW_HOST, {}), hostOptions));
    const std::string said = "preview host: window ";
    ASSERT_TRUE(tess_test::waitUntil([&] { return demo_.output().find(said) != std::string::npos; }, kPatience))
        << demo_.output();
    const std::string output = demo_.output();
    const std::size_t at = output.find(said) + said.size();
    const std::string handle = output.substr(at, output.find_first_of("\r\n", at) - at);

    tess_test::ChildProcess preview;
    ASSERT_TRUE(preview.start(tess_windows_test::wineCommand("Z:" + kScr, {"/p", handle}),
                              tess_windows_test::wineOptions(TESSALOON_RUN_DIR "/..", demo_.displayName())))
        << preview.error();
    ASSERT_TRUE(tess_test::waitUntil([&] { return demo_.output().find("preview host: child") != std::string::npos; },
                                     kPatience))
        << demo_.output() << preview.output();
    if (killed) {
        demo_.program().signal(SIGKILL);
    } else {
        EXPECT_EQ(std::optional<int>(0), demo_.program().waitForExit(kPatience)) << demo_.output();
    }
    const std::optional<int> code = preview.waitForExit(kPatience);
    EXPECT_EQ(std::optional<int>(0), code) << "the preview did not end by itself; it said:\n" << preview.output();
    if (!code) preview.stop(SIGKILL, kPatience);
}

INSTANTIATE_TEST_SUITE_P(Hosts, WinePreviewOrphaned, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) {
                             return std::string(p.param ? "KilledHost" : "HostThatExits");
                         });

// --- /c and a bare start -------------------------------------------------------------------

struct SettingsCase {
    const char* name;
    std::vector<std::string> arguments;
};

void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

class WineScreensaverSettings : public WineScreensaver, public testing::WithParamInterface<SettingsCase> {};

TEST_P(WineScreensaverSettings, ShowTheSettingsDialog) {
    ASSERT_TRUE(start(kScr, GetParam().arguments));
    ASSERT_TRUE(demo_.waitForWindow("Tessaloon"));
    EXPECT_FALSE(tess_test::findWindowByTitle(demo_.display(), kDemoTitle, 0ms))
        << "the settings opened the demo's window";
    EXPECT_TRUE(demo_.closeEndsWith(0));
}

// An owner that is no window (the settings dialog gone already) still gets its box.
INSTANTIATE_TEST_SUITE_P(Forms, WineScreensaverSettings,
                         testing::Values(SettingsCase{"Settings", {"/c"}}, SettingsCase{"BareStart", {}},
                                         SettingsCase{"OwnerGone", {"/c:123456"}}),
                         [](const testing::TestParamInfo<SettingsCase>& param) {
                             return std::string(param.param.name);
                         });

// The settings kept by the dialog, under the user's key in the shared prefix: none before a
// test, none left after it, so that every other test runs the screensaver's defaults.
class WineScreensaverKeptSettings : public WineScreensaver {
protected:
    void SetUp() override {
        WineScreensaver::SetUp();
        ASSERT_NO_FATAL_FAILURE(forgetSettings());
    }
    void TearDown() override {
        forgetSettings();
        WineScreensaver::TearDown();
    }

    // reg.exe on the key, as a person would from a prompt; its code.
    int reg(const std::vector<std::string>& arguments) {
        return tess_test::runToEnd(tess_windows_test::wineCommand("reg", arguments),
                                   tess_windows_test::wineOptions(TESSALOON_RUN_DIR, ""), kPatience)
            .exitCode;
    }
    void forgetSettings() {
        reg({"delete", kKey, "/f"});  // fails, harmlessly, when there is nothing to delete
        EXPECT_NE(reg({"query", kKey}), 0) << "the settings are still there";
    }
    // The dialog driven with the fields given; what the driver said, line by line.
    std::string drive(const std::vector<std::string>& fields) {
        std::vector<std::string> arguments = {"Z:" + kScr};
        arguments.insert(arguments.end(), fields.begin(), fields.end());
        const tess_test::ChildRun run =
            tess_test::runToEnd(tess_windows_test::wineCommand(TESSALOON_WINDOWS_SETTINGS_DRIVER, arguments),
                                tess_windows_test::wineOptions(TESSALOON_RUN_DIR "/..", demo_.displayName()),
                                kPatience);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        std::string lines;
        for (char ch : run.output) {
            if (ch != '\r') lines += ch;
        }
        return lines;
    }
    // /s on a GL of 2.1 alone: the title says what it draws, and the line the shader renderer
    // would say is said only when it was not told to draw with the fixed-function one.
    testing::AssertionResult saverTitled(const std::string& differs) {
        tess_test::ChildOptions options = tess_windows_test::wineOptions(TESSALOON_RUN_DIR "/..", demo_.displayName());
        options.setEnvironment.push_back({"MESA_GL_VERSION_OVERRIDE", "2.1"});
        if (!demo_.startProgram(tess_windows_test::wineCommand(kScr, {"/s"}), options)) {
            return testing::AssertionFailure() << "/s did not start";
        }
        testing::AssertionResult titled = demo_.waitForWindow(std::string(kDemoTitle) + " - " + differs);
        if (!titled) return titled << "; it said:\n" << demo_.output();
        const testing::AssertionResult drawn = waitForToonSurface(kScreenWidth, kScreenHeight, {});
        if (!drawn) return drawn;
        if (!tess_test::clickButton(demo_.display(), 1)) return testing::AssertionFailure() << "no click";
        return demo_.endsWith(0, "a click");
    }

    const std::string kKey = "HKCU\\Software\\Tessaloon";
};

// What the dialog is given it keeps under the key; /s draws from it (the balls, the cells, the
// speed in its title, the renderer by the line it does not say); the dialog shows it again.
TEST_F(WineScreensaverKeptSettings, TheDialogKeepsWhatItIsGivenAndTheScreensaverDrawsFromIt) {
    const std::string first = drive({"balls=16", "cells=24", "speed=0.5", "max-fps=20", "renderer=fixed"});
    EXPECT_NE(first.find("shown balls=3\nshown cells=40\nshown speed=1\nshown max-fps=\nshown renderer=shaders\n"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("exit 0\nkept balls=16\nkept cells=24\nkept speed=0.5\nkept max-fps=20\n"
                         "kept renderer=fixed\n"),
              std::string::npos)
        << first;

    ASSERT_TRUE(saverTitled("16 balls, 24 cells, speed 0.5"));
    EXPECT_EQ(demo_.output().find("needs OpenGL 3.3"), std::string::npos) << demo_.output();

    // Emptied, the frame rate's value goes: the display's pace again.
    const std::string again = drive({"max-fps="});
    EXPECT_NE(again.find("shown balls=16\nshown cells=24\nshown speed=0.5\nshown max-fps=20\nshown renderer=fixed\n"),
              std::string::npos)
        << again;
    EXPECT_NE(again.find("kept max-fps absent\n"), std::string::npos) << again;
}

// A value the command line would refuse: the dialog says so in its words and keeps nothing;
// one written by other means is left out by /s with a line, the others kept.
TEST_F(WineScreensaverKeptSettings, ABadValueIsRefusedByTheDialogAndLeftOutByTheScreensaver) {
    const std::string refused = drive({"cells=24", "balls=0"});
    EXPECT_NE(refused.find("refused bad value '0' for balls: expected a whole number from 1 to 64\n"),
              std::string::npos)
        << refused;
    EXPECT_NE(refused.find("kept balls absent\nkept cells absent\n"), std::string::npos) << refused;

    ASSERT_EQ(reg({"add", kKey, "/v", "balls", "/d", "0", "/f"}), 0);
    ASSERT_EQ(reg({"add", kKey, "/v", "cells", "/d", "24", "/f"}), 0);
    ASSERT_TRUE(saverTitled("24 cells"));
    EXPECT_NE(demo_.output().find("tessaloon: bad value '0' for balls in HKCU\\Software\\Tessaloon: expected a "
                                  "whole number from 1 to 64; left out"),
              std::string::npos)
        << demo_.output();
}

}  // namespace
