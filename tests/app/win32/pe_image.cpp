// Reads the headers, section table, import directory and resource tree of a PE32+ image, and
// the version resource's and the string table's contents.
#include "tests/app/win32/pe_image.h"

#include <utility>

namespace tess_windows_test {

namespace {

constexpr std::uint16_t kPe32PlusMagic = 0x20b;
constexpr std::uint32_t kDirectoryImport = 1;
constexpr std::uint32_t kDirectoryResource = 2;
// The same bit marks two different fields of a resource entry: here the second word, where it
// means a subdirectory, and below the first, where it means a name instead of a number.
constexpr std::uint32_t kResourceSubdirectoryBit = 0x80000000u;
constexpr std::uint32_t kResourceNameBit = 0x80000000u;

}  // namespace

// The sum is made in 64 bits because an offset such as 0xfffffffe would wrap to 2 in 32 and pass
// the test. Nothing is returned when the four bytes do not all lie in the file.
std::optional<std::uint32_t> PeImage::u32At(std::uint32_t offset) const {
    if (static_cast<std::uint64_t>(offset) + 4 > bytes_.size()) return std::nullopt;
    return static_cast<std::uint32_t>(bytes_[offset]) | static_cast<std::uint32_t>(bytes_[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes_[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes_[offset + 3]) << 24;
}

std::optional<std::uint16_t> PeImage::u16At(std::uint32_t offset) const {
    if (static_cast<std::uint64_t>(offset) + 2 > bytes_.size()) return std::nullopt;
    return static_cast<std::uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
}

// Takes over the bytes and drops the previous image's sections and error, so one object can parse
// several images. After a failure the header fields may be unset or left from before; only error()
// is meaningful then.
bool PeImage::parse(std::vector<std::uint8_t> bytes) {
    bytes_ = std::move(bytes);
    sections_.clear();
    error_.clear();
    if (bytes_.size() < 0x40 || bytes_[0] != 'M' || bytes_[1] != 'Z') {
        error_ = "no MZ header";
        return false;
    }
    // The size test above covers these last 4 of the first 0x40 bytes, so the read cannot fail.
    const std::uint32_t peOffset = u32At(0x3c).value_or(0);
    // "PE" and two zeros, read little-endian. Comparing optionals makes an offset outside the file
    // fail just as a wrong signature does.
    if (u32At(peOffset) != std::optional<std::uint32_t>(0x00004550u)) {
        error_ = "no PE signature";
        return false;
    }
    const std::uint32_t coff = peOffset + 4;
    const std::uint16_t sectionCount = u16At(coff + 2).value_or(0);
    const std::uint16_t optionalSize = u16At(coff + 16).value_or(0);
    const std::uint32_t optional = coff + 20;
    // The magic must be settled first: the directory count and table read below lie at other
    // offsets in a 32-bit image.
    if (u16At(optional) != std::optional<std::uint16_t>(kPe32PlusMagic)) {
        error_ = "not a PE32+ (64-bit) image";
        return false;
    }
    subsystem_ = u16At(optional + 68).value_or(0);
    entryPoint_ = u32At(optional + 16).value_or(0);
    timeDateStamp_ = u32At(coff + 4).value_or(0);
    dllCharacteristics_ = u16At(optional + 70).value_or(0);
    const std::uint32_t directoryCount = u32At(optional + 108).value_or(0);
    auto directory = [&](std::uint32_t index) {
        Directory d;
        // A directory the image does not have keeps an RVA of 0, which importedDlls and
        // resourceDirectory take as none. The resource directory, index 2, has its RVA at optional
        // + 128 and its size at optional + 132.
        if (index < directoryCount) {
            d.rva = u32At(optional + 112 + 8 * index).value_or(0);
            d.size = u32At(optional + 116 + 8 * index).value_or(0);
        }
        return d;
    };
    imports_ = directory(kDirectoryImport);
    resources_ = directory(kDirectoryResource);

    // The table follows the optional header at the length the file states, since that header
    // varies with its number of directories.
    const std::uint32_t table = optional + optionalSize;
    for (std::uint32_t i = 0; i < sectionCount; ++i) {
        const std::uint32_t header = table + 40 * i;
        const auto virtualSize = u32At(header + 8);
        const auto virtualAddress = u32At(header + 12);
        const auto rawSize = u32At(header + 16);
        const auto rawOffset = u32At(header + 20);
        // With the field at header + 20 read, the name's 8 bytes before it are known to exist, so
        // the loop below indexes them directly.
        if (!virtualSize || !virtualAddress || !rawSize || !rawOffset) {
            error_ = "section table cut short";
            return false;
        }
        std::string name;
        // A name of exactly 8 characters has no terminating zero, hence the bound.
        for (std::uint32_t c = header; c < header + 8 && bytes_[c] != 0; ++c) name.push_back(static_cast<char>(bytes_[c]));
        // Section puts the address before the size, the reverse of their order in the file.
        sections_.push_back(Section{name, *virtualAddress, *virtualSize, *rawOffset, *rawSize});
    }
    return true;
}

// Maps an address in the loaded image to a position in the file: in a section loaded at 0x3000 and
// stored at 0x1200, RVA 0x3010 is byte 0x1210. The stored size is the limit, since memory beyond
// it has no bytes in the file. The result can still lie past the end of a truncated file, so
// readers check again.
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
        // The end of the file stops the walk as the zero descriptor does, and the names found so
        // far are returned.
        const std::optional<std::uint32_t> nameRva = u32At(descriptor + 12);
        if (!nameRva || *nameRva == 0) break;
        // The name has an RVA of its own and need not lie in the descriptors' section, so it is
        // mapped separately.
        const std::optional<std::uint32_t> name = fileOffset(*nameRva);
        if (!name) break;
        std::string text;
        for (std::uint32_t i = *name; i < bytes_.size() && bytes_[i] != 0; ++i) text.push_back(static_cast<char>(bytes_[i]));
        names.push_back(text);
    }
    return names;
}

// Lists one directory of the resource tree, offset counting from the tree's root, so 0 is the list
// of types. The counts of named and numbered entries end its 16-byte header, and entries of 8
// bytes follow. A table cut short yields the entries that could be read.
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
        // Both flag bits are stripped: a target of 0x80000018 becomes a directory at 0x18. For a
        // named entry, id is the offset of its name, not a number.
        entries.push_back(ResourceEntry{*name & ~kResourceNameBit, (*name & kResourceNameBit) != 0,
                                        (*target & kResourceSubdirectoryBit) != 0, *target & ~kResourceSubdirectoryBit});
    }
    return entries;
}

