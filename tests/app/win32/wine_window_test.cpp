// The Windows executable end to end under Wine, each test on an Xvfb of its own: the window
// it opens, what it draws, and the two ways it ends.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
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

class WineWindow : public tess_windows_test::WineOnXvfb {
protected:
    void startProgram(const std::vector<std::string>& arguments = {}) {
        ASSERT_TRUE(demo_.start(tess_windows_test::wineCommand(TESSALOON_WINDOWS_EXE, arguments),
                                tess_windows_test::wineOptions(TESSALOON_RUN_DIR, demo_.displayName())));
    }

    bool showsToonSurface(const Screenshot& shot) const { return tess_test::showsToonSurface(shot, rampLevels_); }

    testing::AssertionResult waitForToonSurface(const std::string& failurePicture = {}) {
        return demo_.waitForPicture([this](const Screenshot& shot) { return showsToonSurface(shot); },
                                    "an outlined toon surface on grey", failurePicture);
    }

    // The window resized to 900 x 600, and the picture waited for at the new size. WM_SIZE
    // carries the new client area to the viewport and projection. A viewport left at the old
    // size would keep the whole picture in the bottom rows; the ball that never leaves y = 0
    // sits on the middle row of the new one, reaching above it.
    testing::AssertionResult resizedPictureFillsTheWindow() {
        constexpr int kWidth = 900;
        constexpr int kHeight = 600;
        demo_.resizeWindow(kWidth, kHeight);
        return demo_.waitForPicture(
            [this](const Screenshot& shot) {
                return shot.width == kWidth && shot.height == kHeight && showsToonSurface(shot) &&
                       tess_test::drawsAboveRow(shot, kHeight / 2 - 40);
            },
            "the picture filling the resized window");
    }
};

TEST_F(WineWindow, OpensWithItsTitleInsideTheOuterRectangle) {
    ASSERT_NO_FATAL_FAILURE(startProgram());

    // Wine's X window is the client area: the 600 x 300 outer rectangle at (100, 100) less
    // the frame and caption, whose sizes are Wine's.
    const std::optional<tess_test::WindowGeometry> client = tess_test::windowGeometry(demo_.display(), demo_.window());
    ASSERT_TRUE(client);
    EXPECT_GE(client->x, 100);
    EXPECT_GE(client->y, 100);
    EXPECT_LE(client->x + client->width, 100 + 600);
    EXPECT_LE(client->y + client->height, 100 + 300);
    EXPECT_GT(client->width, 600 - 40);
    EXPECT_GT(client->height, 300 - 60);
}

TEST_F(WineWindow, ShowsAMovingOutlinedToonSurfaceOnGrey) {
    ASSERT_NO_FATAL_FAILURE(startProgram());

    ASSERT_TRUE(waitForToonSurface("wine-window-failure.ppm"));
    const Screenshot first = demo_.picture();
    EXPECT_TRUE(demo_.waitForPicture(
        [&](const Screenshot& shot) { return showsToonSurface(shot) && !tess_test::samePicture(shot, first); },
        "the balls moved on"));
}

TEST_F(WineWindow, CloseRequestEndsItWithZero) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_TRUE(waitForToonSurface());

    // Wine turns the window manager's request into WM_CLOSE, whose handler deletes the context,
    // destroys the window and posts the quit; the iteration that polls it still draws, to no effect.
    EXPECT_TRUE(demo_.closeEndsWith(0));
}

TEST_F(WineWindow, HeldEscapeEndsItWithZero) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_TRUE(waitForToonSurface());

    // Wine learns of keys from the X events of its own windows, so the window has the focus
    // here; the program itself reads the key's state, not its messages.
    ASSERT_TRUE(demo_.focusWindow());
    EXPECT_TRUE(demo_.escapeEndsWith(0));
}

