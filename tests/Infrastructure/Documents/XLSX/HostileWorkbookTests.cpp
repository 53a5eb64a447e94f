// Workbooks made to cost more than their bytes: long markup tokens, content nothing keeps, one part
// in several roles, long sheet names. Each read ends refused or read within work and memory the
// budget accounts for, and a stop asked in the middle of a part is seen at its next slice.

#include "Infrastructure/Documents/XLSX/SafeXLSXZIPArchive.h"
#include "Infrastructure/Documents/XLSX/XLSXDecodeBudget.h"
#include "Infrastructure/Documents/XLSX/XLSXReaderFailure.h"
#include "Infrastructure/Documents/XLSX/XLSXWorkbookParts.h"
#include "Infrastructure/Documents/XLSX/XLSXWorkbookReading.h"
#include "Infrastructure/Documents/XLSX/XLSXXMLParser.h"

#include "Infrastructure/Documents/XLSX/ZIPTestBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <stop_token>
#include <string>
#include <variant>

// Named: the target's test files share translation units in a unity build.
namespace HostileWorkbookTestSupport {

using namespace LQBatchRename::Infrastructure;
using Failure = XLSXReaderFailure::Case;

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::string repeated(const std::string& piece, std::size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
}

// `count` empty elements, each with a name of its own ("<a0000001/>"...).
std::string distinctEmptyElements(std::size_t count) {
    std::string out;
    out.reserve(count * 12);
    char name[16];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(name, sizeof(name), "<a%07zu/>", i);
        out += name;
    }
    return out;
}

// `count` elements `tag`, each with `perElement` attributes of names no other element uses.
std::string distinctAttributes(const std::string& tag, std::size_t count, std::size_t perElement) {
    std::string out;
    out.reserve(count * (tag.size() + 4 + perElement * 14));
    char attribute[24];
    for (std::size_t i = 0; i < count; ++i) {
        out += "<" + tag;
        for (std::size_t j = 0; j < perElement; ++j) {
            std::snprintf(attribute, sizeof(attribute), " b%08zu=\"\"", i * perElement + j);
            out += attribute;
        }
        out += "/>";
    }
    return out;
}

// A workbook whose part `name` is replaced by `bytes` (added when it has no such part).
std::string withPart(ZIPTest::Archive archive, const std::string& name, std::string bytes) {
    for (auto& entry : archive.entries) {
        if (entry.name == name) {
            entry.data = std::move(bytes);
            return archive.build();
        }
    }
    archive.entries.emplace_back(name, std::move(bytes));
    return archive.build();
}

std::string relationshipsWith(const std::string& more) {
    return ZIPTest::relationshipsXML(ZIPTest::relationship("rId1", "worksheet", "worksheets/sheet1.xml") + more);
}

struct Read {
    std::variant<XLSXDecodedWorkbook, Failure> outcome;
    std::int64_t work = 0;        // parse work charged
    std::int64_t peakBytes = 0;   // decoded bytes held at most
};

Read readWithin(const std::string& bytes, XLSXDecodeLimits limits = {}) {
    XLSXDecodeBudget budget(limits);
    Read read{Failure::corrupt};
    try {
        read.outcome = FoundationXLSXWorkbookReader::decode(bytes, budget);
    } catch (const XLSXReaderFailure& failure) {
        read.outcome = failure.kind;
    }
    read.work = budget.parseWork();
    read.peakBytes = budget.peakDecodedBytes();
    return read;
}

std::string describe(const Read& read) {
    if (const auto* failure = std::get_if<Failure>(&read.outcome)) return XLSXReaderFailure(*failure).what();
    return "read";
}

// ---- Generated bombs: how each read ends, and the work and memory charged for it --------------

struct Bomb {
    const char* name;
    std::function<std::string()> bytes;
    XLSXDecodeLimits limits;
    std::variant<std::monostate, Failure> ending; // monostate: read
    std::int64_t mostWork;                         // work charged at most
};

XLSXDecodeLimits workAtMost(std::int64_t work) {
    XLSXDecodeLimits limits;
    limits.parseWork = work;
    return limits;
}

XLSXDecodeLimits bytesAtMost(std::int64_t bytes) {
    XLSXDecodeLimits limits;
    limits.decodedBytes = bytes + static_cast<std::int64_t>(XLSXXML::workingBytes);
    return limits;
}