std::optional<PeImage::ResourceEntry> PeImage::resourceEntry(std::uint32_t directoryOffset, std::uint32_t id) const {
    for (const ResourceEntry& entry : resourceDirectory(directoryOffset)) {
        // Named entries are passed over because their name offset could happen to equal the id
        // sought.
        if (!entry.named && entry.id == id) return entry;
    }
    return std::nullopt;
}

// Goes one level below the type and keeps the order stored; a type the image lacks gives an empty
// list.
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
    // The first language is taken whatever it is, but it must be a leaf: its offset is read below
    // as a data entry.
    if (languages.empty() || languages.front().isDirectory) return std::nullopt;

    const std::optional<std::uint32_t> base = fileOffset(resources_.rva);
    // base needs no test, as the lookups above find nothing without it. The data entry is located
    // by offset from the tree's root, but the data it describes by RVA, which goes through
    // fileOffset.
    const std::optional<std::uint32_t> dataRva = u32At(*base + languages.front().offset);
    const std::optional<std::uint32_t> dataSize = u32At(*base + languages.front().offset + 4);
    if (!dataRva || !dataSize) return std::nullopt;
    const std::optional<std::uint32_t> data = fileOffset(*dataRva);
    // Summed in 64 bits, so that a huge size cannot wrap round and pass.
    if (!data || static_cast<std::uint64_t>(*data) + *dataSize > bytes_.size()) return std::nullopt;
    return std::vector<std::uint8_t>(bytes_.begin() + *data, bytes_.begin() + *data + *dataSize);
}

