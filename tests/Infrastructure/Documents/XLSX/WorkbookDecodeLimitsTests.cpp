// Hostile workbooks whose few kilobytes would decode into gigabytes: each is read in a forked child
// whose memory may grow only by a fixed bound, and must be read or refused within it.

#include "Infrastructure/Documents/XLSX/RuleNameImporter.h"
#include "Infrastructure/Documents/XLSX/SafeXLSXZIPArchive.h"
#include "Infrastructure/Documents/XLSX/XLSXDecodeBudget.h"
#include "Infrastructure/Documents/XLSX/XLSXReaderFailure.h"
#include "Infrastructure/Documents/XLSX/XLSXWorkbookReading.h"

#include "Infrastructure/Documents/XLSX/ZIPTestBuilder.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <new>
#include <stop_token>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer announces itself in two ways: GCC defines a macro, while Clang answers through
// __has_feature. Both branches define the same name, and runInBoundedChild reads it to decide
// whether an address-space limit can be used.
#define LQ_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The query sits in its own nested #if because a preprocessor without __has_feature would reject
// the call syntax even behind a defined() test on the same line.
#define LQ_TEST_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

using namespace LQBatchRename::Infrastructure;
using Failure = XLSXReaderFailure::Case;

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

// The resident and virtual sizes of this process, in bytes.
struct MemoryUse {
    std::int64_t resident = 0;
    std::int64_t virtualSize = 0;
};

// Reads the first two fields of /proc/self/statm, total and resident size, which the kernel counts
// in pages, and scales them to bytes. If the file cannot be read both sizes come back as zero. It
// touches no shared state, so the child's main thread and its watchdog can both call it.
MemoryUse memoryUse() {
    std::ifstream statm("/proc/self/statm");
    std::int64_t pages = 0;
    std::int64_t resident = 0;
    statm >> pages >> resident;
    const std::int64_t pageSize = ::sysconf(_SC_PAGESIZE);
    return {resident * pageSize, pages * pageSize};
}

// How a child's read ended, and how far its resident memory grew above what it inherited.
struct BoundedRead {
    // `died` is the default, so a child killed by a signal and a run that could not be set up or
    // waited for both end up there and never pass for a decode.
    enum class Ending { decoded, failed, outOfMemory, overBound, otherError, died };
    Ending ending = Ending::died;
    // Holds `corrupt` even when nothing failed, so it proves something only together with
    // `ending`.
    Failure failure = Failure::corrupt; // when `failed`
    std::int64_t peakGrowth = 0;        // bytes
};

// The exit status is the child's only report of how its work ended, so every ending needs its own
// code within the eight bits a status carries.
constexpr int kExitDecoded = 0;
// Failure cases take the codes from 10 upward, and 20 is the next code in use, so there is room
// for case values 0 to 9. The parent takes `cancelled` as the highest case; a case added after it
// would be reported as another ending.
constexpr int kExitFailureBase = 10; // + the failure case
constexpr int kExitOutOfMemory = 20;
constexpr int kExitOverBound = 21;
constexpr int kExitOtherError = 22;

// Growth is divided down to whole MiB, so 1.9 MiB prints as 1; the expectations compare the exact
// byte count.
std::string workbookDecodeLimitsDescribe(const BoundedRead& read) {
    std::string ending;
    switch (read.ending) {
    case BoundedRead::Ending::decoded: ending = "decoded"; break;
    case BoundedRead::Ending::failed:
        ending = std::string("failed with ") + XLSXReaderFailure(read.failure).what();
        break;
    case BoundedRead::Ending::outOfMemory: ending = "ran out of memory"; break;
    case BoundedRead::Ending::overBound: ending = "grew past its bound"; break;
    case BoundedRead::Ending::otherError: ending = "threw something else"; break;
    case BoundedRead::Ending::died: ending = "died"; break;
    }
    return ending + ", peak growth " + std::to_string(read.peakGrowth / kMiB) + " MiB";
}

