/*
 * Checks that worksheet XML decodes into the same rows and cells whichever way the part arrives. A
 * part is fed to WorksheetRows::parse either as a string or through an entry of a ZIP archive
 * built in memory, and the decoded rows are flattened into one description string that a table can
 * compare. The shared strings and number formats are one small fixed set, so the indices written
 * in the XML refer to them. Separate tests cover malformed parts, an absent entry and a misleading
 * dimension element.
 */
#include "Infrastructure/Documents/XLSX/SafeXLSXZIPArchive.h"
#include "Infrastructure/Documents/XLSX/XLSXDecodeBudget.h"
#include "Infrastructure/Documents/XLSX/XLSXNumberFormats.h"
#include "Infrastructure/Documents/XLSX/XLSXReaderFailure.h"
#include "Infrastructure/Documents/XLSX/XLSXWorkbookParts.h"

#include "Infrastructure/Documents/XLSX/DecodedWorkbookDescription.h"
#include "Infrastructure/Documents/XLSX/ZIPTestBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using namespace LQBatchRename::Infrastructure;

// A cell's s attribute indexes cellFormats, and the id found there selects the format. So s="1"
// reaches id 164 with the code "000" and shows 7 as 007, s="2" reaches id 14 and shows 45000 as
// 2023-03-15, and s="9" lies past the end and gives no display text.
XLSXNumberFormats testFormats() {
    XLSXNumberFormats formats;
    formats.cellFormats = {0, 164, 14};
    formats.customFormats = {{164, "000"}};
    return formats;
}
// Indices 0 and 1 exist, which makes 2 the first index out of range for the shared string cases
// below.
const XLSXSharedStringTable kShared({"a", "b"});

std::string decodePart(const std::string& part) {
    return DecodedDescription::rows(WorksheetRows::parse(part, kShared, testFormats()));
}

// The same part read from an archive entry straight into the parser.
std::string decodeEntry(const std::string& part, std::uint16_t method = 8) {
    // The entry path has to match the one passed to parse below. In ZIP terms method 8 is deflate
    // and 0 is stored without compression.
    ZIPTest::Archive zip;
    zip.entries.emplace_back("xl/worksheets/sheet1.xml", part, method);
    const SafeXLSXZIPArchive archive(zip.build());
    XLSXDecodeBudget budget;
    const auto rows = WorksheetRows::parse(archive, "xl/worksheets/sheet1.xml", kShared, testFormats(), budget);
    // parse answers an empty optional for an absent entry. The fixed text turns that into an
    // ordinary mismatch instead of a dereference of nothing.
    if (!rows) return "no entry";
    return DecodedDescription::rows(*rows);
}

std::string worksheetRowsDecode(const std::string& sheetData) { return decodePart(ZIPTest::worksheetXML(sheetData)); }

// Returns nothing when run finishes normally, so comparing the result with an expected case fails
// then too. Only XLSXReaderFailure is caught; another exception type passes through and fails the
// calling test.
std::optional<XLSXReaderFailure::Case> failureOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const XLSXReaderFailure& failure) {
        return failure.kind;
    }
    return std::nullopt;
}

// The expected text reads row{column=kind:value}. An exclamation mark after the row number marks a
// row with an error, and a bar introduces the display text: 1{1=number:7|007} is row 1 without an
// error, whose column 1 holds 7 and shows 007.
struct WorksheetRowsCase {
    const char* name;
    std::string sheetData;
    std::string expected;
};

class WorksheetDecoding : public ::testing::TestWithParam<WorksheetRowsCase> {};

TEST_P(WorksheetDecoding, DecodesRowsAndCellsInDocumentOrder) {
    // The string route, the deflated entry and the stored entry must agree, so a difference
    // between these lines points at the archive route and not at the cell rules.
    EXPECT_EQ(worksheetRowsDecode(GetParam().sheetData), GetParam().expected);
    EXPECT_EQ(decodeEntry(ZIPTest::worksheetXML(GetParam().sheetData)), GetParam().expected);
    EXPECT_EQ(decodeEntry(ZIPTest::worksheetXML(GetParam().sheetData), 0), GetParam().expected);
}

