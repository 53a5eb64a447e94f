/*
 * Checks how the first used column of a worksheet becomes a list of names, each with its row
 * number and, if it is refused, an issue. The validate table judges single texts; the importNames
 * tests build decoded workbooks in memory to pin down rows, columns, limits and cell kinds. The
 * fixture at the end writes real files with openpyxl and sends them through the workbook reader
 * into the same importer, so both halves are also tested together. Refused names stay in the list,
 * which keeps the row numbers complete.
 */
#include "Infrastructure/Documents/XLSX/RuleNameImporter.h"

#include "XLSXWorkbookAdapterTestSupport.h"
#include "support/RequiredEnvironment.h"

#include <gtest/gtest.h>

using namespace LQBatchRename::Infrastructure;
using namespace LQBatchRename::Infrastructure::Testing;
using Issue = XLSXRuleNameIssue;

namespace {

// Repeats a whole string, since the std::string fill constructor repeats only a single char and
// the names here use characters of several bytes.
std::string repeat(const std::string& unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// The only sheet, so it has index 0, and its name "Names" is what the results are expected to
// report.
XLSXDecodedWorkbook oneSheet(std::vector<XLSXDecodedRow> rows) {
    return XLSXDecodedWorkbook{{sheet("Names", std::move(rows))}};
}

// Without an issue the entry stands for an accepted name.
XLSXImportedRuleName entry(std::int64_t row, std::string value, std::optional<Issue> issue = std::nullopt) {
    return XLSXImportedRuleName{row, std::move(value), issue};
}

// A column of texts in column A from row 1.
XLSXDecodedWorkbook column(const std::vector<std::string>& names) {
    std::vector<XLSXDecodedRow> rows;
    // Row numbers start at 1 while the vector starts at 0, so names[0] lands in row 1.
    for (std::size_t i = 0; i < names.size(); ++i) rows.push_back(textRow(static_cast<std::int64_t>(i) + 1, {names[i]}));
    return oneSheet(std::move(rows));
}

} // namespace

struct NameCase {
    const char* name;
    std::string text;
    // No value means the name is accepted.
    std::optional<Issue> expected;
};

class RuleNameImportValidate : public ::testing::TestWithParam<NameCase> {};

TEST_P(RuleNameImportValidate, JudgesTheName) {
    EXPECT_EQ(XLSXRuleNameImporter::validate(GetParam().text), GetParam().expected);
}

// Several cases fix the order of the checks. A dot followed by 300 letters is too long before it
// is reserved, "." is reserved before its trailing full stop is forbidden, and three spaces are
// forbidden instead of empty. Astral128 is 128 characters of 4 bytes, so 512 bytes and 256 UTF-16
// units. For CJK the sums are 85 x 3 = 255 bytes and 86 x 3 = 258. The literal "a\x7F" "b" is
// split because the hex escape would otherwise swallow the b.
INSTANTIATE_TEST_SUITE_P(
    Table, RuleNameImportValidate,
    ::testing::Values(
        NameCase{"Plain", "report.txt", std::nullopt},
        NameCase{"ChineseWithSpaceInside", "年度 报告", std::nullopt},
        NameCase{"Empty", "", Issue::emptyName},
        NameCase{"DotFile", ".env", Issue::reservedName},
        NameCase{"LoneFullStop", ".", Issue::reservedName},
        NameCase{"TrailingFullStop", "report.", Issue::forbiddenCharacter},
        NameCase{"LeadingSpace", " report", Issue::forbiddenCharacter},
        NameCase{"TrailingNoBreakSpace", "report\xC2\xA0", Issue::forbiddenCharacter},
        NameCase{"LeadingIdeographicSpace", "\xE3\x80\x80report", Issue::forbiddenCharacter},
        NameCase{"OnlySpaces", "   ", Issue::forbiddenCharacter},
        NameCase{"Slash", "a/b", Issue::forbiddenCharacter},
        NameCase{"Colon", "a:b", Issue::forbiddenCharacter},
        NameCase{"Tab", "a\tb", Issue::forbiddenCharacter},
        NameCase{"Delete", "a\x7F" "b", Issue::forbiddenCharacter},
        NameCase{"RightToLeftOverride", "\xE2\x80\xAEgnp.exe", Issue::forbiddenCharacter},
        NameCase{"Asterisk", "a*b", Issue::forbiddenCharacter},
        NameCase{"IllFormedUTF8", "a\xC3(b", Issue::forbiddenCharacter},
        NameCase{"ASCII255", std::string(255, 'a'), std::nullopt},
        NameCase{"ASCII256", std::string(256, 'a'), Issue::nameTooLong},
        NameCase{"Astral128", repeat("\xF0\x9F\x98\x80", 128), Issue::nameTooLong},
        NameCase{"TooLongBeforeReserved", "." + std::string(300, 'a'), Issue::nameTooLong},
        // Linux names hold at most 255 bytes: 85 CJK characters fit, 86 do not, though both are far
        // below 255 UTF-16 units.
        NameCase{"CJK85Fits", repeat("名", 85), std::nullopt},
        NameCase{"CJK86TooManyBytes", repeat("名", 86), Issue::nameTooLong}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RuleNameImport, EveryRowFromRowOneIsAnEntryIncludingTitleAndGaps) {
    // Row 2 is not delivered at all and row 4 holds an empty text; both lie before the last name
    // and become emptyName entries. Rows 6 and 9 come after it and hold nothing, so the list ends
    // at row 5.
    XLSXDecodedWorkbook workbook = oneSheet({textRow(1, {"标题"}), textRow(3, {"b"}), row(4, {cell(1, text(""))}), textRow(5, {"c"}),
                                             row(6, {cell(1, blank())}), row(9, {cell(1, text(""))})});
    const XLSXRuleNameImportResult result = XLSXRuleNameImporter{}.importNames(workbook, 0, 10'000);
    EXPECT_EQ(result.sheetName, "Names");
    EXPECT_FALSE(result.exceededRowLimit);
    EXPECT_EQ(result.names, (std::vector<XLSXImportedRuleName>{entry(1, "标题"), entry(2, "", Issue::emptyName), entry(3, "b"),
                                                                entry(4, "", Issue::emptyName), entry(5, "c")}));
    EXPECT_EQ(result.invalidRows(), (std::vector<std::int64_t>{2, 4}));
    EXPECT_EQ(result.validNames().size(), 3u);
}

// A list read back from an extraction's document starts below the header that extraction wrote;
// the same text anywhere else, or not exactly it, is a row like any other.
TEST(RuleNameImport, TheExtractionsHeaderRowIsNoName) {
    // Only the text in row 1 is taken as the header. The same text in row 3 stays a name, and the
    // entries keep their sheet rows, so the first one is row 2.
    const XLSXRuleNameImportResult read =
        XLSXRuleNameImporter{}.importNames(column({"文件名称", "a.txt", "文件名称"}), 0, 10'000);
    EXPECT_EQ(read.names, (std::vector<XLSXImportedRuleName>{entry(2, "a.txt"), entry(3, "文件名称")}));
    // The row limit counts names, not the header.
    const XLSXRuleNameImportResult one = XLSXRuleNameImporter{}.importNames(column({"文件名称", "a", "b"}), 0, 1);
    EXPECT_EQ(one.names, (std::vector<XLSXImportedRuleName>{entry(2, "a")}));
    EXPECT_TRUE(one.exceededRowLimit);
    EXPECT_TRUE(XLSXRuleNameImporter{}.importNames(column({"文件名称"}), 0, 10'000).names.empty());
    // One more character makes it an ordinary name, so both rows are entries.
    EXPECT_EQ(XLSXRuleNameImporter{}.importNames(column({"文件名称2", "a"}), 0, 10'000).names.size(), 2u);
}

TEST(RuleNameImport, RowLimitsCapTheListAndTellWhenNamesWereLeftOut) {
    const XLSXDecodedWorkbook eight = column({"1", "2", "3", "4", "5", "6", "7", "8"});
    const XLSXRuleNameImportResult capped = XLSXRuleNameImporter{}.importNames(eight, 0, 5);
    EXPECT_EQ(capped.names.size(), 5u);
    EXPECT_TRUE(capped.exceededRowLimit);

    std::vector<std::string> many;
    for (int i = 1; i <= 12'000; ++i) many.push_back("n" + std::to_string(i));
    // The caller asks for 20,000, but the importer has its own ceiling of 10,000, so 2,000 of the
    // 12,000 names are left out and the flag is set.
    const XLSXRuleNameImportResult big = XLSXRuleNameImporter{}.importNames(column(many), 0, 20'000);
    EXPECT_EQ(big.names.size(), 10'000u);
    EXPECT_EQ(big.names.back(), entry(10'000, "n10000"));
    EXPECT_TRUE(big.exceededRowLimit);
}

TEST(RuleNameImport, OutOfRangeRequestsGiveAnEmptyResult) {
    const XLSXDecodedWorkbook workbook = column({"a"});
    const XLSXRuleNameImporter importer;
    // The workbook has one sheet, so index 1 is just past the end and -1 before the start; limits
    // of 0 and -5 are refused too. The result is wholly empty, without even the sheet's name.
    for (const auto& [index, limit] : std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 10}, {-1, 10}, {0, 0}, {0, -5}}) {
        EXPECT_EQ(importer.importNames(workbook, index, limit), XLSXRuleNameImportResult{}) << index << " " << limit;
    }
    // A sheet with no name at all: its name, nothing else.
    const XLSXRuleNameImportResult nothing = importer.importNames(oneSheet({row(3, {cell(1, blank()), cell(2, invalid())})}), 0, 10);
    EXPECT_EQ(nothing, (XLSXRuleNameImportResult{"Names", {}, false}));
}

TEST(RuleNameImport, TheLeftmostDeliveredColumnIsTheNameColumnEvenWhenItHoldsNoName) {
    // A1 is blank but was delivered, so column A is the name column and the texts in column B are
    // ignored. The search does not move on to a column that has names.
    const XLSXDecodedWorkbook formattedA = oneSheet({row(1, {cell(1, blank()), cell(2, text("a"))}), row(2, {cell(2, text("b"))})});
    EXPECT_TRUE(XLSXRuleNameImporter{}.importNames(formattedA, 0, 10).names.empty());

    // Column 3 wins although column 4 is listed first in its row, and row 1 comes out before row 2
    // although it was delivered second: neither choice depends on the order of delivery.
    const XLSXDecodedWorkbook fromC = oneSheet({row(2, {cell(4, text("ignored")), cell(3, text("b"))}), row(1, {cell(3, text("a"))})});
    EXPECT_EQ(XLSXRuleNameImporter{}.importNames(fromC, 0, 10).names, (std::vector<XLSXImportedRuleName>{entry(1, "a"), entry(2, "b")}));
}

TEST(RuleNameImport, CellsBecomeNameTexts) {
    // A number with a display text uses that text, so 7 shown as "007" keeps its zeros, while a
    // bare -1.50 loses its trailing zero. The date value is 2024-05-01 08:30 UTC in Unix seconds,
    // and only the day becomes the name. Formulas and invalid cells give an empty text with
    // unsupportedCell, and the spaces around a text are kept and judged, not trimmed.
    const XLSXDecodedWorkbook workbook = oneSheet({
        row(1, {cell(1, number("42"))}),
        row(2, {cell(1, number("45413.5"), std::string("2024/5/1"))}),
        row(3, {cell(1, date(1714552200))}),
        row(4, {cell(1, boolean(true))}),
        row(5, {cell(1, formula("A1&B1"))}),
        row(6, {cell(1, invalid("shared-string-index"))}),
        row(7, {cell(1, number("7"), std::string("007"))}),
        row(8, {cell(1, text(" 名 "))}),
        row(9, {cell(1, number("-1.50"))}),
    });
    const XLSXRuleNameImportResult result = XLSXRuleNameImporter{}.importNames(workbook, 0, 100);
    EXPECT_EQ(result.names, (std::vector<XLSXImportedRuleName>{
                                entry(1, "42"),
                                entry(2, "2024/5/1", Issue::forbiddenCharacter), // the display text, judged like any name
                                entry(3, "2024-05-01"),
                                entry(4, "true"),
                                entry(5, "", Issue::unsupportedCell),
                                entry(6, "", Issue::unsupportedCell),
                                entry(7, "007"),
                                entry(8, " 名 ", Issue::forbiddenCharacter),
                                entry(9, "-1.5"),
                            }));
}

// A repeated row number neither overwrites the earlier text nor adds a second entry.
TEST(RuleNameImport, FirstListingOfARowNumberWins) {
    const XLSXDecodedWorkbook workbook = oneSheet({textRow(1, {"first"}), textRow(1, {"second"})});
    EXPECT_EQ(XLSXRuleNameImporter{}.importNames(workbook, 0, 10).names, std::vector<XLSXImportedRuleName>{entry(1, "first")});
}

TEST(RuleNameImport, RawValuesAreTheCaseNames) {
    // Goes through each case so that a new issue without a matching raw value shows up here.
    for (Issue issue : BatchRenameCore::allCases<Issue>()) {
        EXPECT_EQ(BatchRenameCore::fromRawValue<Issue>(BatchRenameCore::rawValue(issue)), issue);
    }
    EXPECT_EQ(BatchRenameCore::rawValue(Issue::nameTooLong), "nameTooLong");
}

class RuleNameImportOverFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Checked before any test body, because the files below are written by a Python script
        // that needs openpyxl.
        LQ_REQUIRE_SYSTEM_PYTHON("openpyxl");
    }
    // Opens a file from the test's folder and imports one sheet of it, counted from 0, with a
    // limit of 10,000.
    XLSXRuleNameImportResult importFile(const std::string& name, std::int64_t sheetIndex) {
        const std::unique_ptr<XLSXWorkbookReading> reader = FoundationXLSXWorkbookReaderOpening(folder / name).openReader();
        return XLSXRuleNameImporter{}.importNames(reader->readWorkbook(), sheetIndex, 10'000);
    }
    WorkbookFolder folder;
};

TEST_F(RuleNameImportOverFiles, ReadsNamesWrittenByOpenpyxl) {
    // Column A stays empty, so column B is the leftmost one and supplies the names. B3 is not
    // written and has to come back as an empty entry. The format "000" turns the number 7 into
    // "007", and B8 is 86 x 3 = 258 bytes long, over the limit of 255.
    ASSERT_TRUE(folder.writeWithOpenpyxl("names.xlsx", R"(
wb.create_sheet("Cover")["A1"] = "cover"
ws = wb.create_sheet("新名称")
ws["B1"] = "合同 2024"
ws["B2"] = 42
ws["B4"] = "=B1&B2"
ws["B5"] = datetime.datetime(2024, 5, 1, 8, 30)
ws["B5"].number_format = "yyyy-mm-dd"
ws["B6"] = 7
ws["B6"].number_format = "000"
ws["B7"] = "a/b"
ws["B8"] = "名" * 86
)"));
    // Index 1 is the second sheet made by the script; "Cover" has index 0.
    const XLSXRuleNameImportResult result = importFile("names.xlsx", 1);
    EXPECT_EQ(result.sheetName, "新名称");
    EXPECT_FALSE(result.exceededRowLimit);
    EXPECT_EQ(result.names, (std::vector<XLSXImportedRuleName>{
                                entry(1, "合同 2024"),
                                entry(2, "42"),
                                entry(3, "", Issue::emptyName),
                                entry(4, "", Issue::unsupportedCell),
                                entry(5, "2024-05-01"),
                                entry(6, "007"),
                                entry(7, "a/b", Issue::forbiddenCharacter),
                                entry(8, "", Issue::nameTooLong), // refused before it is copied
                            }));
}

TEST_F(RuleNameImportOverFiles, StopsAtTheMaximumRowCountOnALargeSheet) {
    // range(1, 10006) ends at 10005, so the sheet has five rows more than the maximum.
    ASSERT_TRUE(folder.writeWithOpenpyxl("many.xlsx", R"(
ws = wb.create_sheet("Many")
for i in range(1, 10006):
    ws.append(["文件%05d" % i])
)"));
    const XLSXRuleNameImportResult result = importFile("many.xlsx", 0);
    // An assertion that stops the test, since front() and back() on an empty list would be
    // undefined.
    ASSERT_EQ(result.names.size(), 10'000u);
    EXPECT_EQ(result.names.front(), entry(1, "文件00001"));
    EXPECT_EQ(result.names.back(), entry(10'000, "文件10000"));
    EXPECT_TRUE(result.invalidRows().empty());
    EXPECT_TRUE(result.exceededRowLimit);
}
