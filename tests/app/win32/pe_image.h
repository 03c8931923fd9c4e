// Just enough of the Portable Executable format to check what a Windows build carries: its
// subsystem, the DLLs it imports, its sections and its resources (with the version resource
// and the string table read back), every read bounds-checked.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tess_windows_test {

constexpr std::uint32_t kResourceTypeIcon = 3;
constexpr std::uint32_t kResourceTypeString = 6;
constexpr std::uint32_t kResourceTypeGroupIcon = 14;
constexpr std::uint32_t kResourceTypeVersion = 16;
constexpr std::uint16_t kSubsystemWindowsGui = 2;
constexpr std::uint16_t kSubsystemWindowsConsole = 3;
// DllCharacteristics bits: ASLR with 64-bit addresses, ASLR at all, data not executable.
constexpr std::uint16_t kDllHighEntropyVa = 0x0020;
constexpr std::uint16_t kDllDynamicBase = 0x0040;
constexpr std::uint16_t kDllNxCompat = 0x0100;

// A section as the image lays it out: its name, where it is loaded, and its bytes in the file.
struct SectionContents {
    std::string name;
    std::uint32_t virtualAddress = 0;
    std::uint32_t virtualSize = 0;
    std::vector<std::uint8_t> bytes;
};

// A version resource (VS_VERSIONINFO) read back: the fixed part's versions as their four
// numbers, and the strings of its first string table, by key.
struct VersionInfo {
    std::uint16_t fileVersion[4] = {};
    std::uint16_t productVersion[4] = {};
    std::map<std::string, std::string> strings;
};

class PeImage {
public:
    // False, with error(), when the bytes are not a PE32+ image this reader understands.
    bool parse(std::vector<std::uint8_t> bytes);
    const std::string& error() const { return error_; }

    std::uint16_t subsystem() const { return subsystem_; }
    // The COFF header's link time (seconds since 1970; 0 when the linker wrote none).
    std::uint32_t timeDateStamp() const { return timeDateStamp_; }
    std::uint16_t dllCharacteristics() const { return dllCharacteristics_; }
    // The DLL names of the import directory, as written there.
    std::vector<std::string> importedDlls() const;
    // The data of resource (type, numeric id) in its first language; nothing when absent.
    std::optional<std::vector<std::uint8_t>> resource(std::uint32_t type, std::uint32_t id) const;
    // The numeric ids of the resources of one type.
    std::vector<std::uint32_t> resourceIds(std::uint32_t type) const;
    // The version resource (id 1); nothing, with error, when it is absent or malformed.
    std::optional<VersionInfo> versionInfo(std::string& error) const;
    // The string of the string table with this id; nothing when it has none.
    std::optional<std::string> stringResource(std::uint32_t id) const;
    std::uint32_t entryPoint() const { return entryPoint_; }
    std::vector<SectionContents> sections() const;

private:
    struct Section {
        std::string name;
        std::uint32_t virtualAddress;
        std::uint32_t virtualSize;
        std::uint32_t rawOffset;
        std::uint32_t rawSize;
    };
    struct Directory {
        std::uint32_t rva = 0;
        std::uint32_t size = 0;
    };
    struct ResourceEntry {
        std::uint32_t id;
        bool named;
        bool isDirectory;
        std::uint32_t offset;  // from the start of the resource section
    };

    std::optional<std::uint32_t> fileOffset(std::uint32_t rva) const;
    std::optional<std::uint32_t> u32At(std::uint32_t offset) const;
    std::optional<std::uint16_t> u16At(std::uint32_t offset) const;
    std::vector<ResourceEntry> resourceDirectory(std::uint32_t offset) const;
    std::optional<ResourceEntry> resourceEntry(std::uint32_t directoryOffset, std::uint32_t id) const;

    std::vector<std::uint8_t> bytes_;
    std::vector<Section> sections_;
    Directory imports_;
    Directory resources_;
    std::uint16_t subsystem_ = 0;
    std::uint32_t entryPoint_ = 0;
    std::uint32_t timeDateStamp_ = 0;
    std::uint16_t dllCharacteristics_ = 0;
    std::string error_;
};

// What tells two images apart beside their resources, in words, or empty when nothing does:
// the entry point, the subsystem, and every section but the resources' (.rsrc) by its name,
// address, size and bytes. Two programs linked from the same objects differ in nothing else.
std::string differenceBesideResources(const PeImage& a, const PeImage& b);

}  // namespace tess_windows_test
