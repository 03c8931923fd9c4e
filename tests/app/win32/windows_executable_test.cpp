// What the cross-built executables carry, read from their PE headers: the file icon
// (resource 500, the committed .ico), the subsystem, and no DLL beyond Windows' own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/app/win32/icon_picture.h"
#include "tests/app/win32/pe_image.h"

namespace {

using tess_windows_test::IconEntry;
using tess_windows_test::PeImage;

constexpr std::uint32_t kIconResourceId = 500;

PeImage readImage(const std::string& path) {
    PeImage image;
    EXPECT_TRUE(image.parse(tess_windows_test::readFileBytes(path))) << path << ": " << image.error();
    return image;
}

TEST(WindowsExecutable, CarriesIcon500ThatIsTheCommittedIcon) {
    const PeImage exe = readImage(TESSALOON_WINDOWS_EXE);
    EXPECT_EQ(exe.resourceIds(tess_windows_test::kResourceTypeGroupIcon), std::vector<std::uint32_t>{kIconResourceId});

    const std::optional<std::vector<std::uint8_t>> group = exe.resource(tess_windows_test::kResourceTypeGroupIcon, kIconResourceId);
    ASSERT_TRUE(group) << "no group-icon resource 500";
    std::string error;
    const auto entries = tess_windows_test::parseIconDirectory(*group, true, error);
    ASSERT_TRUE(entries) << error;
    ASSERT_EQ(entries->size(), 1u);
    const IconEntry& entry = entries->front();
    EXPECT_EQ(entry.width, 32);
    EXPECT_EQ(entry.height, 32);
    EXPECT_EQ(entry.colourCount, 16);
    EXPECT_EQ(entry.bitsPerPixel, 4);

    // The group points at the image by RT_ICON id; that image is the .ico file's, byte for byte.
    const std::optional<std::vector<std::uint8_t>> image = exe.resource(tess_windows_test::kResourceTypeIcon, entry.offsetOrId);
    ASSERT_TRUE(image) << "no icon image " << entry.offsetOrId;
    const std::vector<std::uint8_t> file = tess_windows_test::readFileBytes(TESSALOON_SOURCE_DIR "/app/icon/tessaloon.ico");
    const auto fileEntries = tess_windows_test::parseIconDirectory(file, false, error);
    ASSERT_TRUE(fileEntries && fileEntries->size() == 1) << error;
    const IconEntry& fileEntry = fileEntries->front();
    ASSERT_LE(static_cast<std::size_t>(fileEntry.offsetOrId) + fileEntry.bytes, file.size());
    EXPECT_EQ(*image, std::vector<std::uint8_t>(file.begin() + fileEntry.offsetOrId,
                                               file.begin() + fileEntry.offsetOrId + fileEntry.bytes));
}

TEST(WindowsExecutable, DemoIsAWindowsProgramAndTheDigestAConsoleOne) {
    // A console subsystem would open a console window next to the demo's own.
    EXPECT_EQ(readImage(TESSALOON_WINDOWS_EXE).subsystem(), tess_windows_test::kSubsystemWindowsGui);
    EXPECT_EQ(readImage(TESSALOON_WINDOWS_DIGEST_EXE).subsystem(), tess_windows_test::kSubsystemWindowsConsole);
}

TEST(WindowsExecutable, NeedsNoDllBeyondThoseOfWindows) {
    // The C and C++ runtimes are linked in; msvcrt is part of Windows, and so is advapi32, which
    // keeps the screensaver's settings in the registry.
    const std::set<std::string> system = {"kernel32.dll", "user32.dll", "gdi32.dll", "opengl32.dll", "glu32.dll",
                                          "msvcrt.dll", "advapi32.dll"};
    for (const char* path : {TESSALOON_WINDOWS_EXE, TESSALOON_WINDOWS_DIGEST_EXE}) {
        SCOPED_TRACE(path);
        const std::vector<std::string> imports = readImage(path).importedDlls();
        EXPECT_FALSE(imports.empty());
        for (std::string dll : imports) {
            std::transform(dll.begin(), dll.end(), dll.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            EXPECT_EQ(system.count(dll), 1u) << dll;
        }
    }
}

}  // namespace