TEST_F(WineWindow, AfterAResizeThePictureFillsTheNewClientArea) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_TRUE(waitForToonSurface());

    EXPECT_TRUE(resizedPictureFillsTheWindow());
}

// The shader renderer on Wine's OpenGL (its compatibility context offers 3.3): the bands and the
// outline, following a resize, and no word of falling back.
TEST_F(WineWindow, WithShadersShowsTheToonSurfaceAndFollowsAResize) {
    ASSERT_NO_FATAL_FAILURE(startProgram({"--renderer", "shaders"}));
    ASSERT_TRUE(waitForToonSurface("wine-shaders-failure.ppm"));

    EXPECT_TRUE(resizedPictureFillsTheWindow());
    EXPECT_TRUE(demo_.closeEndsWith(0));
    EXPECT_EQ(demo_.output().find("tessaloon:"), std::string::npos) << demo_.output();
}

// --- The start-up's order, as Wine traces it ----------------------------------------------------

// The lines Wine traces (its win, message and opengl channels) on the thread that created the
// demo's window, in order; empty when no thread did.
std::vector<std::string> creatingThreadTrace(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    std::string thread;
    for (std::string line; std::getline(in, line);) {
        if (thread.empty() && line.find(":trace:win:WIN_CreateWindowEx ") != std::string::npos &&
            line.find("L\"" + std::string(kDemoWindowClass) + "\"") != std::string::npos) {
            thread = line.substr(0, line.find(':') + 1);
        }
        if (!thread.empty() && line.rfind(thread, 0) == 0) lines.push_back(line);
    }
    return lines;
}

// The first line at or after from holding what; lines.size() when none does.
std::size_t findLine(const std::vector<std::string>& lines, std::size_t from, const std::string& what) {
    for (; from < lines.size(); ++from) {
        if (lines[from].find(what) != std::string::npos) return from;
    }
    return lines.size();
}

struct StartUpCase {
    const char* name;
    std::vector<std::string> arguments;
    bool createdVisible;  // WS_VISIBLE among the styles CreateWindowExA is given
    // What the trace holds, each after the one before; {hwnd} stands for the window's handle.
    std::vector<std::string> order;
    // What it must not hold between two of those steps (their places in order), if anything.
    std::string absent;
    std::size_t absentFrom, absentTo;
};

std::ostream& operator<<(std::ostream& out, const StartUpCase& c) { return out << c.name; }

class WineStartUp : public tess_windows_test::WineOnXvfb, public testing::WithParamInterface<StartUpCase> {};

TEST_P(WineStartUp, KeepsTheOrderOfTheWindowItsContextAndTheFirstResize) {
    const StartUpCase& c = GetParam();
    tess_test::ChildOptions options = tess_windows_test::wineOptions(TESSALOON_RUN_DIR, demo_.displayName());
    for (auto& [name, value] : options.setEnvironment) {
        if (name == "WINEDEBUG") value = "+win,+message,+opengl";
    }
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--frames", "1"});
    ASSERT_TRUE(demo_.startProgram(tess_windows_test::wineCommand(TESSALOON_WINDOWS_EXE, arguments), options));
    ASSERT_TRUE(demo_.endsWith(0, "its one frame"));

    const std::vector<std::string> lines = creatingThreadTrace(demo_.output());
    ASSERT_GE(lines.size(), 2u) << "no trace of the window's creation";
    // The creation's styles, on the line after it.
    ASSERT_NE(lines[1].find(":trace:win:dump_window_styles style: "), std::string::npos) << lines[1];
    EXPECT_EQ(lines[1].find(" WS_VISIBLE ") != std::string::npos, c.createdVisible) << lines[1];
    // The handle, from the creation's own line: "NtUserCreateWindowEx hwnd 0x1004a cs 100,100 600x300".
    const std::size_t created = findLine(lines, 0, ":trace:win:NtUserCreateWindowEx hwnd ");
    ASSERT_LT(created, lines.size());
    const std::string& handleLine = lines[created];
    const std::size_t at = handleLine.find(" hwnd ") + 6;
    const std::string hwnd = handleLine.substr(at, handleLine.find(' ', at) - at);

    std::vector<std::size_t> places;
    std::size_t from = 0;
    for (std::string step : c.order) {
        const std::size_t placeholder = step.find("{hwnd}");
        if (placeholder != std::string::npos) step.replace(placeholder, 6, hwnd);
        from = findLine(lines, from, step);
        ASSERT_LT(from, lines.size()) << "no '" << step << "' after the steps before it";
        places.push_back(from++);
    }
    if (!c.absent.empty()) {
        const std::size_t found = findLine(lines, places[c.absentFrom], c.absent);
        EXPECT_GT(found, places[c.absentTo]) << lines[found];
    }
}

