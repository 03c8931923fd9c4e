// The viewer's keys, drag and wheel on the demo binary's own window under an Xvfb, typed and
// moved through the server as a person's are (xdotool, over XTest): each parameter's key, the
// camera turned by a drag and moved by the wheel, the pause, the reset and the keys shown,
// each seen in the window's title and picture; and the parameters and ramp of the command line.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/demo_identity.h"
#include "tests/app/demo_binary.h"
#include "tests/support/child_process.h"
#include "tests/support/demo_on_xvfb.h"
#include "tests/support/demo_picture.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/wait_until.h"

namespace tess_app_test {
namespace {

using namespace std::chrono_literals;
using tess_test::Screenshot;

const std::string kTitle = kDemoTitle;

class DemoViewer : public testing::Test {
protected:
    testing::AssertionResult startDemo(std::vector<std::string> arguments, const std::string& title = kTitle) {
        arguments.insert(arguments.begin(), TESSALOON_BINARY);
        if (!demo_.startProgram(arguments, inSourceTree())) return testing::AssertionFailure() << "no start";
        const testing::AssertionResult window = demo_.waitForWindow(title);
        if (!window) return window;
        return demo_.waitForPicture(tess_test::showsOutlinedSurface, "an outlined surface on grey");
    }

    // xdotool on the session's server; true when it did all it was asked.
    bool xdotool(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        tess_test::ChildOptions options;
        options.setEnvironment = {{"DISPLAY", demo_.displayName()}};
        return tess_test::runToEnd(argv, options, kPatience).exitCode == 0;
    }
    // Keys typed into the window, which has the focus, through the server's keyboard.
    bool type(const std::vector<std::string>& keys) {
        if (!demo_.focusWindow()) return false;
        std::vector<std::string> arguments = {"key", "--clearmodifiers"};
        arguments.insert(arguments.end(), keys.begin(), keys.end());
        return xdotool(arguments);
    }

    std::string title() {
        char* name = nullptr;
        std::string text;
        if (XFetchName(demo_.display(), demo_.window(), &name) != 0 && name != nullptr) text = name;
        if (name != nullptr) XFree(name);
        return text;
    }
    testing::AssertionResult titled(const std::string& wanted) {
        if (tess_test::waitUntil([&] { return title() == wanted; }, kPatience)) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the title is '" << title() << "', not '" << wanted << "'";
    }
    std::string window() const { return std::to_string(demo_.window()); }

    tess_test::DemoOnXvfb demo_{kPatience};
};

// At the defaults the title is the demo's own; each key moves its parameter, which the title
// names; the reset brings back the demo's own title, and Escape still ends it with 0.
TEST_F(DemoViewer, KeysChangeTheParametersTheTitleNames) {
    ASSERT_TRUE(startDemo({}));
    EXPECT_EQ(title(), kTitle);
    ASSERT_TRUE(type({"B", "B", "C", "T", "s"}));
    EXPECT_TRUE(titled(kTitle + " - 5 balls, 48 cells, threshold 1.125, speed 0.5"));
    EXPECT_TRUE(demo_.waitForPicture(tess_test::showsOutlinedSurface, "the new layout drawn"));
    ASSERT_TRUE(type({"b", "c", "c", "t", "S"}));
    EXPECT_TRUE(titled(kTitle + " - 4 balls, 32 cells"));
    ASSERT_TRUE(type({"h"}));
    EXPECT_TRUE(titled(kTitle + " - keys: b/B balls, c/C cells, t/T threshold, s/S speed, Space pause, r reset, h "
                                "keys; drag turns, wheel zooms"));
    ASSERT_TRUE(type({"h", "r"}));
    EXPECT_TRUE(titled(kTitle));
    EXPECT_TRUE(demo_.escapeEndsWith(0));
}

// A drag of the left button turns the camera half a degree a pixel and the picture with it;
// the wheel moves it a step a notch, nearer turned away; the reset brings the default's back.
TEST_F(DemoViewer, TheDragTurnsTheCameraAndTheWheelMovesIt) {
    ASSERT_TRUE(startDemo({}));
    ASSERT_TRUE(type({"space"}));  // paused: the picture changes with the camera alone
    ASSERT_TRUE(titled(kTitle + " - paused"));
    std::this_thread::sleep_for(200ms);  // the frame under way when the key came is done
    const Screenshot before = tess_test::readWindowPixels(demo_.display(), demo_.window());
    ASSERT_TRUE(xdotool({"mousemove", "--window", window(), "300", "150", "mousedown", "1", "mousemove", "--window",
                         window(), "330", "160", "mousemove", "--window", window(), "360", "170", "mouseup", "1"}));
    EXPECT_TRUE(titled(kTitle + " - camera 330,10,0, paused"));
    EXPECT_TRUE(demo_.waitForPicture(
        [&](const Screenshot& shot) { return tess_test::showsOutlinedSurface(shot) && !tess_test::samePicture(shot, before); },
        "the surface from the turned camera"));
    ASSERT_TRUE(xdotool({"click", "4", "click", "4", "click", "5"}));
    EXPECT_TRUE(titled(kTitle + " - camera 330,10,-1, paused"));
    ASSERT_TRUE(type({"r"}));
    EXPECT_TRUE(titled(kTitle + " - paused"));
    // Paused throughout, the default camera again draws the very picture it drew.
    EXPECT_TRUE(demo_.waitForPicture([&](const Screenshot& shot) { return tess_test::samePicture(shot, before); },
                                     "the picture of the default camera again"));
}

// Space stops the picture where it is and goes on from there.
TEST_F(DemoViewer, SpacePausesAndResumes) {
    ASSERT_TRUE(startDemo({}));
    ASSERT_TRUE(type({"space"}));
    ASSERT_TRUE(titled(kTitle + " - paused"));
    std::this_thread::sleep_for(200ms);  // the frame under way when the key came is done
    const Screenshot paused = tess_test::readWindowPixels(demo_.display(), demo_.window());
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(tess_test::samePicture(tess_test::readWindowPixels(demo_.display(), demo_.window()), paused))
        << "the picture moved while paused";
    ASSERT_TRUE(type({"space"}));
    EXPECT_TRUE(titled(kTitle));
    EXPECT_TRUE(demo_.waitForPicture(
        [&](const Screenshot& shot) { return tess_test::showsOutlinedSurface(shot) && !tess_test::samePicture(shot, paused); },
        "the balls moving on"));
}

// Started with the parameters, the title names them from the first frame; --ramp's file
// shades the surface with its own levels.
TEST_F(DemoViewer, StartsFromTheParametersAndTheRampGiven) {
    const tess_test::ScratchDirectory scratch("tess-viewer-ramp");
    ASSERT_TRUE(scratch.ok());
    const std::filesystem::path ramp = scratch.path() / "ramp.txt";
    {
        std::ofstream out(ramp);
        for (int i = 0; i < 32; ++i) out << (i < 6 ? "0.2\n" : i < 12 ? "0.6\n" : "1.0\n");
    }
    ASSERT_TRUE(startDemo({"--balls", "16", "--cells=24", "--speed", "2", "--camera", "20,-15,1", "--ramp",
                           ramp.string()},
                          kTitle + " - 16 balls, 24 cells, speed 2, camera 20,-15,1"));
    EXPECT_TRUE(demo_.waitForPicture(
        [](const Screenshot& shot) { return tess_test::showsBands(shot, {153, 255}); }, "the ramp's own bands"));
    EXPECT_TRUE(demo_.escapeEndsWith(0));
}

}  // namespace
}  // namespace tess_app_test