std::vector<SectionContents> PeImage::sections() const {
    std::vector<SectionContents> contents;
    for (const Section& section : sections_) {
        const std::uint64_t end = static_cast<std::uint64_t>(section.rawOffset) + section.rawSize;
        SectionContents c{section.name, section.virtualAddress, section.virtualSize, {}};
        // A section with nothing stored, or one reaching past the end of the file, is still
        // listed, with empty bytes, so that section counts and addresses can be compared.
        if (section.rawOffset != 0 && end <= bytes_.size()) {
            c.bytes.assign(bytes_.begin() + section.rawOffset, bytes_.begin() + static_cast<std::ptrdiff_t>(end));
        }
        contents.push_back(std::move(c));
    }
    return contents;
}

namespace {

// UTF-16LE code units from at up to (not including) a zero one or end, as text: ASCII kept,
// anything else '?'. Sets at past the zero.
std::string utf16Text(const std::vector<std::uint8_t>& data, std::size_t& at, std::size_t end) {
    std::string text;
    // Needs a whole unit before end, and end must not exceed data.size(). Without a zero, at stops
    // at the end of the text.
    for (; at + 1 < end; at += 2) {
        const unsigned unit = data[at] | data[at + 1] << 8;
        if (unit == 0) {
            at += 2;
            break;
        }
        // A character outside the basic plane takes two units and so becomes two question marks.
        text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    }
    return text;
}

// 38 becomes 40, and 40 stays. Positions count from the start of the resource, which is what the
// alignment refers to.
std::size_t alignedTo4(std::size_t at) { return (at + 3) & ~static_cast<std::size_t>(3); }

// Past the end it reads 0, which versionNode refuses as a length and stringResource takes as an
// empty string before its own range test.
std::uint16_t u16In(const std::vector<std::uint8_t>& data, std::size_t at) {
    return at + 2 <= data.size() ? static_cast<std::uint16_t>(data[at] | data[at + 1] << 8) : 0;
}

// One node of a version resource: wLength, wValueLength, wType, its key, then its value and its
// children, each on a 4-byte boundary.
struct VersionNode {
    std::string key;
    // This and the other positions count from the start of the resource, not of the node.
    std::size_t valueStart = 0;
    std::size_t valueLength = 0;  // in bytes
    std::size_t childrenStart = 0;
    std::size_t end = 0;
};

// limit is the end of the enclosing node, so a child cannot reach outside its parent. The minimum
// of 6, the three length and type words, also ensures that versionChildren moves forward with each
// node.
std::optional<VersionNode> versionNode(const std::vector<std::uint8_t>& data, std::size_t at, std::size_t limit) {
    const std::size_t length = u16In(data, at);
    if (length < 6 || at + length > limit) return std::nullopt;
    VersionNode node;
    node.end = at + length;
    const std::size_t valueLength = u16In(data, at + 2);
    const bool text = u16In(data, at + 4) == 1;
    std::size_t key = at + 6;
    node.key = utf16Text(data, key, node.end);
    // For the root, 6 bytes of header and 16 units of "VS_VERSION_INFO" with its zero end at 38;
    // the value starts at 40 and, being 52 bytes long, puts the children at 92.
    node.valueStart = alignedTo4(key);
    // A text value's length counts its UTF-16 units, a binary one's its bytes.
    node.valueLength = text ? 2 * valueLength : valueLength;
    if (node.valueStart + node.valueLength > node.end) return std::nullopt;
    // This may lie past end in a node without children; the loop in versionChildren then does not
    // run.
    node.childrenStart = alignedTo4(node.valueStart + node.valueLength);
    return node;
}

// Walks the siblings up to the parent's end. A malformed one ends the list but keeps those before
// it, since without its length the next cannot be found.
std::vector<VersionNode> versionChildren(const std::vector<std::uint8_t>& data, const VersionNode& parent) {
    std::vector<VersionNode> children;
    for (std::size_t at = parent.childrenStart; at < parent.end;) {
        const std::optional<VersionNode> child = versionNode(data, at, parent.end);
        if (!child) break;
        children.push_back(*child);
        at = alignedTo4(child->end);
    }
    return children;
}

}  // namespace

