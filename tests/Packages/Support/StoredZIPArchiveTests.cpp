/*
 * Checks a ZIP writer and reader that store parts uncompressed, and the CRC-32 they rely on. The
 * layout test walks an encoded archive byte by byte with small little-endian readers, and the
 * round-trip test decodes what was encoded. The refusal tests take a good archive, change a few
 * bytes at known offsets and expect one particular error. Those offsets depend on the parts that
 * twoParts() returns, so changing its first name or text means reworking the mutations.
 */
#include "Packages/Support/StoredZIPArchiveV1.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace LQBatchRename;
using Error = StoredZIPArchiveErrorV1;

namespace {

// ZIP numbers are little-endian, so the byte at the lower offset is the low one: 0x14 0x00 reads
// as 20. The caller must keep at + 1 inside the archive.
std::uint16_t get16(const DocumentBytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }
std::uint32_t get32(const DocumentBytes& b, std::size_t at) {
    // Each byte is widened before the shift, because a byte of 0x80 or more moved up by 24 would
    // not fit a signed int.
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
void put16(DocumentBytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Overwrites four bytes in place, lowest first, and leaves the size alone, so other offsets stay
// valid after an edit.
void put32(DocumentBytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

std::vector<OOXMLPackagePartV1> twoParts() {
    return {OOXMLPackagePartV1::text("[Content_Types].xml", "<Types/>"),
            OOXMLPackagePartV1::text("xl/worksheets/sheet1.xml", "<worksheet>表</worksheet>")};
}

// Returns only the kind of the refusal. The value after ADD_FAILURE merely satisfies the return
// type, as the test has already failed by then.
Error::Case storedZIPArchiveEncodeError(const std::vector<OOXMLPackagePartV1>& parts) {
    try {
        StoredZIPArchiveV1::encode(parts);
    } catch (const Error& e) {
        return e.kind;
    }
    ADD_FAILURE() << "encode did not throw";
    return Error::Case::corruptArchive;
}

// Returns the whole error, so a test can compare the path as well as the kind. An empty optional
// means the archive decoded.
std::optional<Error> decodeError(const DocumentBytes& archive) {
    try {
        StoredZIPArchiveV1::decode(archive);
    } catch (const Error& e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

// Offsets into the archive of `twoParts()`: the first local header at 0, its data after the
// 19-byte name "[Content_Types].xml"; the central directory from the end record.
namespace {
// The end record is 22 bytes when it carries no comment, so it starts that far from the end. The
// result moves as soon as bytes are appended.
std::size_t endOf(const DocumentBytes& b) { return b.size() - 22; }
// Offset 16 of the end record holds where the central directory starts.
std::size_t directoryOf(const DocumentBytes& b) { return get32(b, endOf(b) + 16); }
const Error kCorrupt(Error::Case::corruptArchive);
const Error kUnsupported(Error::Case::unsupportedCompression);
} // namespace

TEST(CRC32, MatchesKnownValuesAndZlib) {
    EXPECT_EQ(CRC32V1::checksum(std::string_view{}), 0u);
    // The customary check input for this CRC and its published result.
    EXPECT_EQ(CRC32V1::checksum(std::string_view{"123456789"}), 0xCBF43926u);

    // A fixed seed gives the same bytes on each run, so a failure can be repeated. zlib serves as
    // the independent reference.
    std::mt19937 random(7);
    for (std::size_t size : {1u, 2u, 3u, 7u, 8u, 255u, 4096u, 100'003u}) {
        DocumentBytes data(size);
        for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
        const auto expected = static_cast<std::uint32_t>(::crc32(0L, data.data(), static_cast<uInt>(data.size())));
        EXPECT_EQ(CRC32V1::checksum(data), expected) << "size " << size;
    }
}

TEST(StoredZIPArchive, WritesTheFixedLayout) {
    const auto parts = twoParts();
    const DocumentBytes archive = StoredZIPArchiveV1::encode(parts);

    // Local headers follow one another, then the central directory, then the end record.
    std::size_t at = 0;
    // Where each local header was found, to be compared later with the offset stored in the
    // matching directory entry.
    std::vector<std::uint32_t> localOffsets;
    for (const auto& part : parts) {
        localOffsets.push_back(static_cast<std::uint32_t>(at));
        EXPECT_EQ(get32(archive, at), 0x04034B50u);
        EXPECT_EQ(get16(archive, at + 4), 20);
        // Bit 11 marks the name as UTF-8. The method that follows is 0, stored, which is why both
        // size fields must equal the part's length.
        EXPECT_EQ(get16(archive, at + 6), 0x0800);
        EXPECT_EQ(get16(archive, at + 8), 0);
        EXPECT_EQ(get32(archive, at + 10), 0u) << "time and date are zero";
        EXPECT_EQ(get32(archive, at + 14), CRC32V1::checksum(part.bytes));
        EXPECT_EQ(get32(archive, at + 18), part.bytes.size());
        EXPECT_EQ(get32(archive, at + 22), part.bytes.size());
        EXPECT_EQ(get16(archive, at + 26), part.path.size());
        EXPECT_EQ(get16(archive, at + 28), 0);
        EXPECT_EQ(std::string(archive.begin() + at + 30, archive.begin() + at + 30 + part.path.size()), part.path);
        // The fixed header is 30 bytes, then comes the name, then the data. For the first part
        // that is 30 + 19 + 8, so the second header starts at 57.
        at += 30 + part.path.size();
        EXPECT_TRUE(std::equal(part.bytes.begin(), part.bytes.end(), archive.begin() + at));
        at += part.bytes.size();
    }
    const std::size_t directoryOffset = at;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(get32(archive, at), 0x02014B50u);
        EXPECT_EQ(get16(archive, at + 4), 20);
        EXPECT_EQ(get16(archive, at + 6), 20);
        EXPECT_EQ(get16(archive, at + 8), 0x0800);
        EXPECT_EQ(get16(archive, at + 10), 0);
        EXPECT_EQ(get32(archive, at + 12), 0u);
        EXPECT_EQ(get32(archive, at + 16), CRC32V1::checksum(parts[i].bytes));
        // Six 16-bit fields that stay zero: extra length, comment length, disk number, internal
        // attributes and the two halves of the external attributes.
        for (std::size_t field = 30; field < 42; field += 2) EXPECT_EQ(get16(archive, at + field), 0) << field;
        EXPECT_EQ(get32(archive, at + 42), localOffsets[i]);
        // A directory entry is 46 fixed bytes plus the name, as the extra and comment lengths were
        // just found to be zero.
        at += 46 + parts[i].path.size();
    }
    ASSERT_EQ(archive.size(), at + 22);
    const std::size_t end = archive.size() - 22;
    EXPECT_EQ(get32(archive, end), 0x06054B50u);
    // One 32-bit read covers two 16-bit disk numbers.
    EXPECT_EQ(get32(archive, end + 4), 0u);
    EXPECT_EQ(get16(archive, end + 8), 2);
    EXPECT_EQ(get16(archive, end + 10), 2);
    EXPECT_EQ(get32(archive, end + 12), end - directoryOffset);
    EXPECT_EQ(get32(archive, end + 16), directoryOffset);
    EXPECT_EQ(get16(archive, end + 20), 0);

    EXPECT_EQ(StoredZIPArchiveV1::encode(parts), archive) << "equal input gives identical bytes";
}

TEST(StoredZIPArchive, DecodesWhatItWrote) {
    std::vector<OOXMLPackagePartV1> parts = twoParts();
    parts.push_back(OOXMLPackagePartV1("empty.bin", {}));
    // The name is not ASCII, and 70,000 bytes is more than 16 bits can count, so a size cut to 16
    // bits would show.
    parts.push_back(OOXMLPackagePartV1("目录/名字.xml", DocumentBytes(70'000, 0xFF)));
    const auto entries = StoredZIPArchiveV1::decode(StoredZIPArchiveV1::encode(parts));
    ASSERT_EQ(entries.size(), parts.size());
    for (const auto& part : parts) EXPECT_EQ(entries.at(part.path), part.bytes) << part.path;
}

TEST(StoredZIPArchive, RefusesToEncode) {
    const auto part = [](std::string path) { return OOXMLPackagePartV1::text(std::move(path), "x"); };
    EXPECT_EQ(storedZIPArchiveEncodeError({}), Error::Case::emptyArchive);
    for (const char* path : {"", "/x", "../x", "a//b", "a/", "./a", "a/../b", "a\\b", "a/."}) {
        // The bad path comes second, so checking only the first part would not be enough.
        EXPECT_EQ(storedZIPArchiveEncodeError({part("ok.xml"), part(path)}), Error::Case::invalidPath) << path;
    }
    // The name length field has 16 bits: 65,535 is the longest name that fits, and one byte more
    // is refused.
    EXPECT_EQ(storedZIPArchiveEncodeError({part(std::string(65'536, 'n'))}), Error::Case::invalidPath);
    EXPECT_NO_THROW(StoredZIPArchiveV1::encode({part(std::string(65'535, 'n'))}));

    try {
        // The two equal paths are not neighbours, so comparing each part with the one before would
        // miss them.
        StoredZIPArchiveV1::encode({part("a.xml"), part("b.xml"), part("a.xml")});
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e, Error::duplicatePath("a.xml"));
    }

    std::vector<OOXMLPackagePartV1> many;
    // The entry count is a 16-bit field too: 65,536 parts are refused, and with one removed the
    // archive encodes and decodes in full.
    for (int i = 0; i < 65'536; ++i) many.push_back(OOXMLPackagePartV1("p" + std::to_string(i), {}));
    EXPECT_EQ(storedZIPArchiveEncodeError(many), Error::Case::archiveTooLarge);
    many.pop_back();
    EXPECT_EQ(StoredZIPArchiveV1::decode(StoredZIPArchiveV1::encode(many)).size(), 65'535u);
}

TEST(StoredZIPArchive, RefusesTwoEntriesOfOneName) {
    DocumentBytes archive = StoredZIPArchiveV1::encode(
        {OOXMLPackagePartV1::text("a.xml", "1"), OOXMLPackagePartV1::text("b.xml", "2")});
    // The first entry takes 30 header bytes, 5 for the name and 1 for the data, so the second
    // local header is at 36.
    const std::size_t secondLocal = 30 + 5 + 1;
    const std::size_t secondCentral = directoryOf(archive) + 46 + 5;
    // Encoding refuses duplicates, so b.xml is renamed in the bytes. Both copies of the name
    // change, or the archive would be refused because they disagree. The CRC covers only the data
    // and stays right.
    archive[secondLocal + 30] = 'a';
    archive[secondCentral + 46] = 'a';
    EXPECT_EQ(decodeError(archive), kCorrupt);
}

TEST(StoredZIPArchive, PathSafety) {
    for (const char* safe : {"xl/workbook.xml", "[Content_Types].xml", "_rels/.rels", "a..b/c", "..a"}) {
        EXPECT_TRUE(StoredZIPArchiveV1::isSafe(safe)) << safe;
    }
    for (const char* unsafe : {"", "/", "a//b", "a/", "./a", "a/../b", "a\\b", "..", "."}) {
        EXPECT_FALSE(StoredZIPArchiveV1::isSafe(unsafe)) << unsafe;
    }
}

struct Mutation {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    std::function<void(DocumentBytes&)> apply;
    Error expected;
};

class StoredZIPArchiveDecoding : public ::testing::TestWithParam<Mutation> {};


TEST_P(StoredZIPArchiveDecoding, RefusesAnythingElse) {
    DocumentBytes archive = StoredZIPArchiveV1::encode(twoParts());
    // Shows that the untouched archive decodes, so a refusal afterwards comes from the mutation.
    ASSERT_FALSE(decodeError(archive));
    GetParam().apply(archive);
    const auto error = decodeError(archive);
    ASSERT_TRUE(error) << "decoded";
    EXPECT_EQ(*error, GetParam().expected) << error->what() << " " << error->path;
}

// Plain offsets such as 8, 14 and 30 lie in the first local header; offsets from directoryOf lie
// in the first directory entry. The place decides the error: method 8 or a broken signature is
// unsupported in the directory but corrupt in the local header.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredZIPArchiveDecoding,
    ::testing::Values(
        Mutation{"TooShort", [](DocumentBytes& b) { b.resize(21); }, kCorrupt},
        Mutation{"TrailingByte", [](DocumentBytes& b) { b.push_back(0); }, kCorrupt},
        Mutation{"ArchiveComment",
                 [](DocumentBytes& b) {
                     // The length is written before the two bytes are added, because endOf counts
                     // from the end and would point elsewhere afterwards.
                     put16(b, endOf(b) + 20, 2);
                     b.push_back('h');
                     b.push_back('i');
                 },
                 kCorrupt},
        Mutation{"ZeroEntries",
                 [](DocumentBytes& b) {
                     // Both counts change together, so the archive is refused for being empty and
                     // not because the counts differ.
                     put16(b, endOf(b) + 8, 0);
                     put16(b, endOf(b) + 10, 0);
                 },
                 kCorrupt},
        Mutation{"EntryCountsDisagree", [](DocumentBytes& b) { put16(b, endOf(b) + 8, 1); }, kCorrupt},
        Mutation{"SecondDisk", [](DocumentBytes& b) { put16(b, endOf(b) + 4, 1); }, kCorrupt},
        Mutation{"DirectorySizeOff", [](DocumentBytes& b) { put32(b, endOf(b) + 12, get32(b, endOf(b) + 12) - 1); },
                 kCorrupt},
        Mutation{"FewerEntriesThanDirectory",
                 [](DocumentBytes& b) {
                     // The counts agree with each other here, but the directory's size still spans
                     // two entries.
                     put16(b, endOf(b) + 8, 1);
                     put16(b, endOf(b) + 10, 1);
                 },
                 kCorrupt},
        Mutation{"DeflatedEntry", [](DocumentBytes& b) { put16(b, directoryOf(b) + 10, 8); }, kUnsupported},
        Mutation{"DataDescriptorFlag", [](DocumentBytes& b) { put16(b, directoryOf(b) + 8, 0x0808); }, kUnsupported},
        Mutation{"NameNotMarkedUTF8", [](DocumentBytes& b) { put16(b, directoryOf(b) + 8, 0); }, kUnsupported},
        Mutation{"CentralSignature", [](DocumentBytes& b) { b[directoryOf(b)] ^= 0xFF; }, kUnsupported},
        Mutation{"LocalMethod", [](DocumentBytes& b) { put16(b, 8, 8); }, kCorrupt},
        Mutation{"LocalSignature", [](DocumentBytes& b) { b[0] ^= 0xFF; }, kCorrupt},
        Mutation{"LocalCRCDisagrees", [](DocumentBytes& b) { put32(b, 14, get32(b, 14) ^ 1); }, kCorrupt},
        Mutation{"SizesDisagree", [](DocumentBytes& b) { put32(b, directoryOf(b) + 20, 1); }, kCorrupt},
        Mutation{"LocalNameDiffers", [](DocumentBytes& b) { b[30] = '{'; }, kCorrupt},
        Mutation{"UnsafeName",
                 [](DocumentBytes& b) {
                     // The local and the directory name get the same change, so they still match
                     // and the leading slash is what is left to refuse.
                     b[30] = '/';
                     b[directoryOf(b) + 46] = '/';
                 },
                 kCorrupt},
        Mutation{"NameNotUTF8",
                 [](DocumentBytes& b) {
                     // 0xC0 cannot occur in well-formed UTF-8. It goes into both names for the
                     // same reason as above.
                     b[30] = 0xC0;
                     b[directoryOf(b) + 46] = 0xC0;
                 },
                 kCorrupt},
        Mutation{"FlippedDataByte", [](DocumentBytes& b) { b[30 + 19] ^= 0x01; }, Error::checksumMismatch("[Content_Types].xml")},
        Mutation{"LocalOffsetPastDirectory", [](DocumentBytes& b) { put32(b, directoryOf(b) + 42, directoryOf(b)); }, kCorrupt}),
    [](const auto& info) { return std::string(info.param.name); });