// Column letters count in base 26 without regard to case: AB is 1*26+2 = 28 and XFD is
// 24*676+6*26+4 = 16384. The digits of a cell reference do not move the cell to another row, as
// AB12 inside row 7 shows. A missing or unusable reference takes the previous column plus one.
// Rows work alike: after row 3, a number too large to hold gives 4, while repeated or descending
// numbers are kept as written.
INSTANTIATE_TEST_SUITE_P(
    Table, WorksheetDecoding,
    ::testing::Values(
        WorksheetRowsCase{"TypedCells",
             R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="b"><v>1</v></c><c r="C1"><v>3.50</v></c></row>)",
             "1{1=text:a 2=boolean:true 3=number:3.5}"},
        WorksheetRowsCase{"ColumnsWithoutReferenceCountOn",
             R"(<row><c><v>1</v></c><c><v>2</v></c><c><v>3</v></c></row><row><c r="D2"><v>1</v></c><c><v>2</v></c></row>)",
             "1{1=number:1 2=number:2 3=number:3} 2{4=number:1 5=number:2}"},
        WorksheetRowsCase{"ColumnLetters",
             R"(<row r="7"><c r="b7"><v>1</v></c><c r="AB12"><v>1</v></c><c r="XFD1"><v>1</v></c></row>)",
             "7{2=number:1 28=number:1 16384=number:1}"},
        WorksheetRowsCase{"UncountableOrDigitFirstReferenceFollowsPreviousCell",
             R"(<row r="1"><c r="C1"><v>1</v></c><c r="AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA1"><v>2</v></c><c r="12"><v>3</v></c></row>)",
             "1{3=number:1 4=number:2 5=number:3}"},
        WorksheetRowsCase{"RowNumbersAsWrittenOrDerived",
             R"(<row><c><v>1</v></c></row><row r="7"/><row/><row r="3"/><row r="1"/><row r="3"/><row r="99999999999999999999"/>)",
             "1{1=number:1} 7{} 8{} 3{} 1{} 3{} 4{}"},
        WorksheetRowsCase{"SharedStringIndexOutOfRangeMarksRow",
             R"(<row r="1"><c t="s"><v>2</v></c><c t="s"><v>1</v></c><c t="s"><v>-1</v></c><c t="s"/></row>)",
             "1!{1=invalid:shared-string-index 2=text:b 3=invalid:shared-string-index 4=invalid:shared-string-index}"},
        WorksheetRowsCase{"ErrorAndBadBooleanAreInvalid",
             R"(<row r="1"><c t="e"><v>#N/A</v></c></row><row r="2"><c t="b"><v>true</v></c><c t="b"><v>0</v></c></row>)",
             "1!{1=invalid:cell-error} 2!{1=invalid:boolean 2=boolean:false}"},
        WorksheetRowsCase{"NumericCellThatIsNoNumberIsText",
             R"(<row r="1"><c><v>abc</v></c><c s="1"/><c t="n"><v> 12</v></c></row>)",
             "1{1=text:abc 2=blank 3=text: 12}"},
        WorksheetRowsCase{"Formulas",
             R"(<row r="1"><c><f>SUM(A2:A3)</f><v>42</v></c><c><f>SUM(A2:A3)</f></c><c><f t="shared" si="0"/></c>)"
             R"(<c t="str"><f>A1</f><v></v></c><c t="str"><v></v></c><c t="str"><f>A1</f><v>cached</v></c></row>)",
             "1{1=number:42 2=formula:SUM(A2:A3) 3=blank 4=formula:A1 5=blank 6=text:cached}"},
        WorksheetRowsCase{"DateCells",
             R"(<row r="1"><c t="d"><v>2024-05-01T08:30:00Z</v></c><c t="d"><v>2024-05-01T08:30:00+08:00</v></c>)"
             R"(<c t="d"><v>2024-05-01</v></c><c t="d"><v>2024-02-30T00:00:00Z</v></c></row>)",
             "1!{1=date:2024-05-01T08:30:00Z 2=date:2024-05-01T00:30:00Z 3=invalid:date 4=invalid:date}"},
        WorksheetRowsCase{"InlineStringRunsKeepSpaces",
             R"(<row r="1"><c t="inlineStr"><is><r><t>foo</t></r><r><t xml:space="preserve"> bar</t></r></is></c>)"
             R"(<c t="inlineStr"><is><t></t></is></c><c t="s"><v>0</v><is><t>ignored</t></is></c></row>)",
             "1{1=text:foo bar 2=blank 3=text:a}"},
        WorksheetRowsCase{"DisplayTextFromStyle",
             R"(<row r="1"><c s="1"><v>7</v></c><c s="2"><v>45000</v></c><c s="2" t="s"><v>0</v></c><c s="9"><v>7</v></c></row>)",
             "1{1=number:7|007 2=number:45000|2023-03-15 3=text:a 4=number:7}"},
        WorksheetRowsCase{"PrefixedElementsAreRecognised",
             R"(<x:row r="2"><x:c r="B2"><x:v>5</x:v></x:c></x:row>)", "2{2=number:5}"},
        WorksheetRowsCase{"CellsOutsideRowsAreDropped",
             R"(<c><v>9</v></c><row r="1"><c><v>1</v></c></row><c><v>9</v></c>)", "1{1=number:1}"},
        // A workbook writes a character XML cannot hold as "_xHHHH_", and text of that shape with its
        // underscore escaped ("_x005F_"): both read back as the text written.
        WorksheetRowsCase{"EscapedCharactersInInlineAndCachedText",
             R"(<row r="1"><c t="inlineStr"><is><t>a_x000D_b</t></is></c><c t="inlineStr"><is><t>_x005F_x0041_.txt</t></is></c>)"
             R"(<c t="str"><v>_x0041__x0042_</v></c><c t="inlineStr"><is><t>_xD83D__xDE00_ _xD83D_ _x0000_ _x00zz_ _x41_</t></is></c></row>)",
             "1{1=text:a\rb 2=text:_x0041_.txt 3=text:AB 4=text:\xF0\x9F\x98\x80 \xEF\xBF\xBD \xEF\xBF\xBD _x00zz_ _x41_}"},
        WorksheetRowsCase{"CDATAAndEntitiesInValues",
             R"(<row r="1"><c t="str"><v><![CDATA[hidden]]>&lt;x&gt;</v></c><c t="str"><v><![CDATA[only]]></v></c></row>)",
             "1{1=text:<x> 2=blank}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WorksheetRows, NotWellFormedIsCorrupt) {
    // In the first part the cell is still open when its row closes. The second is an empty string,
    // which has no root element.
    for (const std::string& part : {ZIPTest::worksheetXML(R"(<row r="1"><c><v>1</v></row>)"), std::string()}) {
        EXPECT_EQ(failureOf([&] { (void)decodePart(part); }), XLSXReaderFailure::Case::corrupt) << part;
        EXPECT_EQ(failureOf([&] { (void)decodeEntry(part); }), XLSXReaderFailure::Case::corrupt) << part;
    }
}

// An absent sheet is reported through an empty optional and not through a thrown failure, which
// keeps it distinct from a corrupt one.
TEST(WorksheetRows, MissingEntryIsNothing) {
    ZIPTest::Archive zip;
    zip.entries.emplace_back("xl/worksheets/other.xml", ZIPTest::worksheetXML(""), 8);
    const SafeXLSXZIPArchive archive(zip.build());
    XLSXDecodeBudget budget;
    EXPECT_FALSE(WorksheetRows::parse(archive, "xl/worksheets/sheet1.xml", kShared, testFormats(), budget).has_value());
}

// The sheet's announced size is only a hint: the rows read are the rows written, whether the
// announcement is too large, too small, or unreadable.
TEST(WorksheetRows, AnnouncedDimensionDoesNotChangeTheRows) {
    const std::string rows = R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="A2"><v>2</v></c></row>)"
                             R"(<row r="3"><c r="A3"><v>3</v></c></row>)";
    const std::string expected = worksheetRowsDecode(rows);
    // Three rows are written. The list announces more rows, fewer rows, a row number beyond 32
    // bits, a column without a row, nothing at all and a negative row.
    for (const char* ref : {"A1:A1048576", "A1:XFD9999999999", "A1", "A1:A2", "B", "", "A1:A-5"}) {
        const std::string part = std::string(R"(<worksheet><dimension ref=")") + ref + R"("/><sheetData>)" + rows +
                                 "</sheetData></worksheet>";
        EXPECT_EQ(decodePart(part), expected) << ref;
        EXPECT_EQ(decodeEntry(part), expected) << ref;
    }
}

} // namespace
