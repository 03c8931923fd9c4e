// The Windows build's defences at work under Wine: a program built with its flags stopped by
// the checked calls and by the stack protector, and the demo loading the GL libraries from the
// system folder, not a DLL of the same name put beside it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/demo_picture.h"
#include "tests/support/scratch_directory.h"
#include "tests/app/win32/wine_on_xvfb.h"
#include "tests/app/win32/wine_run.h"

namespace {

namespace fs = std::filesystem;

constexpr auto kPatience = tess_windows_test::kWinePatience;

// mingw's libssp ends a program it stops with a trap: an illegal instruction.
const std::string kStoppedByAGuard = "probe: exception 0xc000001d";

struct ProbeCase {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    std::string said;
};

void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.name; }

class WineHardeningProbe : public testing::TestWithParam<ProbeCase> {
protected:
    void TearDown() override {
        std::string error;
        EXPECT_TRUE(tess_windows_test::endWinePrefix(error)) << error;
    }
};

// Without the checked calls the copy would run over the buffer unseen and the probe end with
// 0; without the protector the smashed return address would fault (0xc0000005) instead.
TEST_P(WineHardeningProbe, IsStoppedWhereItWouldRunOverItsBuffer) {
    const ProbeCase& c = GetParam();
    const tess_test::ChildRun run =
        tess_test::runToEnd(tess_windows_test::wineCommand(TESSALOON_WINDOWS_HARDENING_PROBE, c.arguments),
                            tess_windows_test::wineOptions(TESSALOON_RUN_DIR, ""), kPatience);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, WineHardeningProbe,
    testing::Values(ProbeCase{"CopyThatFits", {"overflow", "16"}, 0, "probe: done"},
                    ProbeCase{"CopyPastTheBuffer", {"overflow", "40"}, 3, kStoppedByAGuard},
                    ProbeCase{"StackWritesThatFit", {"smash", "16"}, 0, "probe: done"},
                    ProbeCase{"StackWritesPastTheBuffer", {"smash", "40"}, 3, kStoppedByAGuard}),
    [](const testing::TestParamInfo<ProbeCase>& p) { return std::string(p.param.name); });

// OPENGL32.dll and GLU32.dll of someone else's beside a copy of the demo, and Wine told to
// prefer a DLL it finds over its own, as Windows always does: the demo draws with the
// system's, and the planted ones, which leave a mark when loaded, are never loaded.
class WineSystemLibraries : public tess_windows_test::WineOnXvfb {};

TEST_F(WineSystemLibraries, DemoLoadsTheGlLibrariesFromTheSystemFolderOnly) {
    tess_test::ScratchDirectory folder("tess-wine-planted");
    ASSERT_TRUE(folder.ok());
    fs::copy_file(TESSALOON_WINDOWS_EXE, folder.path() / "tessaloon.exe");
    fs::create_directories(folder.path() / "data");
    fs::copy_file(TESSALOON_RUN_DIR "/data/shader.txt", folder.path() / "data/shader.txt");
    for (const char* dll : {"OPENGL32.dll", "GLU32.dll"}) {
        fs::copy_file(fs::path(TESSALOON_WINDOWS_PLANTED_DLLS) / dll, folder.path() / dll);
    }
    tess_test::ChildOptions options = tess_windows_test::wineOptions(folder.path().string(), demo_.displayName());
    for (auto& [name, value] : options.setEnvironment) {
        if (name == "WINEDLLOVERRIDES") value += ";opengl32,glu32=n,b";
    }
    ASSERT_TRUE(demo_.start(tess_windows_test::wineCommand((folder.path() / "tessaloon.exe").string(), {}), options));
    EXPECT_TRUE(demo_.waitForPicture([this](const tess_test::Screenshot& shot) {
        return tess_test::showsToonSurface(shot, rampLevels_);
    }, "an outlined toon surface on grey", "planted-dll-failure.ppm"));
    EXPECT_TRUE(demo_.closeEndsWith(0));
    EXPECT_FALSE(fs::exists(folder.path() / "planted-DLL-loaded")) << "a DLL beside the program was loaded";
}

}  // namespace