// The window's own messages on the trace, by its title as Wine's spy names it.
const std::string kCreate = "L\"Tessaloon, Birt\" [0001] WM_CREATE ";
const std::string kSize = "L\"Tessaloon, Birt\" [0005] WM_SIZE ";

INSTANTIATE_TEST_SUITE_P(
    Renderers, WineStartUp,
    testing::Values(
        // As the window has always started: created visible; WM_CREATE gets the device context,
        // sets the pixel format and makes the context current; the first WM_SIZE sets the
        // viewport; all inside CreateWindowExA; then the shell shows the window, sets the GL
        // state and uploads the ramp before the first frame. No context is made anywhere else.
        StartUpCase{"Fixed",
                    {},
                    true,
                    {"dump_window_styles style: ", kCreate + "sent", ":trace:win:NtUserGetDCEx hwnd {hwnd},",
                     ":trace:opengl:wglChoosePixelFormat ", ":trace:opengl:wglSetPixelFormat ",
                     ":trace:opengl:wglCreateContext ", ":trace:opengl:wglMakeCurrent ", kCreate + "returned",
                     kSize + "sent", ":trace:opengl:glViewport ", kSize + "returned",
                     ":trace:win:NtUserCreateWindowEx created window {hwnd}", ":trace:win:show_window hwnd={hwnd},",
                     ":trace:opengl:glHint ", ":trace:opengl:glTexImage1D ", ":trace:opengl:glClear "},
                    ":trace:opengl:wglCreateContext", 7, 15},
        // A 3.3 context may have to be made from a first one, so the window is made hidden and
        // its context after CreateWindowExA has returned, never in WM_CREATE.
        StartUpCase{"Shaders",
                    {"--renderer", "shaders"},
                    false,
                    {"dump_window_styles style: ", kCreate + "sent", kCreate + "returned",
                     ":trace:win:NtUserCreateWindowEx created window {hwnd}", ":trace:opengl:wglCreateContext ",
                     ":trace:opengl:wglMakeCurrent ", ":trace:win:show_window hwnd={hwnd},"},
                    ":trace:opengl:wgl", 1, 3}),
    [](const testing::TestParamInfo<StartUpCase>& p) { return std::string(p.param.name); });