// Past the longest token: refused once the parser has taken the token and one slice more.
constexpr std::int64_t kTokenRefusalWork =
    static_cast<std::int64_t>(XLSXXML::maximumTokenBytes + 2 * XLSXXML::sliceBytes + 64 * 1024);

// A limit of 1 MiB of work is passed by at most the slice being charged.
constexpr std::int64_t kOneMiBAndASlice = static_cast<std::int64_t>(kMiB + XLSXXML::sliceBytes);

class HostileWorkbook : public ::testing::TestWithParam<Bomb> {};

TEST_P(HostileWorkbook, EndsWithinTheWorkAndMemoryItIsCharged) {
    const Bomb& bomb = GetParam();
    const Read read = readWithin(bomb.bytes(), bomb.limits);
    if (const auto* failure = std::get_if<Failure>(&bomb.ending)) {
        ASSERT_TRUE(std::holds_alternative<Failure>(read.outcome)) << "read";
        EXPECT_EQ(std::get<Failure>(read.outcome), *failure) << describe(read);
    } else {
        EXPECT_TRUE(std::holds_alternative<XLSXDecodedWorkbook>(read.outcome)) << describe(read);
    }
    EXPECT_LE(read.work, bomb.mostWork);
    EXPECT_LE(read.peakBytes, bomb.limits.decodedBytes);
}

const std::string kStyles = "xl/styles.xml";
const std::string kSheet = "xl/worksheets/sheet1.xml";