// Goes down the tree from the root to StringFileInfo, its first table and that table's strings.
// Only a missing resource or a bad root is an error; without string tables the versions are
// returned with an empty map.
std::optional<VersionInfo> PeImage::versionInfo(std::string& error) const {
    const std::optional<std::vector<std::uint8_t>> data = resource(kResourceTypeVersion, 1);
    if (!data) {
        error = "no version resource";
        return std::nullopt;
    }
    const std::optional<VersionNode> root = versionNode(*data, 0, data->size());
    // VS_FIXEDFILEINFO: its signature, its structure version, then the file version's high
    // and low words and the product version's.
    if (!root || root->key != "VS_VERSION_INFO" || root->valueLength < 52 || u16In(*data, root->valueStart) != 0x04bd ||
        u16In(*data, root->valueStart + 2) != 0xfeef) {
        error = "the version resource does not begin with VS_VERSION_INFO and its fixed part";
        return std::nullopt;
    }
    VersionInfo info;
    for (int i = 0; i < 2; ++i) {
        // The file version is at 8 in the fixed part and the product version at 16, each two
        // 32-bit values.
        const std::size_t at = root->valueStart + 8 + 8 * static_cast<std::size_t>(i);
        std::uint16_t* version = i == 0 ? info.fileVersion : info.productVersion;
        version[0] = u16In(*data, at + 2);
        version[1] = u16In(*data, at);
        version[2] = u16In(*data, at + 6);
        version[3] = u16In(*data, at + 4);
    }
    for (const VersionNode& block : versionChildren(*data, *root)) {
        if (block.key != "StringFileInfo") continue;
        const std::vector<VersionNode> tables = versionChildren(*data, block);
        if (tables.empty()) break;
        for (const VersionNode& string : versionChildren(*data, tables.front())) {
            // A copy, because utf16Text moves the position it is given.
            std::size_t at = string.valueStart;
            info.strings[string.key] = utf16Text(*data, at, string.valueStart + string.valueLength);
        }
    }
    return info;
}

// Id 1 is in block 1 at index 1, and id 17 in block 2 at index 1.
std::optional<std::string> PeImage::stringResource(std::uint32_t id) const {
    // Blocks of 16 strings, block n holding ids 16 (n - 1) to 16 n - 1, each a count of UTF-16
    // units and the units, an absent string a count of 0.
    const std::optional<std::vector<std::uint8_t>> block = resource(kResourceTypeString, id / 16 + 1);
    if (!block) return std::nullopt;
    std::size_t at = 0;
    // The strings vary in length and have no index, so those before the wanted one must be stepped
    // over by their counts.
    for (std::uint32_t index = 0; index < 16; ++index) {
        const std::size_t units = u16In(*block, at);
        at += 2;
        // Also ends the walk in a block cut short: the count reads as 0 there, but at is already
        // past the end.
        if (at + 2 * units > block->size()) return std::nullopt;
        if (index == id % 16) {
            if (units == 0) return std::nullopt;
            std::string text;
            // The count alone ends the string; a zero unit would be kept as a character.
            for (std::size_t u = 0; u < units; ++u) {
                const unsigned unit = u16In(*block, at + 2 * u);
                text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
            }
            return text;
        }
        at += 2 * units;
    }
    return std::nullopt;
}

// Returns the first difference met. Link times and DLL characteristics are not compared, so images
// that differ in these alone count as alike.
std::string differenceBesideResources(const PeImage& a, const PeImage& b) {
    if (a.entryPoint() != b.entryPoint()) return "their entry points differ";
    if (a.subsystem() != b.subsystem()) return "their subsystems differ";
    const std::vector<SectionContents> first = a.sections();
    const std::vector<SectionContents> second = b.sections();
    if (first.size() != second.size()) return "they have different numbers of sections";
    for (std::size_t i = 0; i < first.size(); ++i) {
        const SectionContents& x = first[i];
        const SectionContents& y = second[i];
        // Compared before .rsrc is skipped, so the resource section must hold the same place in
        // both images.
        if (x.name != y.name) return "section " + std::to_string(i) + " is " + x.name + " in one, " + y.name + " in the other";
        if (x.name == ".rsrc") continue;
        // A resource section large enough to push later ones to new addresses shows up here,
        // although its own address and size are not compared.
        if (x.virtualAddress != y.virtualAddress || x.virtualSize != y.virtualSize) return x.name + " lies elsewhere";
        if (x.bytes != y.bytes) return x.name + " holds other bytes";
    }
    return {};
}

}  // namespace tess_windows_test