// Decodes `bytes` in a forked child whose memory may grow by at most `bound` bytes. Without
// AddressSanitizer the bound is an address-space limit (RLIMIT_AS): allocations beyond it fail.
// AddressSanitizer reserves terabytes of address space up front, so there a watchdog thread ends
// the child once its resident memory passes the bound. Either way the parent measures the child's
// peak resident memory (ru_maxrss) against what the child held when it started.
BoundedRead runInBoundedChild(std::int64_t bound, const std::function<void()>& work) {
    // Pending stdio output would be copied into the child along with the rest of its memory, so
    // the buffers are emptied before the fork.
    std::fflush(nullptr);
    // Carries one number from child to parent: the resident size at the start, which only the
    // child can measure after the fork.
    int startPipe[2];
    if (::pipe(startPipe) != 0) return {};
    const pid_t child = ::fork();
    if (child < 0) return {};
    if (child == 0) {
        ::close(startPipe[0]);
#if !defined(LQ_TEST_ADDRESS_SANITIZER)
        // The limit counts everything already mapped, so the bound is added to the current virtual
        // size: with 200 MiB mapped and a bound of 64 MiB, the limit is 264 MiB. The stack of the
        // watchdog thread is mapped afterwards and comes out of the same allowance.
        const auto addressSpace = static_cast<rlim_t>(memoryUse().virtualSize + bound);
        const rlimit limit{addressSpace, addressSpace};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(kExitOtherError);
#endif
        // Taken just before the work. Input strings were built by the parent before the fork, so
        // they belong to this starting size and not to the growth being measured.
        const std::int64_t start = memoryUse().resident;
        // Eight bytes fit in the pipe's buffer, so the child does not wait for the parent to read
        // them.
        if (::write(startPipe[1], &start, sizeof start) != sizeof start) ::_exit(kExitOtherError);
        ::close(startPipe[1]);
        // Started in the child because fork copies only the calling thread. It captures by value
        // since it is detached, and its _exit ends the whole process, not just the thread. It runs
        // in both kinds of build; a peak shorter than the 2 ms pause can slip past it but still
        // shows in ru_maxrss.
        std::thread([start, bound] {
            for (;;) {
                if (memoryUse().resident - start > bound) ::_exit(kExitOverBound);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }).detach();
        // Each way out of the work becomes an exit code, and the child leaves through _exit, so it
        // neither returns into the test runner nor runs the parent's exit handlers a second time.
        int code = kExitDecoded;
        try {
            work();
        } catch (const XLSXReaderFailure& failure) {
            code = kExitFailureBase + static_cast<int>(failure.kind);
        } catch (const std::bad_alloc&) {
            code = kExitOutOfMemory;
        } catch (...) {
            code = kExitOtherError;
        }
        ::_exit(code);
    }
    ::close(startPipe[1]);
    std::int64_t start = 0;
    // The parent has closed its own write end by now, so a child that dies before reporting yields
    // end of file here instead of blocking the read forever.
    const bool started = ::read(startPipe[0], &start, sizeof start) == sizeof start;
    ::close(startPipe[0]);
    int status = 0;
    rusage usage{};
    // wait4 gives the usage of this one child, where RUSAGE_CHILDREN would give the largest of all
    // children so far. The wait comes before the test of `started`, so a child that never reported
    // its size is still reaped.
    if (::wait4(child, &status, 0, &usage) != child || !started) return {};
    BoundedRead read;
    // Linux reports ru_maxrss in KiB. A value of 51,200 is 50 MiB; with 20 MiB held at the start,
    // the growth is 30 MiB. The clamp keeps a small disagreement between the two counters from
    // giving a negative growth.
    read.peakGrowth = std::max<std::int64_t>(0, static_cast<std::int64_t>(usage.ru_maxrss) * 1024 - start);
    // A child ended by a signal keeps the ending `died`, but its peak growth is still reported.
    if (!WIFEXITED(status)) return read;
    const int code = WEXITSTATUS(status);
    if (code == kExitDecoded) {
        read.ending = BoundedRead::Ending::decoded;
    } else if (code >= kExitFailureBase && code <= kExitFailureBase + static_cast<int>(Failure::cancelled)) {
        read.ending = BoundedRead::Ending::failed;
        // Undoes the encoding in the child: code 10 is the case with value 0.
        read.failure = static_cast<Failure>(code - kExitFailureBase);
    } else if (code == kExitOutOfMemory) {
        read.ending = BoundedRead::Ending::outOfMemory;
    } else if (code == kExitOverBound) {
        read.ending = BoundedRead::Ending::overBound;
    } else {
        // Also takes any status that no constant here names, such as one chosen by a sanitizer
        // runtime.
        read.ending = BoundedRead::Ending::otherError;
    }
    return read;
}

// The decoded workbook is dropped; what counts is whether the decode returns, which failure it
// throws, and the memory it needed on the way.
BoundedRead decodeInBoundedChild(const std::string& bytes, std::int64_t bound) {
    return runInBoundedChild(bound, [&] { (void)FoundationXLSXWorkbookReader::decode(bytes); });
}

// Builds the text by doubling: five times "<c/>" grows from 4 to 8 to 16 bytes, and the last
// append is cut to 4 bytes to land on 20. A count of zero gives an empty string; a negative count
// is not allowed, since it would turn into a huge unsigned size.
std::string repeated(const std::string& piece, std::int64_t count) {
    const std::size_t total = piece.size() * static_cast<std::size_t>(count);
    std::string out = piece;
    // Reserving the full size first means the doubling appends into one allocation instead of
    // regrowing the string.
    out.reserve(total);
    while (out.size() < total) out.append(out, 0, std::min(out.size(), total - out.size()));
    return count > 0 ? out : std::string();
}

// One shared string of 1 MiB, referenced by 2,000 cells: a few kilobytes on disk.
std::string sharedStringReferencedByManyCells() {
    const std::string sharedStrings = "<sst><si><t>" + std::string(static_cast<std::size_t>(kMiB), 'x') + "</t></si></sst>";
    // With t="s" the cell's value is an index into the shared strings, so every cell names entry
    // 0. Copied into each cell, the text would take about 2,000 MiB.
    const std::string sheetData = "<row r=\"1\">" + repeated(R"(<c t="s"><v>0</v></c>)", 2'000) + "</row>";
    return ZIPTest::minimalWorkbook(sheetData, sharedStrings).build();
}

// Ten sheet elements naming the one worksheet part, which holds a million empty cells.
std::string tenSheetsNamingOnePart() {
    std::string sheets;
    for (int i = 1; i <= 10; ++i) {
        sheets += "<sheet name=\"S" + std::to_string(i) + "\" sheetId=\"" + std::to_string(i) + "\" r:id=\"rId1\"/>";
    }
    // The part is small for one sheet, but decoding it once for each of the ten names would give
    // ten million cells.
    ZIPTest::Archive archive = ZIPTest::minimalWorkbook("<row r=\"1\">" + repeated("<c/>", 1'000'000) + "</row>");
    // The first entry of the minimal workbook is its workbook part; only the sheet list changes,
    // so all ten sheets resolve through the one relationship rId1.
    archive.entries.front().data = ZIPTest::workbookXML(sheets);
    return archive.build();
}

// A worksheet part at the archive's part limit made of nothing but empty cells. The part is
// deflated as it is generated, so the test never holds it whole.
std::string partOfEmptyCells() {
    const std::string head = R"(<?xml version="1.0" encoding="UTF-8"?><worksheet><sheetData><row r="1">)";
    const std::string tail = "</row></sheetData></worksheet>";
    // A "<c/>" is 4 bytes long, and the division rounds down, so the finished part is at most 3
    // bytes short of the limit and never above it. It must not exceed the limit, or the archive's
    // size check could refuse it before any cell is decoded.
    const std::int64_t cells = (SafeXLSXZIPArchive::maximumEntryBytes - static_cast<std::int64_t>(head.size() + tail.size())) / 4;
    // 16,384 cells are 65,536 bytes, built once and fed again and again.
    const std::string chunk = repeated("<c/>", 16'384);

    z_stream stream{};
    // Negative window bits make zlib write raw deflate data without its own header and trailer,
    // which is the form a ZIP entry holds.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    std::string packed;
    // ZIP records the checksum and the size of the uncompressed data, so both are gathered from
    // the pieces as they go in.
    uLong crc = crc32(0, nullptr, 0);
    std::uint64_t size = 0;
    const auto feed = [&](const std::string& piece, bool last) {
        crc = crc32(crc, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size()));
        size += piece.size();
        // zlib's input pointer is not const by default; deflate only reads through it.
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        stream.avail_in = static_cast<uInt>(piece.size());
        char out[16'384];
        // A completely filled output buffer may mean more is waiting, so the loop goes on until
        // deflate leaves room. By then the whole piece is consumed and `piece` may go away.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out);
            stream.avail_out = sizeof out;
            // Z_FINISH belongs to the last piece alone: it writes the closing block, after which
            // the stream takes no more input.
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            packed.append(out, sizeof out - stream.avail_out);
        } while (stream.avail_out == 0);
    };
    feed(head, false);
    for (std::int64_t written = 0; written < cells; written += 16'384) {
        // The last round may be short: 40,000 cells go in as 16,384, 16,384 and 7,232.
        feed(cells - written >= 16'384 ? chunk : repeated("<c/>", cells - written), false);
    }
    feed(tail, true);
    deflateEnd(&stream);

    ZIPTest::Archive archive = ZIPTest::minimalWorkbook("");
    ZIPTest::Entry& sheet = archive.entries.back();
    // The entry gets its compressed bytes, checksum and uncompressed size directly, in place of
    // plain data to be packed.
    sheet.data.clear();
    sheet.payload = std::move(packed);
    sheet.crc = static_cast<std::uint32_t>(crc);
    sheet.uncompressedSize = size;
    return archive.build();
}

// Asks for an orderly refusal: running out of memory or being stopped by the watchdog fails the
// test even when the growth stayed under the bound. The measurement is printed first, so passing
// runs show it too.
void expectRefusedWithin(const std::string& name, const std::string& bytes, Failure expected, std::int64_t bound) {
    const BoundedRead read = decodeInBoundedChild(bytes, bound);
    std::printf("[ bound    ] %s: %zu bytes on disk, %s (bound %lld MiB)\n", name.c_str(), bytes.size(), workbookDecodeLimitsDescribe(read).c_str(),
                static_cast<long long>(bound / kMiB));
    EXPECT_EQ(read.ending, BoundedRead::Ending::failed) << name << ": " << workbookDecodeLimitsDescribe(read);
    EXPECT_EQ(read.failure, expected) << name << ": " << workbookDecodeLimitsDescribe(read);
    EXPECT_LE(read.peakGrowth, bound) << name;
}

// The 64 MiB bound leaves ample room for one 1 MiB text and 2,000 cells, but is far below the
// 2,000 MiB that separate copies would need.
TEST(WorkbookDecodeLimits, ASharedStringIsNotCopiedIntoEveryCell) {
    const std::string bytes = sharedStringReferencedByManyCells();
    constexpr std::int64_t kBound = 64 * kMiB;
    const BoundedRead read = decodeInBoundedChild(bytes, kBound);
    std::printf("[ bound    ] shared string: %zu bytes on disk, %s (bound %lld MiB)\n", bytes.size(), workbookDecodeLimitsDescribe(read).c_str(),
                static_cast<long long>(kBound / kMiB));
    EXPECT_EQ(read.ending, BoundedRead::Ending::decoded) << workbookDecodeLimitsDescribe(read);
    EXPECT_LE(read.peakGrowth, kBound);
}

TEST(WorkbookDecodeLimits, AWorksheetPartNamedBySeveralSheetsIsRefusedUndecoded) {
    // Expecting `corrupt` rather than `unsupportedFeature` tells a refusal of the repeated part
    // from one caused by reaching a decode limit.
    expectRefusedWithin("ten sheets, one part", tenSheetsNamingOnePart(), Failure::corrupt, 64 * kMiB);
}

TEST(WorkbookDecodeLimits, APartOfEmptyCellsStopsWithinTheDecodeLimits) {
    // The part is held whole while it is parsed; what it decodes into stays within the decode
    // limit. Address sanitizer builds keep up to 256 MiB of freed memory in quarantine.
    constexpr std::int64_t kBound =
        SafeXLSXZIPArchive::maximumEntryBytes + XLSXDecodeLimits::maximumDecodedBytes + 256 * kMiB;
    expectRefusedWithin("empty cells", partOfEmptyCells(), Failure::unsupportedFeature, kBound);
}

// Shared strings whose document type defines entities: each "&b;" grows to 100 KiB of text, and a
// few kilobytes on disk would expand past a gigabyte.
std::string sharedStringsExpandingEntities() {
    // Entity b is 100 times the 1,024 bytes of a, or 102,400 bytes, and it is used 10,000 times:
    // 1,024,000,000 bytes of text from some 30 KB of XML.
    const std::string sharedStrings = R"(<?xml version="1.0" encoding="UTF-8"?><!DOCTYPE sst [<!ENTITY a ")" +
                                      std::string(1024, 'x') + R"("><!ENTITY b ")" + repeated("&a;", 100) +
                                      R"(">]><sst><si><t>)" + repeated("&b;", 10'000) + "</t></si></sst>";
    return ZIPTest::minimalWorkbook(R"(<row r="1"><c t="s"><v>0</v></c></row>)", sharedStrings).build();
}