INSTANTIATE_TEST_SUITE_P(
    Table, HostileWorkbook,
    ::testing::Values(
        // Markup tokens: one past the bound is refused before it is read to its end, in every part.
        Bomb{"AFormatCodePastTheLongestToken",
             [] {
                 return ZIPTest::minimalWorkbook("", "", R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode=")" +
                                                             std::string(8 * kMiB, '0') + R"("/></numFmts></styleSheet>)")
                     .build();
             },
             {}, Failure::unsupportedFeature, kTokenRefusalWork},
        Bomb{"ACommentInTheWorkbookPart",
             [] {
                 return withPart(ZIPTest::minimalWorkbook(""), "xl/workbook.xml",
                                 "<!--" + std::string(8 * kMiB, 'c') + "-->" + ZIPTest::workbookXML());
             },
             {}, Failure::unsupportedFeature, kTokenRefusalWork},
        Bomb{"AnAttributeInTheRelationships",
             [] {
                 return withPart(ZIPTest::minimalWorkbook(""), "xl/_rels/workbook.xml.rels",
                                 relationshipsWith(R"(<Relationship Id="x" Type="y" Target=")" + std::string(8 * kMiB, 'a') + "\"/>"));
             },
             {}, Failure::unsupportedFeature, kTokenRefusalWork},
        Bomb{"AProcessingInstructionInAWorksheet",
             [] { return withPart(ZIPTest::minimalWorkbook(""), kSheet, "<?pi " + std::string(8 * kMiB, 'p') + "?><worksheet/>"); },
             {}, Failure::unsupportedFeature, kTokenRefusalWork},
        // A token just within the bound reads, and character data has no bound: it comes in pieces.
        Bomb{"ATokenJustWithinTheBound",
             [] {
                 return ZIPTest::minimalWorkbook("", "", R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode=")" +
                                                             std::string(XLSXXML::maximumTokenBytes - 100, '0') +
                                                             R"("/></numFmts></styleSheet>)")
                     .build();
             },
             {}, std::monostate{}, 2 * static_cast<std::int64_t>(kMiB)},
        Bomb{"ALongTextIsNoToken",
             [] { return ZIPTest::minimalWorkbook("", "<sst><si><t>" + std::string(8 * kMiB, 't') + "</t></si></sst>").build(); },
             {}, std::monostate{}, 9 * static_cast<std::int64_t>(kMiB)},
        // Content nothing keeps is paid for by the bytes and events parsed.
        Bomb{"LineBreaks",
             [] { return ZIPTest::minimalWorkbook(std::string(4 * kMiB, '\n')).build(); },
             workAtMost(static_cast<std::int64_t>(kMiB)), Failure::unsupportedFeature, kOneMiBAndASlice},
        Bomb{"EmptyUnknownElements",
             [] { return ZIPTest::minimalWorkbook(repeated("<x/>", kMiB)).build(); },
             workAtMost(static_cast<std::int64_t>(kMiB)), Failure::unsupportedFeature, kOneMiBAndASlice},
        Bomb{"EmptyCells",
             [] { return ZIPTest::minimalWorkbook("<row>" + repeated("<c/>", kMiB) + "</row>").build(); },
             workAtMost(static_cast<std::int64_t>(kMiB)), Failure::unsupportedFeature, kOneMiBAndASlice},
        Bomb{"ManySheetsOfUnknownElementsShareOneAccount",
             [] {
                 ZIPTest::Archive archive;
                 std::string sheets;
                 std::string relationships;
                 for (int i = 1; i <= 8; ++i) {
                     const std::string n = std::to_string(i);
                     sheets += "<sheet name=\"S" + n + "\" r:id=\"rId" + n + "\"/>";
                     relationships += ZIPTest::relationship("rId" + n, "worksheet", "worksheets/sheet" + n + ".xml");
                     archive.entries.emplace_back("xl/worksheets/sheet" + n + ".xml", ZIPTest::worksheetXML(repeated("<x/>", kMiB / 64)));
                 }
                 archive.entries.emplace_back("xl/workbook.xml", ZIPTest::workbookXML(sheets));
                 archive.entries.emplace_back("xl/_rels/workbook.xml.rels", ZIPTest::relationshipsXML(relationships));
                 return archive.build();
             },
             workAtMost(static_cast<std::int64_t>(4 * kMiB)), Failure::unsupportedFeature,
             static_cast<std::int64_t>(4 * kMiB + XLSXXML::sliceBytes)},
        // Lists are charged at their capacity, the parser's buffer while a part is read.
        Bomb{"CellFormats",
             [] { return ZIPTest::minimalWorkbook("", "", "<styleSheet><cellXfs>" + repeated("<xf/>", kMiB) + "</cellXfs></styleSheet>").build(); },
             bytesAtMost(4 * static_cast<std::int64_t>(kMiB)), Failure::unsupportedFeature, 64 * static_cast<std::int64_t>(kMiB)},
        Bomb{"EmptySharedStrings",
             [] { return ZIPTest::minimalWorkbook("", "<sst>" + repeated("<si/>", kMiB) + "</sst>").build(); },
             bytesAtMost(4 * static_cast<std::int64_t>(kMiB)), Failure::unsupportedFeature, 64 * static_cast<std::int64_t>(kMiB)},
        Bomb{"EmptyRows",
             [] { return ZIPTest::minimalWorkbook(repeated("<row/>", kMiB)).build(); },
             bytesAtMost(4 * static_cast<std::int64_t>(kMiB)), Failure::unsupportedFeature, 64 * static_cast<std::int64_t>(kMiB)},
        // The parser keeps every distinct element and attribute name it meets for the whole part:
        // its tables are charged as they grow, and bounded per part.
        Bomb{"DistinctElementNames",
             [] { return ZIPTest::minimalWorkbook(distinctEmptyElements(kMiB)).build(); },
             {}, Failure::unsupportedFeature, 48 * static_cast<std::int64_t>(kMiB)},
        Bomb{"DistinctElementNamesWithinTheBudget",
             [] { return ZIPTest::minimalWorkbook(distinctEmptyElements(kMiB / 8)).build(); },
             bytesAtMost(static_cast<std::int64_t>(kMiB)), Failure::unsupportedFeature, 4 * static_cast<std::int64_t>(kMiB)},
        Bomb{"DistinctAttributeNamesInAWorksheet",
             [] { return ZIPTest::minimalWorkbook(distinctAttributes("x", kMiB / 100, 100)).build(); },
             {}, Failure::unsupportedFeature, 16 * static_cast<std::int64_t>(kMiB)},
        Bomb{"DistinctAttributeNamesInTheStyles",
             [] {
                 return ZIPTest::minimalWorkbook("", "", "<styleSheet><cellXfs>" + distinctAttributes("xf", kMiB / 100, 100) +
                                                             "</cellXfs></styleSheet>")
                     .build();
             },
             {}, Failure::unsupportedFeature, 16 * static_cast<std::int64_t>(kMiB)},
        // A text being gathered is charged for the room it grows into (the old block and the new
        // while it moves), not only for its bytes.
        Bomb{"AValueGrowingPastTheBudget",
             [] { return ZIPTest::minimalWorkbook("<row><c><v>" + std::string(24 * kMiB, '7') + "</v></c></row>").build(); },
             bytesAtMost(40 * static_cast<std::int64_t>(kMiB)), Failure::unsupportedFeature, 32 * static_cast<std::int64_t>(kMiB)},
        Bomb{"AnInlineTextGrowingPastTheBudget",
             [] {
                 return ZIPTest::minimalWorkbook(R"(<row><c t="inlineStr"><is><t>)" + std::string(24 * kMiB, 'i') + "</t></is></c></row>")
                     .build();
             },
             bytesAtMost(40 * static_cast<std::int64_t>(kMiB)), Failure::unsupportedFeature, 32 * static_cast<std::int64_t>(kMiB)},
        Bomb{"AnInlineTextWithRoomToGrow",
             [] {
                 return ZIPTest::minimalWorkbook(R"(<row><c t="inlineStr"><is><t>)" + std::string(24 * kMiB, 'i') + "</t></is></c></row>")
                     .build();
             },
             bytesAtMost(64 * static_cast<std::int64_t>(kMiB)), std::monostate{}, 32 * static_cast<std::int64_t>(kMiB)},
        // One part in two roles is refused before any of them reads it.
        Bomb{"AWorksheetAlsoTheSharedStrings",
             [] {
                 return withPart(ZIPTest::minimalWorkbook(repeated("<x/>", kMiB)), "xl/_rels/workbook.xml.rels",
                                 relationshipsWith(ZIPTest::relationship("rId2", "sharedStrings", "worksheets/sheet1.xml")));
             },
             {}, Failure::corrupt, 64 * 1024},
        Bomb{"AWorksheetAlsoTheStyles",
             [] {
                 return withPart(ZIPTest::minimalWorkbook(repeated("<x/>", kMiB)), "xl/_rels/workbook.xml.rels",
                                 relationshipsWith(ZIPTest::relationship("rId3", "styles", "/xl/worksheets/sheet1.xml")));
             },
             {}, Failure::corrupt, 64 * 1024},
        Bomb{"SharedStringsAlsoTheStyles",
             [] {
                 return withPart(ZIPTest::minimalWorkbook("", "<sst>" + repeated("<si/>", kMiB) + "</sst>"), "xl/_rels/workbook.xml.rels",
                                 relationshipsWith(ZIPTest::relationship("rId2", "sharedStrings", "sharedStrings.xml") +
                                                   ZIPTest::relationship("rId3", "styles", "sharedStrings.xml")));
             },
             {}, Failure::corrupt, 64 * 1024},
        Bomb{"TheWorkbookPartAlsoAWorksheet",
             [] {
                 return withPart(ZIPTest::minimalWorkbook(""), "xl/_rels/workbook.xml.rels",
                                 ZIPTest::relationshipsXML(ZIPTest::relationship("rId1", "worksheet", "workbook.xml")));
             },
             {}, Failure::corrupt, 64 * 1024}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Sheet names: kept up to a bound, a longer one cut and marked ----------------------------

struct NameCase {
    const char* name;
    std::string sheetName;
    std::string kept;
};

class SheetNameBound : public ::testing::TestWithParam<NameCase> {};

TEST_P(SheetNameBound, KeepsTheNameOrItsMarkedStart) {
    ZIPTest::Archive archive = ZIPTest::minimalWorkbook("");
    archive.entries.front().data = ZIPTest::workbookXML(R"(<sheet name=")" + GetParam().sheetName + R"(" r:id="rId1"/>)");
    const XLSXDecodedWorkbook workbook = FoundationXLSXWorkbookReader::decode(archive.build());
    EXPECT_EQ(workbook.sheets.at(0).name, GetParam().kept);
}

std::string characters(const std::string& character, std::size_t count) { return repeated(character, count); }

constexpr std::size_t kKept = WorkbookSheetManifest::maximumSheetNameLength;

INSTANTIATE_TEST_SUITE_P(
    Table, SheetNameBound,
    ::testing::Values(NameCase{"ThirtyOneCharacters", characters("a", 31), characters("a", 31)},
                      NameCase{"AtTheBound", characters("表", kKept), characters("表", kKept)},
                      NameCase{"OnePastTheBound", characters("表", kKept + 1), characters("表", kKept) + "…"},
                      NameCase{"FourByteCharactersCountOnce", characters("😀", kKept + 5), characters("😀", kKept) + "…"},
                      NameCase{"ANearlyTokenLongName", characters("x", XLSXXML::maximumTokenBytes - 200),
                               characters("x", kKept) + "…"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Stopping in the middle of a part ---------------------------------------------------------

// Asks the read to stop when the element "stop-here" starts.
class StoppingHandler final : public XLSXXMLHandler {
public:
    explicit StoppingHandler(std::stop_source& stop) : m_stop(stop) {}
    void startElement(std::string_view name, const Attributes&) override {
        if (name == "stop-here") m_stop.request_stop();
    }
    void endElement(std::string_view) override {}
    void characters(std::string_view) override {}

private:
    std::stop_source& m_stop;
};

// A stop asked at the end of the first slice, before a comment that spans the next ones and gives
// the handlers nothing: the read ends at the next slice, not at the comment's end.
TEST(HostileWorkbookStop, AStopAskedMidPartIsSeenAtTheNextSlice) {
    const std::string head = "<a>";
    const std::string marker = "<stop-here>";
    std::string part = head + std::string(XLSXXML::sliceBytes - head.size() - marker.size(), ' ') + marker;
    ASSERT_EQ(part.size(), XLSXXML::sliceBytes);
    part += "<!--" + std::string(XLSXXML::maximumTokenBytes - 1024, 'c') + "--></stop-here></a>";

    std::stop_source stop;
    XLSXDecodeBudget budget({}, stop.get_token());
    StoppingHandler handler(stop);
    try {
        XLSXXML::parse(part, handler, &budget);
        ADD_FAILURE() << "read to the end";
    } catch (const XLSXReaderFailure& failure) {
        EXPECT_EQ(failure.kind, Failure::cancelled);
    }
    // The first slice and its events were charged; the second was refused before it was read.
    EXPECT_LT(budget.parseWork(), static_cast<std::int64_t>(XLSXXML::sliceBytes) + 1024);
    // The same part with no stop reads to its end.
    XLSXDecodeBudget unstopped;
    class Quiet final : public XLSXXMLHandler {
        void startElement(std::string_view, const Attributes&) override {}
        void endElement(std::string_view) override {}
        void characters(std::string_view) override {}
    } quiet;
    XLSXXML::parse(part, quiet, &unstopped);
    EXPECT_GE(unstopped.parseWork(), static_cast<std::int64_t>(part.size()));
}

// The archive hands a part over as it inflates it: the same bytes as a whole read, never a byte
// past the declared size, and a wrong CRC refused after the last piece.
TEST(HostileWorkbookStream, HandsOverTheVerifiedBytesPieceByPiece) {
    const std::string data = repeated("<row><c><v>1</v></c></row>", 100'000);
    for (const std::uint16_t method : {std::uint16_t{0}, std::uint16_t{8}}) {
        SCOPED_TRACE(method);
        ZIPTest::Archive archive;
        archive.entries.emplace_back("part.xml", data);
        archive.entries.back().method = method;
        const SafeXLSXZIPArchive zip(archive.build());
        std::string streamed;
        std::size_t largestPiece = 0;
        ASSERT_TRUE(zip.stream("part.xml", [&](std::string_view piece) {
            largestPiece = std::max(largestPiece, piece.size());
            streamed += piece;
        }));
        EXPECT_EQ(streamed, data);
        EXPECT_LE(largestPiece, SafeXLSXZIPArchive::pieceBytes);
        EXPECT_FALSE(zip.stream("absent.xml", [](std::string_view) { ADD_FAILURE() << "a piece of nothing"; }));

        ZIPTest::Archive wrongCRC = archive;
        wrongCRC.entries.back().crc = ZIPTest::crcOf(data) ^ 1;
        const SafeXLSXZIPArchive badCRC(wrongCRC.build());
        EXPECT_THROW(badCRC.stream("part.xml", [](std::string_view) {}), XLSXReaderFailure);
    }
    // A deflated part longer than it declares stops at the declared size.
    ZIPTest::Archive longer;
    longer.entries.emplace_back("part.xml", data);
    longer.entries.back().uncompressedSize = 1000;
    const SafeXLSXZIPArchive zip(longer.build());
    std::size_t handed = 0;
    EXPECT_THROW(zip.stream("part.xml", [&](std::string_view piece) { handed += piece.size(); }), XLSXReaderFailure);
    EXPECT_LE(handed, 1000u);
}

} // namespace HostileWorkbookTestSupport
