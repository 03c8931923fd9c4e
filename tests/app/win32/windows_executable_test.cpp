// What the cross-built executables carry, read from their PE headers and link maps: the file
// icon (resource 500, the committed .ico), their version resources and the screensaver's name
// in the system's list, the subsystem, no DLL beyond Windows' known ones, the hardening the
// Linux programs have, and the GL libraries delay-loaded; and that the screensaver is the
// program itself but for those resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/app/win32/icon_picture.h"
#include "tests/app/win32/link_map.h"
#include "tests/app/win32/pe_image.h"

namespace {

using tess_windows_test::IconEntry;
using tess_windows_test::LinkedMember;
using tess_windows_test::PeImage;

constexpr std::uint32_t kIconResourceId = 500;

PeImage readImage(const std::string& path) {
    PeImage image;
    EXPECT_TRUE(image.parse(tess_windows_test::readFileBytes(path))) << path << ": " << image.error();
    return image;
}

class EachProgram : public testing::TestWithParam<const char*> {};

TEST_P(EachProgram, CarriesIcon500ThatIsTheCommittedIcon) {
    const PeImage exe = readImage(GetParam());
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

INSTANTIATE_TEST_SUITE_P(WindowsExecutable, EachProgram, testing::Values(TESSALOON_WINDOWS_EXE, TESSALOON_WINDOWS_SCR),
                         [](const testing::TestParamInfo<const char*>& program) {
                             return std::string(program.param).back() == 'r' ? "Screensaver" : "Program";
                         });

// What Explorer's file properties show, and for the screensaver the name Windows' screensaver
// list shows: the string with id 1 of a .scr's string table.
struct VersionedProgram {
    const char* name;
    const char* path;
    const char* fileName;
    const char* description;
    std::optional<std::string> listedName;
};

class Versioned : public testing::TestWithParam<VersionedProgram> {};

TEST_P(Versioned, CarriesItsVersionResourceAndOnlyTheScreensaverItsListedName) {
    const VersionedProgram& program = GetParam();
    const PeImage image = readImage(program.path);
    std::string error;
    const std::optional<tess_windows_test::VersionInfo> version = image.versionInfo(error);
    ASSERT_TRUE(version) << error;

    // "1.1.0" as the four numbers 1.1.0.0, in the fixed part and in the strings.
    std::uint16_t numbers[4] = {};
    ASSERT_EQ(std::sscanf(TESSALOON_VERSION, "%hu.%hu.%hu", &numbers[0], &numbers[1], &numbers[2]), 3);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(version->fileVersion[i], numbers[i]) << i;
        EXPECT_EQ(version->productVersion[i], numbers[i]) << i;
    }
    std::map<std::string, std::string> strings = version->strings;
    EXPECT_EQ(strings["ProductName"], "Tessaloon");
    EXPECT_EQ(strings["ProductVersion"], TESSALOON_VERSION);
    EXPECT_EQ(strings["FileVersion"], TESSALOON_VERSION);
    EXPECT_EQ(strings["FileDescription"], program.description);
    EXPECT_EQ(strings["OriginalFilename"], program.fileName);
    EXPECT_FALSE(strings["CompanyName"].empty());
    EXPECT_NE(strings["LegalCopyright"].find("MIT"), std::string::npos) << strings["LegalCopyright"];

    EXPECT_EQ(image.stringResource(1), program.listedName);
}

INSTANTIATE_TEST_SUITE_P(
    WindowsExecutable, Versioned,
    testing::Values(VersionedProgram{"Program", TESSALOON_WINDOWS_EXE, "tessaloon.exe", "Tessaloon", std::nullopt},
                    VersionedProgram{"Screensaver", TESSALOON_WINDOWS_SCR, "tessaloon.scr", "Tessaloon screensaver",
                                     std::string("Tessaloon")}),
    [](const testing::TestParamInfo<VersionedProgram>& program) { return std::string(program.param.name); });

// Linked from the same objects, the two differ in their resources alone: the screensaver runs
// the program's code, and a test of either is a test of both.
TEST(WindowsExecutable, ScreensaverIsTheProgramButForItsResources) {
    const PeImage program = readImage(TESSALOON_WINDOWS_EXE);
    const PeImage screensaver = readImage(TESSALOON_WINDOWS_SCR);
    EXPECT_EQ(tess_windows_test::differenceBesideResources(program, screensaver), "");
    // And the comparison does look: the digest tool, another program, differs.
    EXPECT_NE(tess_windows_test::differenceBesideResources(program, readImage(TESSALOON_WINDOWS_DIGEST_EXE)), "");
}

TEST(WindowsExecutable, DemoIsAWindowsProgramAndTheDigestAConsoleOne) {
    // A console subsystem would open a console window next to the demo's own.
    EXPECT_EQ(readImage(TESSALOON_WINDOWS_EXE).subsystem(), tess_windows_test::kSubsystemWindowsGui);
    EXPECT_EQ(readImage(TESSALOON_WINDOWS_DIGEST_EXE).subsystem(), tess_windows_test::kSubsystemWindowsConsole);
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Every DLL they import is one of Windows' known DLLs, which the loader takes from the system
// folder whatever lies beside the program. OPENGL32.dll and GLU32.dll are not: a DLL of that
// name in the program's folder would be loaded first, so the demo delay-loads them instead
// (from the system folder only, which the Wine tests show). The C and C++ runtimes are linked
// in; msvcrt is Windows' own; advapi32 keeps the screensaver's settings in the registry and
// seeds the stack protector's guard.
TEST(WindowsExecutable, ImportsOnlyDllsWindowsTakesFromItsOwnFolder) {
    const std::set<std::string> known = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll", "advapi32.dll"};
    for (const char* path : {TESSALOON_WINDOWS_EXE, TESSALOON_WINDOWS_SCR, TESSALOON_WINDOWS_DIGEST_EXE}) {
        SCOPED_TRACE(path);
        const std::vector<std::string> imports = readImage(path).importedDlls();
        EXPECT_FALSE(imports.empty());
        for (const std::string& dll : imports) EXPECT_EQ(known.count(lowered(dll)), 1u) << dll;
    }
}

// ASLR with 64-bit addresses and a data segment that cannot run, as on Linux.
TEST(WindowsExecutable, AreLoadedAtRandomAddressesWithDataThatCannotRun) {
    const std::uint16_t wanted =
        tess_windows_test::kDllHighEntropyVa | tess_windows_test::kDllDynamicBase | tess_windows_test::kDllNxCompat;
    for (const char* path : {TESSALOON_WINDOWS_EXE, TESSALOON_WINDOWS_SCR, TESSALOON_WINDOWS_DIGEST_EXE}) {
        EXPECT_EQ(readImage(path).dllCharacteristics() & wanted, wanted) << path;
    }
}

// Their own code calls the stack protector's check, which comes in with mingw's libssp (the
// programs are stripped; their link maps show it).
TEST(WindowsExecutable, OwnCodeIsBuiltWithTheStackProtector) {
    for (const char* map : {TESSALOON_WINDOWS_EXE_MAP, TESSALOON_WINDOWS_SCR_MAP, TESSALOON_WINDOWS_DIGEST_MAP}) {
        SCOPED_TRACE(map);
        const std::vector<LinkedMember> members = tess_windows_test::linkedMembers(map);
        ASSERT_FALSE(members.empty()) << "no link map";
        bool guarded = false;
        for (const LinkedMember& m : members) {
            guarded |= m.member.find("libssp.a(") != std::string::npos && m.referrer.rfind("/usr/", 0) != 0 &&
                       m.symbol.rfind("__stack_chk_", 0) == 0;
        }
        EXPECT_TRUE(guarded) << "no object of the program's own needed __stack_chk_fail or __stack_chk_guard";
    }
}

// The GL functions come from the delay-load libraries, whose helper calls the program's own
// hook: no member of the runtime was linked to stand in for it; in both programs' links.
TEST(WindowsExecutable, DemoDelayLoadsTheGlLibrariesThroughItsOwnHook) {
    for (const char* map : {TESSALOON_WINDOWS_EXE_MAP, TESSALOON_WINDOWS_SCR_MAP}) {
        SCOPED_TRACE(map);
        const std::vector<LinkedMember> members = tess_windows_test::linkedMembers(map);
        ASSERT_FALSE(members.empty()) << "no link map";
        std::set<std::string> delayLoaded;
        for (const LinkedMember& m : members) {
            EXPECT_NE(m.symbol, "__pfnDliNotifyHook2") << m.member << " was linked for the hook";
            if (m.symbol.rfind("__imp_gl", 0) == 0 || m.symbol.rfind("__imp_wgl", 0) == 0) {
                const std::size_t slash = m.member.rfind('/');
                const std::string library = m.member.substr(slash + 1, m.member.find('(') - slash - 1);
                EXPECT_NE(library.find("-delay.a"), std::string::npos) << m.symbol << " from " << m.member;
                delayLoaded.insert(library);
            }
        }
        EXPECT_EQ(delayLoaded.count("libopengl32-delay.a"), 1u) << "no GL function delay-loaded";
    }
}

}  // namespace