TEST(WorkbookDecodeLimits, APartThatDeclaresADocumentTypeIsRefused) {
    expectRefusedWithin("entity expansion", sharedStringsExpandingEntities(), Failure::corrupt, 64 * kMiB);
    // A document type alone, with nothing to expand, is refused too: no workbook part declares one.
    const std::string plain = R"(<?xml version="1.0"?><!DOCTYPE worksheet><worksheet><sheetData>)"
                              R"(<row r="1"><c t="inlineStr"><is><t>a</t></is></c></row></sheetData></worksheet>)";
    ZIPTest::Archive archive = ZIPTest::minimalWorkbook("");
    archive.entries.back().data = plain;
    expectRefusedWithin("document type", archive.build(), Failure::corrupt, 64 * kMiB);
}

// ---- The limits themselves, with small limits where the standard ones would take long ----------

using WorkbookDecodeLimitsOutcome = std::variant<std::int64_t, Failure>; // decoded cells, or the failure

// Runs in the test process itself, since small limits keep the work small. The result is either
// the number of cells over all sheets or the failure, so one comparison covers both outcomes.
// Exceptions of other types pass through and fail the test.
WorkbookDecodeLimitsOutcome decodeWithin(const std::string& bytes, XLSXDecodeLimits limits) {
    XLSXDecodeBudget budget(limits);
    try {
        const XLSXDecodedWorkbook workbook = FoundationXLSXWorkbookReader::decode(bytes, budget);
        std::int64_t cells = 0;
        for (const auto& sheet : workbook.sheets) {
            for (const auto& row : sheet.rows) cells += static_cast<std::int64_t>(row.cells.size());
        }
        return cells;
    } catch (const XLSXReaderFailure& failure) {
        return failure.kind;
    }
}