// --fullscreen starts as a borderless window over the whole screen; F11 goes to the 600 x 300
// overlapped window at (100, 100) and back. Wine may give each style an X window of its own, so
// the window is looked for again after each change, until one has the size wanted.
TEST_F(WineWindow, FullscreenCoversTheScreenAndF11GoesToTheWindowAndBack) {
    ASSERT_NO_FATAL_FAILURE(startProgram({"--fullscreen"}));

    const auto waitForPlace = [this](bool fullscreen) {
        return tess_test::waitUntil(
            [&] {
                if (!demo_.waitForWindow()) return false;
                const std::optional<tess_test::WindowGeometry> client =
                    tess_test::windowGeometry(demo_.display(), demo_.window());
                if (!client) return false;
                if (fullscreen) {
                    return client->x == 0 && client->y == 0 && client->width == 1024 && client->height == 768;
                }
                return client->x >= 100 && client->y >= 100 && client->x + client->width <= 700 &&
                       client->y + client->height <= 400 && client->width > 600 - 40 && client->height > 300 - 60;
            },
            kPatience, 100ms);
    };
    const auto pressF11 = [this] {
        ASSERT_TRUE(demo_.focusWindow());
        ASSERT_TRUE(tess_test::pressKey(demo_.display(), XK_F11));
        ASSERT_TRUE(tess_test::releaseKey(demo_.display(), XK_F11));
    };

    ASSERT_TRUE(waitForPlace(true)) << "not over the whole screen; it said:\n" << demo_.output();
    EXPECT_TRUE(demo_.waitForPicture(
        [this](const Screenshot& shot) { return shot.width == 1024 && showsToonSurface(shot); },
        "the picture over the whole screen"));

    ASSERT_NO_FATAL_FAILURE(pressF11());
    ASSERT_TRUE(waitForPlace(false)) << "F11 did not bring back the window; it said:\n" << demo_.output();
    EXPECT_TRUE(waitForToonSurface());

    ASSERT_NO_FATAL_FAILURE(pressF11());
    ASSERT_TRUE(waitForPlace(true)) << "F11 did not cover the screen again; it said:\n" << demo_.output();
    EXPECT_TRUE(demo_.waitForPicture(
        [this](const Screenshot& shot) { return shot.width == 1024 && shot.height == 768 && showsToonSurface(shot); },
        "the picture over the whole screen again"));

    ASSERT_TRUE(demo_.focusWindow());
    EXPECT_TRUE(demo_.escapeEndsWith(0));
}

// The viewer's keys, drag and wheel reach the Windows build's window as they reach the Linux
// one's (WM_CHAR, the left button's drag with the mouse captured, WM_MOUSEWHEEL), typed and
// moved through the X server (xdotool): each change in the window's title.
TEST_F(WineWindow, TakesTheViewersKeysDragAndWheel) {
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_TRUE(waitForToonSurface());
    const std::string window = std::to_string(demo_.window());
    const auto xdotool = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xdotool");
        tess_test::ChildOptions options;
        options.setEnvironment = {{"DISPLAY", demo_.displayName()}};
        return tess_test::runToEnd(arguments, options, kPatience).exitCode == 0;
    };
    const auto titled = [&](const std::string& differs) {
        const std::string wanted = differs.empty() ? std::string(kDemoTitle) : std::string(kDemoTitle) + " - " + differs;
        std::string title;
        const bool seen = tess_test::waitUntil(
            [&] {
                char* name = nullptr;
                if (XFetchName(demo_.display(), demo_.window(), &name) != 0 && name != nullptr) title = name;
                if (name != nullptr) XFree(name);
                return title == wanted;
            },
            kPatience);
        return seen ? testing::AssertionSuccess() : testing::AssertionFailure() << "the title is '" << title << "'";
    };
    // Wine learns of keys from the X events of the window with the focus.
    ASSERT_TRUE(demo_.focusWindow());
    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "B", "C"}));
    EXPECT_TRUE(titled("4 balls, 48 cells"));
    ASSERT_TRUE(xdotool({"mousemove", "--window", window, "200", "100", "mousedown", "1", "mousemove", "--window",
                         window, "230", "110", "mousemove", "--window", window, "260", "120", "mouseup", "1"}));
    EXPECT_TRUE(titled("4 balls, 48 cells, camera 330,10,0"));
    ASSERT_TRUE(xdotool({"click", "4"}));
    EXPECT_TRUE(titled("4 balls, 48 cells, camera 330,10,-1"));
    ASSERT_TRUE(demo_.focusWindow());
    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "r"}));
    EXPECT_TRUE(titled(""));
    EXPECT_TRUE(waitForToonSurface());
    EXPECT_TRUE(demo_.escapeEndsWith(0));
}

}  // namespace
