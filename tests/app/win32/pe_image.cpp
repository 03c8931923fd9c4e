// Reads the headers, section table, import directory and resource tree of a PE32+ image.
#include "tests/app/win32/pe_image.h"

#include <utility>

namespace tess_windows_test {

namespace {

constexpr std::uint16_t kPe32PlusMagic = 0x20b;
constexpr std::uint32_t kDirectoryImport = 1;
constexpr std::uint32_t kDirectoryResource = 2;
constexpr std::uint32_t kResourceSubdirectoryBit = 0x80000000u;
constexpr std::uint32_t kResourceNameBit = 0x80000000u;

}  // namespace

std::optional<std::uint32_t> PeImage::u32At(std::uint32_t offset) const {
    if (static_cast<std::uint64_t>(offset) + 4 > bytes_.size()) return std::nullopt;
    return static_cast<std::uint32_t>(bytes_[offset]) | static_cast<std::uint32_t>(bytes_[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes_[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes_[offset + 3]) << 24;
}

std::optional<std::uint16_t> PeImage::u16At(std::uint32_t offset) const {
    if (static_cast<std::uint64_t>(offset) + 2 > bytes_.size()) return std::nullopt;
    return static_cast<std::uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
}

bool PeImage::parse(std::vector<std::uint8_t> bytes) {
    bytes_ = std::move(bytes);
    sections_.clear();
    error_.clear();
    if (bytes_.size() < 0x40 || bytes_[0] != 'M' || bytes_[1] != 'Z') {
        error_ = "no MZ header";
        return false;
    }
    const std::uint32_t peOffset = u32At(0x3c).value_or(0);
    if (u32At(peOffset) != std::optional<std::uint32_t>(0x00004550u)) {
        error_ = "no PE signature";
        return false;
    }
    const std::uint32_t coff = peOffset + 4;
    const std::uint16_t sectionCount = u16At(coff + 2).value_or(0);
    const std::uint16_t optionalSize = u16At(coff + 16).value_or(0);
    const std::uint32_t optional = coff + 20;
    if (u16At(optional) != std::optional<std::uint16_t>(kPe32PlusMagic)) {
        error_ = "not a PE32+ (64-bit) image";
        return false;
    }
    subsystem_ = u16At(optional + 68).value_or(0);
    timeDateStamp_ = u32At(coff + 4).value_or(0);
    dllCharacteristics_ = u16At(optional + 70).value_or(0);
    const std::uint32_t directoryCount = u32At(optional + 108).value_or(0);
    auto directory = [&](std::uint32_t index) {
        Directory d;
        if (index < directoryCount) {
            d.rva = u32At(optional + 112 + 8 * index).value_or(0);
            d.size = u32At(optional + 116 + 8 * index).value_or(0);
        }
        return d;
    };
    imports_ = directory(kDirectoryImport);
    resources_ = directory(kDirectoryResource);

    const std::uint32_t table = optional + optionalSize;
    for (std::uint32_t i = 0; i < sectionCount; ++i) {
        const std::uint32_t header = table + 40 * i;
        const auto virtualSize = u32At(header + 8);
        const auto virtualAddress = u32At(header + 12);
        const auto rawSize = u32At(header + 16);
        const auto rawOffset = u32At(header + 20);
        if (!virtualSize || !virtualAddress || !rawSize || !rawOffset) {
            error_ = "section table cut short";
            return false;
        }
        sections_.push_back(Section{*virtualAddress, *virtualSize, *rawOffset, *rawSize});
    }
    return true;
}

std::optional<std::uint32_t> PeImage::fileOffset(std::uint32_t rva) const {
    for (const Section& section : sections_) {
        if (rva >= section.virtualAddress && rva - section.virtualAddress < section.rawSize) {
            return section.rawOffset + (rva - section.virtualAddress);
        }
    }
    return std::nullopt;
}

std::vector<std::string> PeImage::importedDlls() const {
    std::vector<std::string> names;
    const std::optional<std::uint32_t> start = fileOffset(imports_.rva);
    if (imports_.rva == 0 || !start) return names;
    // Descriptors of 20 bytes, ended by one of zeros; the name RVA is the fourth field.
    for (std::uint32_t descriptor = *start;; descriptor += 20) {
        const std::optional<std::uint32_t> nameRva = u32At(descriptor + 12);
        if (!nameRva || *nameRva == 0) break;
        const std::optional<std::uint32_t> name = fileOffset(*nameRva);
        if (!name) break;
        std::string text;
        for (std::uint32_t i = *name; i < bytes_.size() && bytes_[i] != 0; ++i) text.push_back(static_cast<char>(bytes_[i]));
        names.push_back(text);
    }
    return names;
}

std::vector<PeImage::ResourceEntry> PeImage::resourceDirectory(std::uint32_t offset) const {
    std::vector<ResourceEntry> entries;
    const std::optional<std::uint32_t> base = fileOffset(resources_.rva);
    if (resources_.rva == 0 || !base) return entries;
    const std::uint32_t at = *base + offset;
    const std::uint16_t named = u16At(at + 12).value_or(0);
    const std::uint16_t numbered = u16At(at + 14).value_or(0);
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(named) + numbered; ++i) {
        const std::optional<std::uint32_t> name = u32At(at + 16 + 8 * i);
        const std::optional<std::uint32_t> target = u32At(at + 20 + 8 * i);
        if (!name || !target) break;
        entries.push_back(ResourceEntry{*name & ~kResourceNameBit, (*name & kResourceNameBit) != 0,
                                        (*target & kResourceSubdirectoryBit) != 0, *target & ~kResourceSubdirectoryBit});
    }
    return entries;
}

std::optional<PeImage::ResourceEntry> PeImage::resourceEntry(std::uint32_t directoryOffset, std::uint32_t id) const {
    for (const ResourceEntry& entry : resourceDirectory(directoryOffset)) {
        if (!entry.named && entry.id == id) return entry;
    }
    return std::nullopt;
}

std::vector<std::uint32_t> PeImage::resourceIds(std::uint32_t type) const {
    std::vector<std::uint32_t> ids;
    const std::optional<ResourceEntry> typeEntry = resourceEntry(0, type);
    if (!typeEntry || !typeEntry->isDirectory) return ids;
    for (const ResourceEntry& entry : resourceDirectory(typeEntry->offset)) {
        if (!entry.named) ids.push_back(entry.id);
    }
    return ids;
}

std::optional<std::vector<std::uint8_t>> PeImage::resource(std::uint32_t type, std::uint32_t id) const {
    // Three levels: type, then id, then language; the last leads to a data entry.
    const std::optional<ResourceEntry> typeEntry = resourceEntry(0, type);
    if (!typeEntry || !typeEntry->isDirectory) return std::nullopt;
    const std::optional<ResourceEntry> idEntry = resourceEntry(typeEntry->offset, id);
    if (!idEntry || !idEntry->isDirectory) return std::nullopt;
    const std::vector<ResourceEntry> languages = resourceDirectory(idEntry->offset);
    if (languages.empty() || languages.front().isDirectory) return std::nullopt;

    const std::optional<std::uint32_t> base = fileOffset(resources_.rva);
    const std::optional<std::uint32_t> dataRva = u32At(*base + languages.front().offset);
    const std::optional<std::uint32_t> dataSize = u32At(*base + languages.front().offset + 4);
    if (!dataRva || !dataSize) return std::nullopt;
    const std::optional<std::uint32_t> data = fileOffset(*dataRva);
    if (!data || static_cast<std::uint64_t>(*data) + *dataSize > bytes_.size()) return std::nullopt;
    return std::vector<std::uint8_t>(bytes_.begin() + *data, bytes_.begin() + *data + *dataSize);
}

}  // namespace tess_windows_test