// The other limits keep their defaults, so a refusal in these small workbooks points to the cell
// count.
XLSXDecodeLimits cellsAtMost(std::int64_t count) {
    XLSXDecodeLimits limits;
    limits.cellCount = count;
    return limits;
}

XLSXDecodeLimits bytesAtMost(std::int64_t bytes) {
    XLSXDecodeLimits limits;
    limits.decodedBytes = bytes;
    return limits;
}

struct LimitCase {
    const char* name;
    // A function rather than a string, so a workbook is built when its test runs and not while the
    // test suite is being registered.
    std::function<std::string()> bytes;
    XLSXDecodeLimits limits;
    WorkbookDecodeLimitsOutcome expected;
};

class WorkbookDecodeLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(WorkbookDecodeLimit, ReadsUpToTheLimitAndRefusesPastIt) {
    EXPECT_EQ(decodeWithin(GetParam().bytes(), GetParam().limits), GetParam().expected);
}

std::string cellsInRows(int rows, int cellsPerRow) {
    return repeated("<row>" + repeated(R"(<c t="inlineStr"><is><t>x</t></is></c>)", cellsPerRow) + "</row>", rows);
}

// The cell cases stand on both sides of the limit: 5 rows of 2 are exactly 10 and pass, one more
// cell is refused. For the 100,000 empty rows or shared strings, 1 MiB leaves about 10 bytes
// apiece, so they pass the limit only if an empty element is charged for the structure it decodes
// into. The names become part of the test names, so they must be unique and use only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Table, WorkbookDecodeLimit,
    ::testing::Values(
        LimitCase{"CellsUpToTheLimit", [] { return ZIPTest::minimalWorkbook(cellsInRows(5, 2)).build(); }, cellsAtMost(10),
                  std::int64_t{10}},
        LimitCase{"OneCellPastTheLimit", [] { return ZIPTest::minimalWorkbook(cellsInRows(5, 2) + cellsInRows(1, 1)).build(); },
                  cellsAtMost(10), Failure::unsupportedFeature},
        LimitCase{"CellsOfAllSheetsCountTogether",
                  [] {
                      // Each sheet holds 6 cells, under the limit of 10; only their sum of 12 goes
                      // over it.
                      ZIPTest::Archive archive = ZIPTest::minimalWorkbook(cellsInRows(3, 2));
                      archive.entries.front().data =
                          ZIPTest::workbookXML(R"(<sheet name="A" r:id="rId1"/><sheet name="B" r:id="rId9"/>)");
                      // The second entry is the workbook's relationships. The ids must match the
                      // r:id values above, and targets are relative to xl/, where the second
                      // sheet's part is added below.
                      archive.entries[1].data =
                          ZIPTest::relationshipsXML(ZIPTest::relationship("rId1", "worksheet", "worksheets/sheet1.xml") +
                                                    ZIPTest::relationship("rId9", "worksheet", "worksheets/sheet2.xml"));
                      archive.entries.emplace_back("xl/worksheets/sheet2.xml", ZIPTest::worksheetXML(cellsInRows(3, 2)));
                      return archive.build();
                  },
                  cellsAtMost(10), Failure::unsupportedFeature},
        LimitCase{"EmptyRowsCountTowardTheBytes", [] { return ZIPTest::minimalWorkbook(repeated("<row/>", 100'000)).build(); },
                  bytesAtMost(kMiB), Failure::unsupportedFeature},
        LimitCase{"AnInlineTextCountsTowardTheBytes",
                  [] {
                      const std::string text(2 * kMiB, 'x');
                      return ZIPTest::minimalWorkbook(R"(<row><c t="inlineStr"><is><t>)" + text + "</t></is></c></row>").build();
                  },
                  bytesAtMost(kMiB), Failure::unsupportedFeature},
        LimitCase{"SharedStringsCountTowardTheBytes",
                  [] { return ZIPTest::minimalWorkbook("", "<sst>" + repeated("<si/>", 100'000) + "</sst>").build(); },
                  bytesAtMost(kMiB), Failure::unsupportedFeature},
        LimitCase{"ASharedStringCountsOnceHoweverOftenItIsUsed",
                  [] {
                      // The text takes half the limit once, leaving the other half for 1,000
                      // cells. Charged per use it would come to 500 MiB.
                      return ZIPTest::minimalWorkbook("<row>" + repeated(R"(<c t="s"><v>0</v></c>)", 1'000) + "</row>",
                                                      "<sst><si><t>" + std::string(kMiB / 2, 'x') + "</t></si></sst>")
                          .build();
                  },
                  bytesAtMost(kMiB), std::int64_t{1'000}},
        LimitCase{"CellFormatsCountTowardTheBytes",
                  [] {
                      // With 200,000 formats, 1 MiB allows about 5 bytes for each, so even a small
                      // charge per format passes the limit.
                      const std::string styles = "<styleSheet><cellXfs>" + repeated("<xf/>", 200'000) + "</cellXfs></styleSheet>";
                      return ZIPTest::minimalWorkbook("", "", styles).build();
                  },
                  bytesAtMost(kMiB), Failure::unsupportedFeature},
        LimitCase{"RelationshipsCountTowardTheBytes",
                  [] {
                      ZIPTest::Archive archive = ZIPTest::minimalWorkbook("");
                      std::string relationships = ZIPTest::relationship("rId1", "worksheet", "worksheets/sheet1.xml");
                      // No sheet uses these relationships and no image part is added for them;
                      // reading the list is what has to be charged. The ids differ so that each is
                      // an entry of its own.
                      for (int i = 0; i < 20'000; ++i) {
                          relationships += ZIPTest::relationship("x" + std::to_string(i), "image", "media/a.png");
                      }
                      archive.entries[1].data = ZIPTest::relationshipsXML(relationships);
                      return archive.build();
                  },
                  bytesAtMost(kMiB), Failure::unsupportedFeature}),
    [](const auto& info) { return std::string(info.param.name); });

// A workbook whose sheets each have their own part.
std::string workbookWithSheets(int count) {
    std::string sheets;
    std::string relationships;
    ZIPTest::Archive archive;
    // Name, relationship id and part path share one number, so every sheet leads to its own part
    // and the repeated-part refusal does not apply.
    for (int i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        sheets += "<sheet name=\"S" + n + "\" r:id=\"rId" + n + "\"/>";
        relationships += ZIPTest::relationship("rId" + n, "worksheet", "worksheets/sheet" + n + ".xml");
        archive.entries.emplace_back("xl/worksheets/sheet" + n + ".xml", ZIPTest::worksheetXML(""));
    }
    // Added last because its text is complete only after the loop, so here the sheets precede the
    // workbook part in the archive.
    archive.entries.emplace_back("xl/workbook.xml", ZIPTest::workbookXML(sheets));
    archive.entries.emplace_back("xl/_rels/workbook.xml.rels", ZIPTest::relationshipsXML(relationships));
    return archive.build();
}

TEST(WorkbookDecodeLimits, SheetsUpToTheLimitAndNoMore) {
    const auto sheetsRead = [](const std::string& bytes) -> std::variant<std::size_t, Failure> {
        try {
            return FoundationXLSXWorkbookReader::decode(bytes).sheets.size();
        } catch (const XLSXReaderFailure& failure) {
            return failure.kind;
        }
    };
    // Both counts come from the constant, so the test follows the limit when it changes.
    constexpr int kMost = static_cast<int>(XLSXDecodeLimits::maximumSheetCount);
    // The extra parentheses keep the comma in the template arguments from splitting the macro's
    // arguments.
    EXPECT_EQ(sheetsRead(workbookWithSheets(kMost)), (std::variant<std::size_t, Failure>(std::size_t{kMost})));
    EXPECT_EQ(sheetsRead(workbookWithSheets(kMost + 1)),
              (std::variant<std::size_t, Failure>(Failure::unsupportedFeature)));
}

TEST(WorkbookDecodeLimits, CellsReferToTheOneSharedString) {
    const XLSXDecodedWorkbook workbook = FoundationXLSXWorkbookReader::decode(
        ZIPTest::minimalWorkbook(R"(<row><c t="s"><v>0</v></c><c t="s"><v>0</v></c></row>)", "<sst><si><t>name</t></si></sst>")
            .build());
    const auto& cells = workbook.sheets.at(0).rows.at(0).cells;
    // Stops the test here if the count is off, since the lines below index both cells.
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].value, XLSXDecodedValue::text("name"));
    // Compares addresses, not contents: two equal copies would pass a value comparison but not
    // this one.
    EXPECT_EQ(&cells[0].value.string(), &cells[1].value.string());
}

// ---- Large workbooks generated here: few kilobytes on disk, far more decoded -----------------

// One shared string of `length` bytes named by the first cell of each of `rows` rows.
std::string sharedStringNamingEveryRow(std::size_t length, int rows) {
    const std::string sheetData = repeated(R"(<row><c t="s"><v>0</v></c></row>)", rows);
    return ZIPTest::minimalWorkbook(sheetData, "<sst><si><t>" + std::string(length, 'x') + "</t></si></sst>").build();
}

// Copies of the text in 10,000 rows would need nearly 10 GiB, against a bound of 64 MiB that
// covers both the decode and the import.
TEST(WorkbookDecodeLimits, NameImportOfALongSharedStringInEveryRowStaysBounded) {
    // A 1 MiB text in 10,000 rows: every row is refused as too long for a file name, and the
    // import holds no copy of the text.
    const std::string bytes = sharedStringNamingEveryRow(static_cast<std::size_t>(kMiB), 10'000);
    constexpr std::int64_t kBound = 64 * kMiB;
    const auto started = std::chrono::steady_clock::now();
    // Checks inside the child throw, because a failed expectation there would be lost with the
    // process. The exception comes back as `otherError` and fails the check on the ending.
    const BoundedRead read = runInBoundedChild(kBound, [&] {
        const XLSXDecodedWorkbook workbook = FoundationXLSXWorkbookReader::decode(bytes);
        const XLSXRuleNameImportResult result = XLSXRuleNameImporter{}.importNames(workbook, 0, 10'000);
        if (result.names.size() != 10'000) throw std::runtime_error("rows");
        for (const XLSXImportedRuleName& name : result.names) {
            if (name.issue != XLSXRuleNameIssue::nameTooLong || !name.value.empty()) throw std::runtime_error("row");
        }
    });
    // The elapsed time includes starting and waiting for the child; it is printed for information
    // and not checked.
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("[ bound    ] shared string in every row: %zu bytes on disk, %s, %.1f s (bound %lld MiB)\n", bytes.size(),
                workbookDecodeLimitsDescribe(read).c_str(), seconds, static_cast<long long>(kBound / kMiB));
    EXPECT_EQ(read.ending, BoundedRead::Ending::decoded) << workbookDecodeLimitsDescribe(read);
    EXPECT_LE(read.peakGrowth, kBound);
}

// An 8 MiB number format of zeros on `cells` numeric cells whose values are not whole.
std::string longFormatCodeOnNumericCells(int cells) {
    // Format 164 is named by the second cell format, which the cells select with s="1", so the
    // long code applies to all of them. Handling it anew per cell would mean working through 8 MiB
    // for each.
    const std::string styles = R"(<styleSheet><numFmts count="1"><numFmt numFmtId="164" formatCode=")" +
                               std::string(static_cast<std::size_t>(8 * kMiB), '0') +
                               R"("/></numFmts><cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="164"/></cellXfs></styleSheet>)";
    return ZIPTest::minimalWorkbook("<row>" + repeated(R"(<c s="1"><v>1.5</v></c>)", cells) + "</row>", "", styles).build();
}

TEST(WorkbookDecodeLimits, AnOverLongFormatCodeIsReadAsGeneralWithoutKeepingIt) {
    const std::string bytes = longFormatCodeOnNumericCells(1'000);
    // A budget of the test's own, with the default limits, so that the bytes charged can be read
    // after the decode.
    XLSXDecodeBudget budget;
    const auto started = std::chrono::steady_clock::now();
    const XLSXDecodedWorkbook workbook = FoundationXLSXWorkbookReader::decode(bytes, budget);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("[ bound    ] 8 MiB format code, 1,000 cells: %zu bytes on disk, %lld bytes charged, %.2f s\n", bytes.size(),
                static_cast<long long>(budget.decodedBytes()), seconds);
    const auto& cells = workbook.sheets.at(0).rows.at(0).cells;
    ASSERT_EQ(cells.size(), 1'000u);
    // No display text means the cell's number was not formatted with the custom code.
    for (const auto& cell : cells) EXPECT_EQ(cell.displayText, std::nullopt);
    // The code is not kept, so the decode charges far less than the code's length.
    EXPECT_LT(budget.decodedBytes(), kMiB);
}

// Text that arrives and never ends: the part is cut inside a text element, so the element never
// closes. Its text is charged as it arrives and refused once it passes the limit, before the
// parser learns the part is malformed.
TEST(WorkbookDecodeLimits, TextIsChargedAsItArrives) {
    // Twice the byte limit. Were the text charged only at its closing tag, the cut part would end
    // as a malformed one and give a different failure.
    const std::string text(static_cast<std::size_t>(2 * kMiB), 'x');
    ZIPTest::Archive inlineText = ZIPTest::minimalWorkbook("");
    inlineText.entries.back().data = R"(<worksheet><sheetData><row><c t="inlineStr"><is><t>)" + text;
    EXPECT_EQ(decodeWithin(inlineText.build(), bytesAtMost(kMiB)), WorkbookDecodeLimitsOutcome(Failure::unsupportedFeature));

    // The short shared string gives the archive a shared strings part to overwrite; it is then
    // found by name. No cell refers to it, so the charge comes from reading the part itself.
    ZIPTest::Archive sharedText = ZIPTest::minimalWorkbook("", "<sst><si><t>x</t></si></sst>");
    for (auto& entry : sharedText.entries) {
        if (entry.name.find("sharedStrings") != std::string::npos) entry.data = "<sst><si><t>" + text;
    }
    EXPECT_EQ(decodeWithin(sharedText.build(), bytesAtMost(kMiB)), WorkbookDecodeLimitsOutcome(Failure::unsupportedFeature));
}

TEST(WorkbookDecodeLimits, AReadAskedToStopEndsCancelled) {
    std::stop_source stop;
    // Stop is requested before the decode begins, so the outcome does not depend on timing.
    stop.request_stop();
    const std::string bytes = ZIPTest::minimalWorkbook(cellsInRows(3, 2)).build();
    XLSXDecodeBudget budget({}, stop.get_token());
    try {
        (void)FoundationXLSXWorkbookReader::decode(bytes, budget);
        // Reached only if the decode returns; without it a read that ignored the request would
        // pass unnoticed.
        ADD_FAILURE() << "decoded";
    } catch (const XLSXReaderFailure& failure) {
        EXPECT_EQ(failure.kind, Failure::cancelled);
    }
    // The name import of a decoded workbook stops the same way.
    const XLSXDecodedWorkbook workbook = FoundationXLSXWorkbookReader::decode(bytes);
    try {
        (void)XLSXRuleNameImporter{}.importNames(workbook, 0, 10'000, stop.get_token());
        ADD_FAILURE() << "imported";
    } catch (const XLSXReaderFailure& failure) {
        EXPECT_EQ(failure.kind, Failure::cancelled);
    }
}

} // namespace
