/*
 * Builds ZIP archives in memory, many of them damaged on purpose, and checks what
 * SafeXLSXZIPArchive answers for one path: the part's bytes, nothing, or a failure kind. The large
 * table sends each archive through both data() and read(), which have to agree. Separate tests
 * cover what a single table row cannot show: repeated lookups on one object, memory asked for
 * before a refusal, the record limit and the path rule. A damaged directory spoils the whole
 * archive, so several cases look up an intact part and still expect a failure.
 */
#include "Infrastructure/Documents/XLSX/SafeXLSXZIPArchive.h"
#include "Infrastructure/Documents/XLSX/XLSXReaderFailure.h"

#include "Infrastructure/Documents/XLSX/ZIPTestBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <variant>

namespace {

using LQBatchRename::Infrastructure::SafeXLSXZIPArchive;
using LQBatchRename::Infrastructure::XLSXReaderFailure;
using Failure = XLSXReaderFailure::Case;
using ZIPTest::Archive;
using ZIPTest::Entry;

// What one lookup answers: the bytes, nothing, or a failure.
struct Absent {
    // Comparing two Outcome variants needs an equality for each alternative; Absent holds no data,
    // so any two are equal.
    friend bool operator==(Absent, Absent) { return true; }
};
using Outcome = std::variant<std::string, Absent, Failure>;

// The constructor stands inside the try, so a failure counts the same whether it comes from
// opening or from the lookup. Exceptions of any other type pass through and fail the test.
Outcome lookup(const std::string& bytes, const std::string& path) {
    try {
        const SafeXLSXZIPArchive archive(bytes);
        auto data = archive.data(path);
        if (!data) return Absent{};
        return *data;
    } catch (const XLSXReaderFailure& failure) {
        return failure.kind;
    }
}

// The same lookup through read(), which writes into the caller's memory; the room is taken only
// for an entry that passed its checks, and exactly as large as the entry.
Outcome lookupByRead(const std::string& bytes, const std::string& path) {
    try {
        const SafeXLSXZIPArchive archive(bytes);
        std::string room;
        int calls = 0;
        const bool found = archive.read(path, [&](std::size_t size) {
            ++calls;
            // Filled with 0xFF so that a byte the archive fails to write shows up as a difference
            // in the result. The pointer stays valid because room is not resized again before
            // read() returns.
            room.assign(size, '\xFF');
            return room.data();
        });
        if (!found) {
            // A missing part must not lead to a request for memory.
            EXPECT_EQ(calls, 0);
            return Absent{};
        }
        EXPECT_EQ(calls, 1);
        return room;
    } catch (const XLSXReaderFailure& failure) {
        return failure.kind;
    }
}

// Only for failure messages; content is cut to 40 bytes to keep them readable.
std::string describe(const Outcome& outcome) {
    if (const auto* bytes = std::get_if<std::string>(&outcome)) return "bytes \"" + bytes->substr(0, 40) + "\"";
    if (std::holds_alternative<Absent>(outcome)) return "nothing";
    return XLSXReaderFailure(std::get<Failure>(outcome)).what();
}

Archive single(Entry entry) {
    Archive archive;
    archive.entries.push_back(std::move(entry));
    return archive;
}

// One deflated part (method 8) and one stored part (method 0), so that a change to the archive can
// be checked against either way of reading.
Archive twoParts() {
    Archive archive;
    archive.entries.emplace_back("xl/workbook.xml", "<workbook/>", 8);
    archive.entries.emplace_back("xl/stored.txt", "stored bytes", 0);
    return archive;
}

template <class Change>
std::string changed(Archive archive, Change change) {
    // The archive was taken by value, so the change touches only this copy, and build() runs after
    // it.
    change(archive);
    return archive.build();
}

struct Case {
    const char* name;
    // A function and not finished bytes, so each archive is built only when its own test runs.
    std::function<std::string()> bytes;
    std::string path;
    Outcome expected;
};

class ArchiveLookup : public ::testing::TestWithParam<Case> {};

TEST_P(ArchiveLookup, AnswersAsExpected) {
    const Case& c = GetParam();
    // Built once and used for both lookups, so a difference between them cannot come from the
    // input.
    const std::string bytes = c.bytes();
    const Outcome got = lookup(bytes, c.path);
    EXPECT_EQ(got, c.expected) << "got " << describe(got) << ", expected " << describe(c.expected);
    const Outcome read = lookupByRead(bytes, c.path);
    EXPECT_EQ(read, c.expected) << "read() got " << describe(read) << ", expected " << describe(c.expected);
}

// The same visible name in two Unicode forms, 9 bytes here and 10 bytes in kDecomposed. They
// differ byte for byte but are canonically equal, and the name cases rely on that.
const std::string kAccent = "caf\xC3\xA9.xml";   // precomposed é
const std::string kDecomposed = "cafe\xCC\x81.xml"; // e + combining acute

// A case that expects corrupt should have one fault and be correct otherwise, or another check may
// refuse it first and hide the rule that is meant. Corrupt stands for contradictions within the
// archive, unsupportedFeature for things such as several disks or an unknown method.
INSTANTIATE_TEST_SUITE_P(
    Table, ArchiveLookup,
    ::testing::Values(
        // Valid archives.
        Case{"ReadsDeflatedPart", [] { return twoParts().build(); }, "xl/workbook.xml", std::string("<workbook/>")},
        Case{"ReadsStoredPart", [] { return twoParts().build(); }, "xl/stored.txt", std::string("stored bytes")},
        Case{"AbsentSafePathIsNothing", [] { return twoParts().build(); }, "xl/missing.xml", Absent{}},
        Case{"FindsEndRecordBeforeComment", [] { return changed(twoParts(), [](Archive& a) { a.comment = "a comment"; }); },
             "xl/stored.txt", std::string("stored bytes")},
        Case{"SkipsSignatureInsideComment",
             [] { return changed(twoParts(), [](Archive& a) { a.comment = std::string("PK\x05\x06", 4) + std::string(18, 'x') + "tail"; }); },
             "xl/stored.txt", std::string("stored bytes")},
        Case{"DataDescriptorEntryReadsFromCentralDirectory",
             [] {
                 Entry e("xl/a.xml", "described later");
                 // Bit 3 of the flags says that sizes and CRC follow the data. The local header
                 // then holds zeros, so the reader must take them from the central directory.
                 e.centralFlags = e.localFlags = 0x0008;
                 e.zeroLocalSizesAndCRC = true;
                 return single(e).build();
             },
             "xl/a.xml", std::string("described later")},
        Case{"DeflatedEntryDeclaringZeroIsEmpty",
             [] {
                 Entry e("xl/a.xml", "");
                 // The payload would inflate to seven bytes while the declared size is 0. The
                 // answer is an empty part, not the corrupt result that a declared size of 3 gives
                 // further down.
                 e.payload = ZIPTest::deflateRaw("ignored");
                 return single(e).build();
             },
             "xl/a.xml", std::string()},
        Case{"DirectoryRecordsAreNoEntries",
             [] {
                 Archive a;
                 // Names ending in a slash are accepted in the directory, but they are not offered
                 // as parts: looking up "xl/" finds nothing instead of an empty string.
                 a.entries.emplace_back("xl/", "", 0);
                 a.entries.emplace_back("xl/worksheets/", "", 0);
                 return a.build();
             },
             "xl/", Absent{}},
        Case{"LocalNameCanonicallyEqualToCentral",
             [] {
                 Entry e(kAccent, "x");
                 // The central record has the precomposed name, the local header and the request
                 // the decomposed one. Both comparisons therefore have to go by canonical
                 // equality.
                 e.localName = kDecomposed;
                 return single(e).build();
             },
             kDecomposed, std::string("x")},
        Case{"ZIP64ArchiveIsRead",
             [] {
                 Archive a = twoParts();
                 // Switches on the ZIP64 form for the end record as well as for each entry, so
                 // both ways of finding sizes and offsets are used.
                 a.zip64End = true;
                 for (auto& e : a.entries) e.zip64Fields = true;
                 return a.build();
             },
             "xl/stored.txt", std::string("stored bytes")},

        // End record and directory accounting.
        Case{"TwentyOneBytesAreCorrupt", [] { return std::string(21, 'P'); }, "xl/a.xml", Failure::corrupt},
        Case{"EmptyFileIsUnsupported", [] { return std::string(); }, "xl/a.xml", Failure::unsupportedFeature},
        Case{"PlainTextIsCorrupt", [] { return std::string("just some text, no archive at all"); }, "xl/a.xml", Failure::corrupt},
        Case{"OneTrailingByteIsCorrupt", [] { return changed(twoParts(), [](Archive& a) { a.comment = "c"; a.trailing = "!"; }); },
             "xl/stored.txt", Failure::corrupt},
        Case{"MultiDiskEndRecordIsUnsupported", [] { return changed(twoParts(), [](Archive& a) { a.endDiskNumber = 1; }); },
             "xl/stored.txt", Failure::unsupportedFeature},
        Case{"MoreRecordsClaimedThanPresentIsCorrupt",
             [] { return changed(twoParts(), [](Archive& a) { a.recordCountOverride = 3; }); }, "xl/stored.txt", Failure::corrupt},
        Case{"FewerRecordsClaimedThanPresentIsCorrupt",
             [] { return changed(twoParts(), [](Archive& a) { a.recordCountOverride = 1; }); }, "xl/stored.txt", Failure::corrupt},
        Case{"ZIP64LocatorWithTwoDisksIsUnsupported",
             [] {
                 Archive a = twoParts();
                 a.zip64End = true;
                 a.locatorDiskCount = 2;
                 return a.build();
             },
             "xl/stored.txt", Failure::unsupportedFeature},
        Case{"ZIP64MarkerWithoutExtraIsCorrupt",
             [] {
                 Entry e("xl/a.xml", "x");
                 // The entry's fields say that the real values are in a ZIP64 extra field, which
                 // is then left out.
                 e.zip64ExtraMissing = true;
                 return single(e).build();
             },
             "xl/a.xml", Failure::corrupt},
        Case{"NonZeroDiskStartIsUnsupported",
             [] {
                 Entry e("xl/a.xml", "x");
                 e.diskStart = 1;
                 return single(e).build();
             },
             "xl/a.xml", Failure::unsupportedFeature},

        // Names.
        Case{"DuplicateNamesAreCorrupt",
             [] {
                 Archive a = twoParts();
                 // The repeated name is not the one looked up: a duplicate anywhere makes even
                 // xl/workbook.xml fail.
                 a.entries.emplace_back("xl/stored.txt", "again", 0);
                 return a.build();
             },
             "xl/workbook.xml", Failure::corrupt},
        Case{"CanonicallyEqualNamesAreDuplicates",
             [] {
                 Archive a;
                 a.entries.emplace_back(kAccent, "one");
                 a.entries.emplace_back(kDecomposed, "two");
                 return a.build();
             },
             kAccent, Failure::corrupt},
        Case{"DotDotPieceIsCorrupt", [] { return changed(twoParts(), [](Archive& a) { a.entries.emplace_back("xl/../../etc/passwd", "x"); }); },
             "xl/stored.txt", Failure::corrupt},
        Case{"AbsoluteNameIsCorrupt", [] { return changed(twoParts(), [](Archive& a) { a.entries.emplace_back("/etc/passwd", "x"); }); },
             "xl/stored.txt", Failure::corrupt},
        Case{"BackslashNameIsCorrupt", [] { return changed(twoParts(), [](Archive& a) { a.entries.emplace_back("xl\\evil.xml", "x"); }); },
             "xl/stored.txt", Failure::corrupt},
        Case{"DoubleSlashNameIsCorrupt", [] { return changed(twoParts(), [](Archive& a) { a.entries.emplace_back("xl//evil.xml", "x"); }); },
             "xl/stored.txt", Failure::corrupt},
        Case{"TwoTrailingSlashesAreCorrupt", [] { return changed(twoParts(), [](Archive& a) { a.entries.emplace_back("xl//", ""); }); },
             "xl/stored.txt", Failure::corrupt},
        Case{"NonUTF8NameIsCorrupt", [] { return changed(twoParts(), [](Archive& a) { a.entries.emplace_back("xl/\xFF.xml", "x"); }); },
             "xl/stored.txt", Failure::corrupt},
        Case{"RequestedDotDotPathIsCorrupt", [] { return twoParts().build(); }, "xl/../xl/stored.txt", Failure::corrupt},

        // Entries.
        Case{"UnknownMethodIsUnsupported", [] { return single(Entry("xl/a.xml", "x", 12)).build(); }, "xl/a.xml",
             Failure::unsupportedFeature},
        Case{"StoredSizesThatDifferAreCorrupt",
             [] {
                 Entry e("xl/a.xml", "abc", 0);
                 e.uncompressedSize = 2;
                 // The CRC is set to match the two declared bytes, so the checksum cannot be what
                 // refuses the part; the difference between 3 stored and 2 declared bytes has to
                 // be noticed.
                 e.crc = ZIPTest::crcOf("ab");
                 return single(e).build();
             },
             "xl/a.xml", Failure::corrupt},
        Case{"EncryptionBitInLocalHeaderIsEncrypted",
             [] {
                 Entry e("xl/a.xml", "x");
                 // Bit 0 marks encryption. Setting it in just one of the two headers is enough, as
                 // this case and the next one show from either side.
                 e.localFlags = 1;
                 return single(e).build();
             },
             "xl/a.xml", Failure::encrypted},
        Case{"EncryptionBitInCentralRecordIsEncrypted",
             [] {
                 Entry e("xl/a.xml", "x");
                 e.centralFlags = 1;
                 return single(e).build();
             },
             "xl/a.xml", Failure::encrypted},
        Case{"PartAboveLimitIsUnsupportedWhateverItsData",
             [] {
                 Entry e("xl/a.xml", "tiny");
                 // One byte over the limit, with only four bytes of real content. The answer is
                 // unsupportedFeature and not corrupt, so the limit is judged before the declared
                 // size is compared with the data.
                 e.uncompressedSize = SafeXLSXZIPArchive::maximumEntryBytes + 1;
                 return single(e).build();
             },
             "xl/a.xml", Failure::unsupportedFeature},
        Case{"InflatingMoreThanDeclaredIsCorrupt",
             [] {
                 Entry e("xl/a.xml", "abcdef");
                 // Six bytes come out where three are declared, so inflating has to stop at the
                 // declared size and report the surplus.
                 e.uncompressedSize = 3;
                 return single(e).build();
             },
             "xl/a.xml", Failure::corrupt},
        Case{"InflatingLessThanDeclaredIsCorrupt",
             [] {
                 Entry e("xl/a.xml", "abcdef");
                 // 600 is small enough to pass the bound of 1032 bytes for each deflated byte, so
                 // this is found only by inflating and getting 6 bytes.
                 e.uncompressedSize = 600;
                 return single(e).build();
             },
             "xl/a.xml", Failure::corrupt},
        Case{"InputLeftAfterStreamEndIsCorrupt",
             [] {
                 Entry e("xl/a.xml", "abcdef");
                 // The stream itself is complete and gives the right text; the four bytes behind
                 // its end are the fault.
                 e.payload = ZIPTest::deflateRaw("abcdef") + "junk";
                 return single(e).build();
             },
             "xl/a.xml", Failure::corrupt},
        Case{"CRCMismatchIsCorrupt",
             [] {
                 Entry e("xl/a.xml", "abcdef");
                 // Size and data are right here, which leaves the checksum as the only thing that
                 // can fail.
                 e.crc = 12345;
                 return single(e).build();
             },
             "xl/a.xml", Failure::corrupt},
        Case{"LocalMethodMismatchIsCorrupt",
             [] {
                 Entry e("xl/a.xml", "abc");
                 // The local header claims a stored part while the central record says deflated.
                 // The two have to agree before any data is read as either.
                 e.localMethod = 0;
                 return single(e).build();
             },
             "xl/a.xml", Failure::corrupt},
        Case{"LocalNameMismatchIsCorrupt",
             [] {
                 Entry e("xl/a.xml", "abc");
                 e.localName = "xl/b.xml";
                 return single(e).build();
             },
             "xl/a.xml", Failure::corrupt},
        Case{"CompressedSizeRunningIntoDirectoryIsCorrupt",
             [] {
                 Entry e("xl/a.xml", "abc", 0);
                 // The whole archive is far shorter than the 4000 bytes claimed for this
                 // three-byte part.
                 e.compressedSize = 4000;
                 return single(e).build();
             },
             "xl/a.xml", Failure::corrupt},
        Case{"ZIP64SizeAboveSignedRangeIsCorrupt",
             [] {
                 Entry e("xl/a.xml", "abc", 0);
                 e.zip64Fields = true;
                 // This is 2 to the power of 63, one more than a signed 64-bit number can hold.
                 e.compressedSize = 0x8000000000000000ULL;
                 return single(e).build();
             },
             "xl/a.xml", Failure::corrupt},
        Case{"ZIP64SizeNearOverflowIsCorrupt",
             [] {
                 Entry e("xl/a.xml", "abc", 0);
                 e.zip64Fields = true;
                 // Within the signed range but only 15 below its maximum. Adding the data's start,
                 // which lies at least 30 bytes into the file behind the local header, would
                 // overflow, so the end must not be computed unchecked.
                 e.compressedSize = 0x7FFFFFFFFFFFFFF0ULL;
                 e.uncompressedSize = 3;
                 return single(e).build();
             },
             "xl/a.xml", Failure::corrupt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SafeXLSXZIPArchive, DamagedDirectoryFailsEveryLookupTheSameWay) {
    Archive archive = twoParts();
    archive.entries.emplace_back("../outside.xml", "x");
    // Stands outside the try: the damaged directory is reported by the lookups, not by the
    // constructor.
    const SafeXLSXZIPArchive zip(archive.build());
    // The last path repeats the first, so a failure has to be repeated as well and must not turn
    // into an answer on a later call.
    for (const char* path : {"xl/workbook.xml", "xl/stored.txt", "xl/missing.xml", "xl/workbook.xml"}) {
        try {
            (void)zip.data(path);
            ADD_FAILURE() << path << " was answered";
        } catch (const XLSXReaderFailure& failure) {
            EXPECT_EQ(failure.kind, Failure::corrupt) << path;
        }
    }
}

TEST(SafeXLSXZIPArchive, LaterLookupsReuseTheValidatedDirectory) {
    const SafeXLSXZIPArchive zip(twoParts().build());
    EXPECT_EQ(zip.data("xl/stored.txt"), "stored bytes");
    EXPECT_EQ(zip.data("xl/workbook.xml"), "<workbook/>");
    EXPECT_EQ(zip.data("xl/stored.txt"), "stored bytes");
    // Entries come in the order of the directory, so index 1 is the stored part with method 0.
    const auto entries = zip.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].path, "xl/workbook.xml");
    EXPECT_EQ(entries[1].compression, 0);
}

// Deflate turns a byte into at most 1032 bytes. A part declaring more than its deflated bytes can
// hold is damaged: refused before any memory is asked for it, so a few bytes cannot make the reader
// reserve (and clear) hundreds of megabytes. The most compressible data still reads.
TEST(SafeXLSXZIPArchive, ADeclaredSizeItsDeflatedBytesCannotHoldIsRefusedBeforeAnyRoom) {
    Entry lying("xl/a.xml", "<a/>");
    // 128 MiB, declared for a text of four characters whose deflated form is only a few bytes
    // long. Ten such bytes could give at most 10,320. The size has to stay within
    // maximumEntryBytes, or the answer would be unsupportedFeature.
    lying.uncompressedSize = 128u * 1024u * 1024u;
    Archive archive;
    archive.entries.push_back(lying);
    const SafeXLSXZIPArchive zip(archive.build());
    std::size_t asked = 0;
    try {
        // The callback should not be reached; it notes the size it was asked for, so asked remains
        // 0 if the refusal comes first.
        zip.read("xl/a.xml", [&](std::size_t size) -> char* {
            asked = size;
            return nullptr;
        });
        ADD_FAILURE() << "read";
    } catch (const XLSXReaderFailure& failure) {
        EXPECT_EQ(failure.kind, Failure::corrupt);
    }
    EXPECT_EQ(asked, 0u);

    Archive zeros;
    // The other side of the bound: 8 MiB of zeros deflate close to the best possible ratio and
    // must not be taken for a false size.
    zeros.entries.emplace_back("xl/zeros.xml", std::string(8u * 1024u * 1024u, '\0'));
    const SafeXLSXZIPArchive compressible(zeros.build());
    EXPECT_EQ(compressible.data("xl/zeros.xml"), std::string(8u * 1024u * 1024u, '\0'));
}

Archive manyEmptyEntries(std::size_t count) {
    Archive archive;
    // The ordinary end record holds its count in 16 bits, at most 65,535, so the larger archives
    // built here need the ZIP64 form.
    archive.zip64End = true;
    archive.entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) archive.entries.emplace_back("p/" + std::to_string(i), "", 0);
    return archive;
}

