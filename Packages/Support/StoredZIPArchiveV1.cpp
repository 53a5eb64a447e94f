/*
 * Writes and reads one fixed ZIP shape: local headers each followed by their data, then the
 * central directory, then a 22-byte end record. Encoding keeps a record of each part while
 * appending it and writes the directory from those records, so both headers carry the same
 * checksum, size and name. Decoding works backwards: it reads the end record, walks the directory
 * and checks each entry against its local header and its data. The copying forms of both
 * directions wrap the forms that work on views.
 */
#include "Packages/Support/StoredZIPArchiveV1.h"

#include "Packages/Support/CaseText.h"

#include "Packages/Support/SafeRelativePath.h"
#include "Packages/Support/UnicodeText.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

namespace LQBatchRename {

namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;
constexpr std::uint32_t kEndRecordSignature = 0x06054B50;
constexpr std::uint16_t kVersion = 20;
// Bit 11 of the ZIP flags marks the name as UTF-8. The reader compares the whole flag word, so an
// entry with a further bit set is refused.
constexpr std::uint16_t kUTF8NameFlag = 0x0800;
constexpr std::uint16_t kStoredMethod = 0;
// The header sizes count the fixed fields; the names come on top.
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kEndRecordSize = 22;
// The first value that no longer fits the 32-bit size and offset fields.
constexpr std::uint64_t kFourGiB = 0x1'0000'0000ULL;

using Error = StoredZIPArchiveErrorV1;

// The CRC-32 of ZIP, one byte at a time: XOR the byte into the low byte, then eight single-bit
// steps (shift right; XOR the reflected polynomial 0xEDB88320 when the bit shifted out was 1).
constexpr std::uint32_t crcOfByte(std::uint32_t value) {
    // 0u - (value & 1u) is all ones for a set low bit and 0 otherwise, which applies the
    // polynomial without a branch.
    for (int bit = 0; bit < 8; ++bit) value = (value >> 1) ^ (0xEDB88320u & (0u - (value & 1u)));
    return value;
}

// table[0][b]: the register after feeding byte b into a zero register; table[k][b]: the same
// followed by k zero bytes, so eight input bytes are folded in one step.
constexpr std::array<std::array<std::uint32_t, 256>, 8> makeCRCTables() {
    std::array<std::array<std::uint32_t, 256>, 8> tables{};
    for (std::uint32_t b = 0; b < 256; ++b) tables[0][b] = crcOfByte(b);
    for (std::size_t k = 1; k < 8; ++k) {
        // Feeds one more zero byte into the register of the table before, so the tables must be
        // filled in rising k.
        for (std::size_t b = 0; b < 256; ++b) tables[k][b] = (tables[k - 1][b] >> 8) ^ tables[0][tables[k - 1][b] & 0xFF];
    }
    return tables;
}
constexpr auto kCRCTables = makeCRCTables();

// What the directory needs to know about a part already written. The path is a view into the
// caller's part, which must live until encoding ends.
struct Record {
    std::string_view path;
    std::uint32_t crc32;
    std::uint32_t size;
    std::uint32_t localOffset;
};

// The argument's type picks the field width, two bytes here and four in the other overload. That
// is why zeros are written with an explicit type: a plain 0 would be ambiguous.
void append(DocumentBytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void append(DocumentBytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
}

void appendName(DocumentBytes& out, std::string_view name) { out.insert(out.end(), name.begin(), name.end()); }

// The fields shared by the local and the central header, from the version needed onwards.
void appendCommonFields(DocumentBytes& out, const Record& record) {
    // These fields take 26 bytes in file order; with the 4-byte signature they make up the 30 of a
    // local header.
    append(out, kVersion);
    append(out, kUTF8NameFlag);
    append(out, kStoredMethod);
    append(out, std::uint16_t{0}); // time
    append(out, std::uint16_t{0}); // date
    append(out, record.crc32);
    append(out, record.size); // compressed
    append(out, record.size); // uncompressed
    append(out, static_cast<std::uint16_t>(record.path.size()));
    append(out, std::uint16_t{0}); // extra field length
}

void appendLocalHeader(DocumentBytes& out, const Record& record, std::span<const std::uint8_t> data) {
    append(out, kLocalHeaderSignature);
    appendCommonFields(out, record);
    appendName(out, record.path);
    out.insert(out.end(), data.begin(), data.end());
}

void appendCentralHeader(DocumentBytes& out, const Record& record) {
    // Signature and "made by" (6 bytes), the 26 shared bytes and the 14 below give the 46 of
    // kCentralHeaderSize.
    append(out, kCentralHeaderSignature);
    append(out, kVersion); // made by
    appendCommonFields(out, record);
    append(out, std::uint16_t{0}); // comment length
    append(out, std::uint16_t{0}); // disk number start
    append(out, std::uint16_t{0}); // internal attributes
    append(out, std::uint32_t{0}); // external attributes
    append(out, record.localOffset);
    appendName(out, record.path);
}

// Little-endian reads; a field that is not wholly inside the input reads as 0.
std::uint16_t read16(const std::uint8_t* data, std::size_t size, std::uint64_t at) {
    // Comparing at with size first keeps size - at from wrapping around. The 0 returned for a
    // field out of range cannot pass for a signature.
    if (at > size || size - at < 2) return 0;
    return static_cast<std::uint16_t>(data[at] | (data[at + 1] << 8));
}

std::uint32_t read32(const std::uint8_t* data, std::size_t size, std::uint64_t at) {
    if (at > size || size - at < 4) return 0;
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<std::uint32_t>(data[at]) | (static_cast<std::uint32_t>(data[at + 1]) << 8) |
           (static_cast<std::uint32_t>(data[at + 2]) << 16) | (static_cast<std::uint32_t>(data[at + 3]) << 24);
}

} // namespace

OOXMLPackagePartV1 OOXMLPackagePartV1::text(std::string partPath, std::string_view text) {
    return OOXMLPackagePartV1(std::move(partPath), DocumentBytes(text.begin(), text.end()));
}

namespace {

constexpr std::array kStoredZIPArchiveErrorV1Names{
    BatchRenameCore::CaseText{StoredZIPArchiveErrorV1::Case::duplicatePath, "duplicatePath"},
    BatchRenameCore::CaseText{StoredZIPArchiveErrorV1::Case::checksumMismatch, "checksumMismatch"},
    BatchRenameCore::CaseText{StoredZIPArchiveErrorV1::Case::emptyArchive, "emptyArchive"},
    BatchRenameCore::CaseText{StoredZIPArchiveErrorV1::Case::invalidPath, "invalidPath"},
    BatchRenameCore::CaseText{StoredZIPArchiveErrorV1::Case::archiveTooLarge, "archiveTooLarge"},
    BatchRenameCore::CaseText{StoredZIPArchiveErrorV1::Case::corruptArchive, "corruptArchive"},
    BatchRenameCore::CaseText{StoredZIPArchiveErrorV1::Case::unsupportedCompression, "unsupportedCompression"},
};
static_assert(BatchRenameCore::hasEachCaseOnce(kStoredZIPArchiveErrorV1Names));

} // namespace

const char* StoredZIPArchiveErrorV1::what() const noexcept {
    return BatchRenameCore::caseText(kStoredZIPArchiveErrorV1Names, kind, "StoredZIPArchiveErrorV1").data();
}

std::uint32_t CRC32V1::checksum(const std::uint8_t* data, std::size_t size) {
    const auto& table = kCRCTables;
    std::uint32_t crc = 0xFFFFFFFFu;
    std::size_t i = 0;
    // Eight bytes per step ("slicing by eight"); the tables give the same result as eight
    // single-bit steps per byte.
    for (; i + 8 <= size; i += 8) {
        // The register is four bytes wide, so it mixes with the first four input bytes; the other
        // four are looked up as they are.
        const std::uint32_t low = crc ^ (static_cast<std::uint32_t>(data[i]) | (static_cast<std::uint32_t>(data[i + 1]) << 8) |
                                         (static_cast<std::uint32_t>(data[i + 2]) << 16) |
                                         (static_cast<std::uint32_t>(data[i + 3]) << 24));
        // The first byte has seven more behind it in the block and so uses table[7]; the last has
        // none and uses table[0].
        crc = table[7][low & 0xFF] ^ table[6][(low >> 8) & 0xFF] ^ table[5][(low >> 16) & 0xFF] ^ table[4][low >> 24] ^
              table[3][data[i + 4]] ^ table[2][data[i + 5]] ^ table[1][data[i + 6]] ^ table[0][data[i + 7]];
    }
    // Handles the zero to seven bytes left over.
    for (; i < size; ++i) crc = (crc >> 8) ^ table[0][(crc ^ data[i]) & 0xFF];
    // Empty input gives 0, because the initial all-ones register is inverted unchanged.
    return ~crc;
}

bool StoredZIPArchiveV1::isSafe(std::string_view path) { return BatchRenameCore::isSafeRelativePath(path); }

DocumentBytes StoredZIPArchiveV1::encode(const std::vector<OOXMLPackagePartV1>& parts) {
    std::vector<PartView> views;
    views.reserve(parts.size());
    // The views borrow from parts, which outlives the nested call, so no data is copied here.
    for (const OOXMLPackagePartV1& part : parts) views.push_back(PartView{part.path, part.bytes});
    return encode(views);
}

DocumentBytes StoredZIPArchiveV1::encode(const std::vector<PartView>& parts) {
    if (parts.empty()) throw Error(Error::Case::emptyArchive);
    // The end record counts entries in 16 bits, so 65,535 is the most it can state.
    if (parts.size() >= 65'536) throw Error(Error::Case::archiveTooLarge);

    std::uint64_t expected = kEndRecordSize;
    for (const PartView& part : parts) {
        // The name counts twice because both headers hold it. A single 5-byte part named "a.xml"
        // gives 22 + 30 + 46 + 10 + 5 = 113 bytes.
        expected += kLocalHeaderSize + kCentralHeaderSize + 2 * part.path.size() + part.bytes.size();
    }
    DocumentBytes out;
    // Merely a reservation: skipping it for a huge total costs reallocations, while the limits
    // themselves are enforced below.
    if (expected < 2 * kFourGiB) out.reserve(static_cast<std::size_t>(expected));

    std::vector<Record> records;
    records.reserve(parts.size());
    std::set<std::string_view> seen;
    for (const PartView& part : parts) {
        // Must come before the record is built, whose casts to 32 bits, like the 16-bit name
        // length, would otherwise cut off high bits unnoticed.
        if (!isSafe(part.path) || part.path.size() > 0xFFFF || part.bytes.size() >= kFourGiB || out.size() >= kFourGiB) {
            throw Error(Error::Case::invalidPath);
        }
        if (!seen.insert(part.path).second) throw Error::duplicatePath(std::string(part.path));
        // out.size() is taken before the header is appended, which makes it the offset where this
        // local header starts.
        const Record record{part.path, CRC32V1::checksum(part.bytes.data(), part.bytes.size()), static_cast<std::uint32_t>(part.bytes.size()),
                            static_cast<std::uint32_t>(out.size())};
        appendLocalHeader(out, record, part.bytes);
        records.push_back(record);
    }

    const std::uint64_t directoryOffset = out.size();
    // The last part may start below 4 GiB and end beyond it, which the check inside the loop does
    // not see.
    if (directoryOffset >= kFourGiB) throw Error(Error::Case::archiveTooLarge);
    for (const Record& record : records) appendCentralHeader(out, record);
    const std::uint64_t directorySize = out.size() - directoryOffset;
    if (directorySize > 0xFFFFFFFFu) throw Error(Error::Case::archiveTooLarge);

    append(out, kEndRecordSignature);
    append(out, std::uint16_t{0}); // this disk
    append(out, std::uint16_t{0}); // disk of the central directory
    // Entries on this disk, then entries in total; they are equal because the archive has a single
    // disk.
    append(out, static_cast<std::uint16_t>(records.size()));
    append(out, static_cast<std::uint16_t>(records.size()));
    append(out, static_cast<std::uint32_t>(directorySize));
    append(out, static_cast<std::uint32_t>(directoryOffset));
    append(out, std::uint16_t{0}); // comment length
    return out;
}

StoredZIPArchiveV1::Entries StoredZIPArchiveV1::decode(const std::uint8_t* data, std::size_t size) {
    Entries entries;
    // Copies each view while the caller's input is still there, so the result does not depend on
    // it afterwards.
    for (const auto& [name, bytes] : decodeViews(data, size)) entries.emplace(name, DocumentBytes(bytes.begin(), bytes.end()));
    return entries;
}

StoredZIPArchiveV1::EntryViews StoredZIPArchiveV1::decodeViews(const std::uint8_t* data, std::size_t n) {
    const Error corrupt(Error::Case::corruptArchive);
    if (n < kEndRecordSize) throw corrupt;
    // With no archive comment allowed, the end record can sit only in the last 22 bytes, so no
    // backward search is needed.
    const std::uint64_t end = n - kEndRecordSize;
    if (read32(data, n, end) != kEndRecordSignature || read16(data, n, end + 4) != 0 || read16(data, n, end + 6) != 0 ||
        read16(data, n, end + 20) != 0) {
        throw corrupt;
    }
    const std::uint16_t total = read16(data, n, end + 10);
    if (total == 0 || total != read16(data, n, end + 8)) throw corrupt;
    const std::uint64_t directorySize = read32(data, n, end + 12);
    const std::uint64_t directoryOffset = read32(data, n, end + 16);
    // The directory must fill the space up to the end record exactly. In the 113-byte example that
    // is 40 + 51 + 22. The sum is made in 64 bits, so large 32-bit fields cannot wrap it.
    if (directoryOffset + directorySize + kEndRecordSize != n) throw corrupt;

    EntryViews entries;
    std::uint64_t p = directoryOffset;
    for (std::uint16_t index = 0; index < total; ++index) {
        if (p + kCentralHeaderSize > end || read32(data, n, p) != kCentralHeaderSignature ||
            read16(data, n, p + 8) != kUTF8NameFlag || read16(data, n, p + 10) != kStoredMethod) {
            throw Error(Error::Case::unsupportedCompression);
        }
        const std::uint32_t crc = read32(data, n, p + 16);
        const std::uint32_t compressedSize = read32(data, n, p + 20);
        const std::uint32_t size = read32(data, n, p + 24);
        if (compressedSize != size) throw corrupt;
        const std::uint16_t nameLength = read16(data, n, p + 28);
        // Name, extra field and comment follow the fixed fields, so the next header starts behind
        // all three.
        const std::uint64_t next =
            p + kCentralHeaderSize + nameLength + read16(data, n, p + 30) + read16(data, n, p + 32);
        if (next > end) throw corrupt;
        const std::uint64_t localOffset = read32(data, n, p + 42);

        // Stays inside the input because next, which includes the name, was checked against end.
        const std::string name(reinterpret_cast<const char*>(data + p + kCentralHeaderSize), nameLength);
        // A repeated name has to be refused here, since emplace would silently keep the first
        // entry.
        if (!BatchRenameCore::UnicodeText::isValidUTF8(name) || !isSafe(name) || entries.count(name) != 0) throw corrupt;

        if (localOffset + kLocalHeaderSize > directoryOffset || read32(data, n, localOffset) != kLocalHeaderSignature ||
            read16(data, n, localOffset + 6) != kUTF8NameFlag || read16(data, n, localOffset + 8) != kStoredMethod) {
            throw corrupt;
        }
        const std::uint16_t localNameLength = read16(data, n, localOffset + 26);
        const std::uint64_t dataStart = localOffset + kLocalHeaderSize + localNameLength + read16(data, n, localOffset + 28);
        const std::uint64_t dataEnd = dataStart + size;
        // Has to precede the name comparison and the checksum: it proves that the local name and
        // the data both end before the directory.
        if (dataEnd > directoryOffset) throw corrupt;
        // The lengths are compared before memcmp runs, so it reads no further than the local name
        // just bounded.
        if (read32(data, n, localOffset + 14) != crc || read32(data, n, localOffset + 18) != compressedSize ||
            read32(data, n, localOffset + 22) != size || localNameLength != nameLength ||
            std::memcmp(name.data(), data + localOffset + kLocalHeaderSize, nameLength) != 0) {
            throw corrupt;
        }
        // Comes last, when both headers agree on size and checksum, so a failure here means the
        // data itself differs.
        if (CRC32V1::checksum(data + dataStart, size) != crc) throw Error::checksumMismatch(name);
        entries.emplace(name, std::span<const std::uint8_t>(data + dataStart, data + dataEnd));
        p = next;
    }
    // Bytes left between the last header and the end record make the archive corrupt.
    if (p != end) throw corrupt;
    return entries;
}

} // namespace LQBatchRename