TEST(SafeXLSXZIPArchive, RecordCountLimitIsInclusive) {
    const Archive atLimit = manyEmptyEntries(static_cast<std::size_t>(SafeXLSXZIPArchive::maximumEntryCount));
    // Names count from 0, so p/99999 is the 100,000th entry and exists only if the limit is at
    // least that high. Finding it shows that an archive exactly at the limit is still read to its
    // end.
    EXPECT_EQ(lookup(atLimit.build(), "p/99999"), Outcome(std::string()));

    Archive overLimit = atLimit;
    overLimit.entries.emplace_back("p/extra", "", 0);
    // One record too many refuses the whole archive, even for its very first entry.
    EXPECT_EQ(lookup(overLimit.build(), "p/0"), Outcome(Failure::corrupt));
}

TEST(SafeXLSXZIPArchive, PathRule) {
    // Dots matter only when they make up a whole piece, so "..a", "a.." and "a/.b" pass. A single
    // slash at the end is allowed, as directory records have one.
    for (const char* safe : {"xl/workbook.xml", "xl/", "a", "a/b/c.xml", "..a", "a..", "a/.b"}) {
        EXPECT_TRUE(SafeXLSXZIPArchive::isSafe(safe)) << safe;
    }
    // The empty string and a lone slash are refused, and so is an empty piece wherever it stands,
    // as in "a//b" and "a//".
    for (const char* unsafe : {"", "/", "/a", "a\\b", "a//b", "a//", "./a", "a/.", "..", "a/../b", "//"}) {
        EXPECT_FALSE(SafeXLSXZIPArchive::isSafe(unsafe)) << unsafe;
    }
}

} // namespace
