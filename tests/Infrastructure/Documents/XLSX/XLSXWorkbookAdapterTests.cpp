/*
 * Checks how XLSXWorkbookAdapter turns a decoded workbook and an import spec into rows, a status
 * and a list of issues. Most tests hand the adapter a scripted opener, so the decoded sheets are
 * written out in the test and no file is involved; the last group runs the real reader over files
 * on disk. The tests follow the path of an import: the spec is judged, the workbook is read, its
 * structure is checked, sheets are selected, headers are bound and values are normalised. An error
 * leaves the result without rows, while warnings keep the rows and make the status partial.
 */
#include "Infrastructure/Documents/XLSX/XLSXWorkbookAdapter.h"

#include "XLSXWorkbookAdapterTestSupport.h"
#include "support/RequiredEnvironment.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace LQBatchRename::Infrastructure;
using namespace LQBatchRename::Infrastructure::Testing;
using Code = WorkbookIssueCode;

namespace {

// The defaults describe a request that passes the spec check, so a test names only what it varies.
// In the policy the first flag trims text and the second turns empty text into a blank.
WorkbookImportSpec spec(WorkbookSheetSelection selection = WorkbookSheetSelection::all(),
                        std::vector<WorkbookHeaderMapping> mappings = {}, std::int64_t rowLimit = 100,
                        WorkbookNormalizationPolicy policy = {true, true}) {
    return WorkbookImportSpec{1, WorkbookFormat::xlsx, std::move(selection), std::move(mappings), rowLimit, policy};
}

// Takes the workbook by value, which lets a test import the same one several times under different
// specs. Each call builds its own adapter.
WorkbookImportResult importFrom(XLSXDecodedWorkbook workbook, const WorkbookImportSpec& request) {
    XLSXWorkbookAdapter adapter(std::make_unique<ScriptedReaderOpening>(std::move(workbook)));
    return adapter.importWorkbook(request);
}

// Keeps order and repeats, so a comparison also fixes the sequence in which issues are reported.
std::vector<Code> codesOf(const WorkbookImportResult& result) {
    std::vector<Code> codes;
    for (const WorkbookIssue& issue : result.issues) codes.push_back(issue.code);
    return codes;
}

WorkbookCell textCell(const std::string& sheet, std::int64_t r, std::int64_t c, const std::string& field, const std::string& value) {
    return WorkbookCell{{sheet, r, c}, field, WorkbookCellValue::text(value)};
}

XLSXDecodedWorkbook people() {
    return XLSXDecodedWorkbook{{sheet("People", {textRow(1, {"Name", "City"}), textRow(2, {"Ann", "Oslo"}), textRow(3, {"Bo", "Rome"})})}};
}

} // namespace

// --- The request is judged before anything is read ---------------------------------------------

struct RefusedSpec {
    const char* name;
    std::int64_t schemaVersion;
    WorkbookFormat format;
    std::int64_t rowLimit;
    // The single code expected even when several parts of the spec are unacceptable at once.
    Code code;
    bool recoverable;
    const char* message;
};

class XLSXWorkbookAdapterRefusesSpec : public ::testing::TestWithParam<RefusedSpec> {};

TEST_P(XLSXWorkbookAdapterRefusesSpec, WithOneIssueAndNoReading) {
    const RefusedSpec& c = GetParam();
    // The opener moves into the adapter, so its counters live behind a shared pointer that the
    // test can still read afterwards.
    auto calls = std::make_shared<ScriptedReaderOpening::Calls>();
    XLSXWorkbookAdapter adapter(std::make_unique<ScriptedReaderOpening>(people(), calls));
    const WorkbookImportResult result = adapter.importWorkbook(
        WorkbookImportSpec{c.schemaVersion, c.format, WorkbookSheetSelection::all(), {}, c.rowLimit, {true, true}});
    // Compares the whole result, which also proves that no sheet is listed as selected and no row
    // is returned.
    EXPECT_EQ(result, (WorkbookImportResult{1, WorkbookImportStatus::failure, {}, {},
                                            {WorkbookIssue{c.code, WorkbookIssueSeverity::error, std::nullopt, c.recoverable, c.message}}}));
    // A refused spec must not even open a reader.
    EXPECT_EQ(calls->opens, 0);
}

// The schema version is judged first, then the format, then the row limit: the last case is wrong
// in all three and reports only the version. A limit of 10'001 is refused by itself, although the
// workbook holds just two data rows.
INSTANTIATE_TEST_SUITE_P(
    Table, XLSXWorkbookAdapterRefusesSpec,
    ::testing::Values(
        RefusedSpec{"SchemaVersion2", 2, WorkbookFormat::xlsx, 10, Code::invalidSchemaVersion, false, "Unsupported workbook schema version."},
        RefusedSpec{"LegacyFormat", 1, WorkbookFormat::xls, 10, Code::unsupportedFormat, false, "Unsupported workbook format or feature."},
        RefusedSpec{"RowLimitZero", 1, WorkbookFormat::xlsx, 0, Code::rowLimitExceeded, true, "The workbook exceeds the configured row limit."},
        RefusedSpec{"RowLimitNegative", 1, WorkbookFormat::xlsx, -3, Code::rowLimitExceeded, true, "The workbook exceeds the configured row limit."},
        RefusedSpec{"RowLimitAboveMaximum", 1, WorkbookFormat::xlsx, 10'001, Code::rowLimitExceeded, true,
                    "The workbook exceeds the configured row limit."},
        RefusedSpec{"SchemaBeforeFormat", 3, WorkbookFormat::xls, 0, Code::invalidSchemaVersion, false, "Unsupported workbook schema version."}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Reader failures and structure --------------------------------------------------------------

struct ReaderOutcome {
    const char* name;
    // The scripted reader calls this from readWorkbook, so the failure arises after the opener has
    // handed out a reader.
    std::function<void()> thrower;
    Code code;
    bool recoverable;
    const char* message;
};

class XLSXWorkbookAdapterReaderFailure : public ::testing::TestWithParam<ReaderOutcome> {};

TEST_P(XLSXWorkbookAdapterReaderFailure, BecomesOneIssue) {
    const ReaderOutcome& c = GetParam();
    XLSXWorkbookAdapter adapter(std::make_unique<ScriptedReaderOpening>(c.thrower));
    const WorkbookImportResult result = adapter.importWorkbook(spec());
    // Has to be an assertion that stops the test, because the lines below index the first issue.
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_EQ(result.status, WorkbookImportStatus::failure);
    EXPECT_EQ(result.issues[0], (WorkbookIssue{c.code, WorkbookIssueSeverity::error, std::nullopt, c.recoverable, c.message}));
}

// The known reader failures keep their meaning, and an unrelated exception becomes readFailed. Its
// own text, here "disk", is replaced by the fixed message and does not reach the result.
INSTANTIATE_TEST_SUITE_P(
    Table, XLSXWorkbookAdapterReaderFailure,
    ::testing::Values(
        ReaderOutcome{"Encrypted", [] { throw XLSXReaderFailure::encrypted(); }, Code::encryptedWorkbook, true, "The workbook is encrypted."},
        ReaderOutcome{"Corrupt", [] { throw XLSXReaderFailure::corrupt(); }, Code::corruptWorkbook, true, "The workbook is corrupt."},
        ReaderOutcome{"Unsupported", [] { throw XLSXReaderFailure::unsupportedFeature(); }, Code::unsupportedFormat, false,
                      "Unsupported workbook format or feature."},
        ReaderOutcome{"ReadFailed", [] { throw XLSXReaderFailure::readFailed(); }, Code::readFailed, true, "The workbook could not be read."},
        ReaderOutcome{"OtherError", [] { throw std::runtime_error("disk"); }, Code::readFailed, true, "The workbook could not be read."}),
    [](const auto& info) { return std::string(info.param.name); });

// A workbook that was decoded without a failure but whose sheets, rows or columns break the
// numbering and naming rules of the adapter.
struct BadStructure {
    const char* name;
    XLSXDecodedWorkbook workbook;
    Code code;
};

class XLSXWorkbookAdapterStructure : public ::testing::TestWithParam<BadStructure> {};

TEST_P(XLSXWorkbookAdapterStructure, FailsBeforeSelection) {
    const WorkbookImportResult result = importFrom(GetParam().workbook, spec());
    EXPECT_EQ(result.status, WorkbookImportStatus::failure);
    EXPECT_EQ(codesOf(result), std::vector<Code>{GetParam().code});
    // An empty selection shows that structure is checked for the workbook as a whole, before the
    // sheets to import are chosen.
    EXPECT_TRUE(result.selectedSheets.empty());
}

// Sheet names are compared in Unicode NFC, so an é stored as one character equals an e followed by
// a combining accent. Rows and columns count from 1 and may not repeat, within a sheet and within
// a row respectively. The worksheet parser passes repeated row numbers on as written, so they are
// refused here.
INSTANTIATE_TEST_SUITE_P(
    Table, XLSXWorkbookAdapterStructure,
    ::testing::Values(
        BadStructure{"NoSheets", {}, Code::emptyWorkbook},
        BadStructure{"SameSheetName", {{sheet("A", {}), sheet("A", {})}}, Code::corruptWorkbook},
        BadStructure{"SameSheetNameUnderNFC", {{sheet("caf\xC3\xA9", {}), sheet("cafe\xCC\x81", {})}}, Code::corruptWorkbook},
        BadStructure{"UnnamedSheet", {{sheet("", {})}}, Code::corruptWorkbook},
        BadStructure{"RowZero", {{sheet("A", {textRow(0, {"x"})})}}, Code::corruptWorkbook},
        BadStructure{"RowTwice", {{sheet("A", {textRow(2, {"x"}), textRow(2, {"y"})})}}, Code::corruptWorkbook},
        BadStructure{"ColumnTwice", {{sheet("A", {row(1, {cell(2, text("x")), cell(2, text("y"))})})}}, Code::corruptWorkbook},
        BadStructure{"ColumnZero", {{sheet("A", {row(1, {cell(0, text("x"))})})}}, Code::corruptWorkbook}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Sheet selection ---------------------------------------------------------------------------

TEST(XLSXWorkbookAdapter, NamedSelectionReportsEachMissingNameAndKeepsTheFoundOnes) {
    XLSXDecodedWorkbook workbook{{sheet("Data", {textRow(1, {"Name"}), textRow(2, {"a"})})}};
    // Names match by exact case, so "data" is missing as well and the list yields two issues, one
    // for each name not found.
    const WorkbookImportResult result = importFrom(workbook, spec(WorkbookSheetSelection::named({"Data", "Missing", "data"})));
    EXPECT_EQ(result.status, WorkbookImportStatus::failure);
    // The sheet that was found is still listed although the import fails and returns no rows.
    EXPECT_EQ(result.selectedSheets, std::vector<std::string>{"Data"});
    EXPECT_TRUE(result.rows.empty());
    EXPECT_EQ(codesOf(result), (std::vector<Code>{Code::sheetNotFound, Code::sheetNotFound}));
    EXPECT_FALSE(result.issues[0].coordinate.has_value());
}

TEST(XLSXWorkbookAdapter, NamedSelectionFollowsTheListIncludingRepeatsAndAnEmptyList) {
    XLSXDecodedWorkbook workbook{{sheet("One", {textRow(1, {"N"}), textRow(2, {"1"})}),
                                  sheet("Two", {textRow(1, {"N"}), textRow(2, {"2"})})}};
    // The order and the repeats of the list decide the result, not the order of sheets in the
    // workbook. "Two" is imported twice, and the row of "One" lands in the middle.
    const WorkbookImportResult twice = importFrom(workbook, spec(WorkbookSheetSelection::named({"Two", "One", "Two"})));
    EXPECT_EQ(twice.status, WorkbookImportStatus::success);
    EXPECT_EQ(twice.selectedSheets, (std::vector<std::string>{"Two", "One", "Two"}));
    ASSERT_EQ(twice.rows.size(), 3u);
    EXPECT_EQ(twice.rows[1], (WorkbookRow{"One", 2, {textCell("One", 2, 1, "N", "1")}}));

    // An explicit empty list selects nothing and succeeds; it is not read as a request for all
    // sheets.
    const WorkbookImportResult none = importFrom(workbook, spec(WorkbookSheetSelection::named({})));
    EXPECT_EQ(none, (WorkbookImportResult{1, WorkbookImportStatus::success, {}, {}, {}}));
}

TEST(XLSXWorkbookAdapter, FirstNonEmptyCountsAnyNonBlankValueAndFailsWhenAllAreBlank) {
    XLSXDecodedWorkbook workbook{{sheet("Blank", {row(1, {cell(1, blank())})}), sheet("Spaces", {textRow(1, {"  "})}),
                                  sheet("Data", {textRow(1, {"N"})})}};
    // Text of spaces counts as content, even though it holds no header: the sheet is empty for import.
    const WorkbookImportResult result = importFrom(workbook, spec(WorkbookSheetSelection::firstNonEmpty()));
    EXPECT_EQ(result.selectedSheets, std::vector<std::string>{"Spaces"});
    EXPECT_EQ(result.status, WorkbookImportStatus::partial);
    // Row 0 and column 0 in a coordinate mean the sheet as a whole, since real rows and columns
    // start at 1.
    EXPECT_EQ(result.issues, (std::vector<WorkbookIssue>{WorkbookIssue{Code::emptySheet, WorkbookIssueSeverity::warning,
                                                                       WorkbookCoordinate{"Spaces", 0, 0}, true,
                                                                       "The selected sheet is empty."}}));

    // With no sheet to choose, this is an error about the workbook and not a warning about one
    // sheet.
    const WorkbookImportResult allBlank =
        importFrom(XLSXDecodedWorkbook{{sheet("Blank", {row(1, {cell(1, blank())})}), sheet("Nothing", {})}},
                   spec(WorkbookSheetSelection::firstNonEmpty()));
    EXPECT_EQ(allBlank.status, WorkbookImportStatus::failure);
    EXPECT_EQ(codesOf(allBlank), std::vector<Code>{Code::emptyWorkbook});
}

// --- Header row and mappings -------------------------------------------------------------------

TEST(XLSXWorkbookAdapter, WithoutMappingsEveryHeaderMapsToItselfInColumnOrder) {
    // Cells in reverse document order, a formula and a blank header cell, a number and a boolean header.
    XLSXDecodedWorkbook workbook{{sheet("S", {row(5, {cell(9, text("x"))}),
                                              row(2, {cell(5, boolean(true)), cell(4, number("2024")), cell(3, blank()),
                                                      cell(2, formula("A1")), cell(1, text(" Name "))}),
                                              row(1, {cell(1, formula("B2"))})})}};
    // Row 1 holds only a formula and cannot serve as the header, so row 2 becomes the header row.
    // Its formula and blank cells name no field, which leaves columns 1, 4 and 5. None of this
    // raises an issue, as the success status shows.
    const WorkbookImportResult result = importFrom(workbook, spec());
    ASSERT_EQ(result.status, WorkbookImportStatus::success) << result.issues.size();
    // Row 5 is imported although its only value stands in column 9, which has no header. That
    // value is dropped and the three bound fields come out blank.
    ASSERT_EQ(result.rows.size(), 1u);
    const WorkbookRow& only = result.rows[0];
    EXPECT_EQ(only.sourceRow, 5);
    ASSERT_EQ(only.cells.size(), 3u);
    EXPECT_EQ(only.cells[0].field, "Name");
    EXPECT_EQ(only.cells[1].field, "2024");
    // The coordinate keeps the sheet's own column, 4, and not the position 1 within the imported
    // cells.
    EXPECT_EQ(only.cells[1].coordinate, (WorkbookCoordinate{"S", 5, 4}));
    EXPECT_EQ(only.cells[2].field, "true");
    EXPECT_TRUE(only.cells[2].value.isBlank());
}

TEST(XLSXWorkbookAdapter, DuplicateHeaderIsReportedAtEachRepeat) {
    XLSXDecodedWorkbook workbook{{sheet("S", {textRow(1, {"Name", "Size", "Name", "Name"}), textRow(2, {"a", "b", "c", "d"})})}};
    const WorkbookImportResult result = importFrom(workbook, spec());
    EXPECT_EQ(result.status, WorkbookImportStatus::failure);
    EXPECT_EQ(result.selectedSheets, std::vector<std::string>{"S"});
    ASSERT_EQ(codesOf(result), (std::vector<Code>{Code::duplicateHeader, Code::duplicateHeader}));
    // The first "Name" in column 1 counts as the original, so the issues point at columns 3 and 4.
    EXPECT_EQ(result.issues[0].coordinate, (WorkbookCoordinate{"S", 1, 3}));
    EXPECT_EQ(result.issues[1].coordinate, (WorkbookCoordinate{"S", 1, 4}));
    EXPECT_EQ(result.issues[0].redactedMessage, "The workbook contains a duplicate header.");
}

struct MappingCase {
    const char* name;
    std::vector<WorkbookHeaderMapping> mappings;
    // Passed as the trimming flag of the policy; the flag for blanks stays off in this table.
    bool trims;
    std::vector<std::string> boundFields; // empty: the import fails with invalidHeader
    // The number of issues expected, one for each mapping that cannot be bound. Zero selects the
    // success branch of the test.
    std::size_t invalidHeaders;
};

class XLSXWorkbookAdapterMapping : public ::testing::TestWithParam<MappingCase> {};

TEST_P(XLSXWorkbookAdapterMapping, BindsOrReportsInvalidHeader) {
    const MappingCase& c = GetParam();
    XLSXDecodedWorkbook workbook{{sheet("S", {textRow(3, {"Name", "Size", "caf\xC3\xA9"}), textRow(4, {"a", "1", "x"})})}};
    // The header stands in row 3, so the coordinate check below shows that the real header row is
    // reported and not simply row 1.
    const WorkbookImportResult result = importFrom(workbook, spec(WorkbookSheetSelection::all(), c.mappings, 100, {c.trims, false}));
    if (c.invalidHeaders == 0) {
        ASSERT_EQ(result.status, WorkbookImportStatus::success);
        ASSERT_EQ(result.rows.size(), 1u);
        std::vector<std::string> fields;
        for (const WorkbookCell& cell : result.rows[0].cells) fields.push_back(cell.field);
        EXPECT_EQ(fields, c.boundFields);
    } else {
        EXPECT_EQ(result.status, WorkbookImportStatus::failure);
        EXPECT_TRUE(result.rows.empty());
        ASSERT_EQ(result.issues.size(), c.invalidHeaders);
        for (const WorkbookIssue& issue : result.issues) {
            EXPECT_EQ(issue.code, Code::invalidHeader);
            // Column 0 marks the header row as a whole, because a mapping that matches nothing has
            // no column to point at.
            EXPECT_EQ(issue.coordinate, (WorkbookCoordinate{"S", 3, 0}));
            EXPECT_EQ(issue.redactedMessage, "The workbook header does not match the import mapping.");
        }
    }
}

// Cells come out in mapping order, not column order. With trimming on, both ends of a mapping are
// trimmed, so " name\n" binds as "name" and a target of two spaces counts as empty. A target may
// be claimed once, and a mapping whose source is missing claims it too: "Missing" fails on its
// source, then "Name" fails on the taken target "f", which makes two issues.
INSTANTIATE_TEST_SUITE_P(
    Table, XLSXWorkbookAdapterMapping,
    ::testing::Values(
        MappingCase{"SubsetInMappingOrder", {{"Size", "size"}, {"Name", "name"}}, true, {"size", "name"}, 0},
        MappingCase{"CaseSensitive", {{"name", "name"}}, true, {}, 1},
        MappingCase{"SpacesMatchOnlyWhenTrimming", {{" Name ", "name"}}, false, {}, 1},
        MappingCase{"SpacesTrimmed", {{" Name ", " name\n"}}, true, {"name"}, 0},
        MappingCase{"CanonicallyEquivalentSource", {{"cafe\xCC\x81", "c"}}, true, {"c"}, 0},
        MappingCase{"SameTargetTwice", {{"Name", "f"}, {"Size", "f"}}, true, {}, 1},
        MappingCase{"FailedSourceStillClaimsTarget", {{"Missing", "f"}, {"Name", "f"}}, true, {}, 2},
        MappingCase{"EmptySourceOrTarget", {{"", "a"}, {"Name", "  "}}, true, {}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Row limit ---------------------------------------------------------------------------------

TEST(XLSXWorkbookAdapter, RowLimitCountsDataRowsOverAllSelectedSheets) {
    XLSXDecodedWorkbook workbook{{sheet("A", {textRow(1, {"N"}), textRow(2, {"1"}), textRow(3, {"2"})}),
                                  sheet("B", {textRow(1, {"N"}), textRow(2, {"3"})})}};
    // Sheet A has two data rows and B has one. The header rows are not counted, so a limit of 3 is
    // just enough.
    const WorkbookImportResult exact = importFrom(workbook, spec(WorkbookSheetSelection::all(), {}, 3));
    EXPECT_EQ(exact.status, WorkbookImportStatus::success);
    EXPECT_EQ(exact.rows.size(), 3u);

    // Neither sheet exceeds 2 alone, but together they do. The result has no rows at all instead
    // of the first two, while both sheets stay listed as selected.
    const WorkbookImportResult over = importFrom(workbook, spec(WorkbookSheetSelection::all(), {}, 2));
    EXPECT_EQ(over, (WorkbookImportResult{1, WorkbookImportStatus::failure, {"A", "B"}, {},
                                          {WorkbookIssue{Code::rowLimitExceeded, WorkbookIssueSeverity::error, std::nullopt, true,
                                                         "The workbook exceeds the configured row limit."}}}));
}

// --- Normalisation -----------------------------------------------------------------------------

struct TextPolicyCase {
    const char* name;
    std::string text;
    // The first flag trims and the second turns empty text into a blank, in that order.
    WorkbookNormalizationPolicy policy;
    WorkbookCellValue expected;
};

class XLSXWorkbookAdapterTextPolicy : public ::testing::TestWithParam<TextPolicyCase> {};

TEST_P(XLSXWorkbookAdapterTextPolicy, Normalises) {
    const TextPolicyCase& c = GetParam();
    XLSXDecodedWorkbook workbook{{sheet("S", {textRow(1, {"H"}), textRow(2, {c.text})})}};
    const WorkbookImportResult result = importFrom(workbook, spec(WorkbookSheetSelection::all(), {}, 10, c.policy));
    // A row whose only cell becomes blank is still returned, so the count is 1 for the blank case
    // too.
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_EQ(result.rows[0].cells.at(0).value, c.expected);
}

// Three spaces become blank only with both flags on, since without trimming the text is not empty.
// Trimming covers the ideographic space and the no-break space besides ASCII white space, but
// leaves the space inside "a b". The literal is split before "a b" because a hexadecimal escape
// would otherwise take the letter a as one more digit.
INSTANTIATE_TEST_SUITE_P(
    Table, XLSXWorkbookAdapterTextPolicy,
    ::testing::Values(TextPolicyCase{"SpacesBothFlags", "   ", {true, true}, WorkbookCellValue::blank()},
                      TextPolicyCase{"SpacesBlankOnly", "   ", {false, true}, WorkbookCellValue::text("   ")},
                      TextPolicyCase{"EmptyTrimOnly", "", {true, false}, WorkbookCellValue::text("")},
                      TextPolicyCase{"UnicodeWhitespaceTrimmed", "\xE3\x80\x80" "a b\xC2\xA0\r\n", {true, false}, WorkbookCellValue::text("a b")},
                      TextPolicyCase{"KeptWithoutTrimming", " a ", {false, false}, WorkbookCellValue::text(" a ")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XLSXWorkbookAdapter, ConvertsEveryValueKindAndReportsWarningsInOrder) {
    // Row 3 stands before row 2 and carries the row error flag. It has a value of each kind under
    // the first six headers and nothing under "m".
    XLSXDecodedWorkbook workbook{{sheet(
        "S", {textRow(1, {"t", "n", "b", "d", "f", "i", "m"}),
              row(3, {cell(1, text("x")), cell(2, number("12.50")), cell(3, boolean(false)), cell(4, date(1714552200.75)),
                      cell(5, formula("SUM(A1)")), cell(6, invalid())},
                  true),
              row(2, {cell(2, number("-0.25"))})})}};
    const WorkbookImportResult result = importFrom(workbook, spec());
    EXPECT_EQ(result.status, WorkbookImportStatus::partial);
    ASSERT_EQ(result.rows.size(), 2u);
    // Rows ascend by number whatever the document order; a short row is filled with blanks.
    EXPECT_EQ(result.rows[0].sourceRow, 2);
    EXPECT_EQ(result.rows[0].cells.size(), 7u);
    EXPECT_EQ(result.rows[0].cells[1].value, WorkbookCellValue::number("-0.25"));
    EXPECT_TRUE(result.rows[0].cells[0].value.isBlank());

    // Number 12.50 loses its trailing zero and the date its .75 of a second. The formula and the
    // invalid cell become blanks with a warning each, while the absent last cell becomes a blank
    // without one.
    const std::vector<WorkbookCellValue> expected{WorkbookCellValue::text("x"),    WorkbookCellValue::number("12.5"),
                                                  WorkbookCellValue::boolean(false), WorkbookCellValue::date("2024-05-01T08:30:00Z"),
                                                  WorkbookCellValue::blank(),     WorkbookCellValue::blank(),
                                                  WorkbookCellValue::blank()};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(result.rows[1].cells[i].value, expected[i]) << i;

    // The row's own warning comes first, at column 0, followed by the cell warnings in column
    // order. The blanks filled into row 2 cause none.
    EXPECT_EQ(result.issues,
              (std::vector<WorkbookIssue>{
                  {Code::invalidRow, WorkbookIssueSeverity::warning, WorkbookCoordinate{"S", 3, 0}, true, "A row could not be normalized completely."},
                  {Code::unsupportedFormula, WorkbookIssueSeverity::warning, WorkbookCoordinate{"S", 3, 5}, true, "A formula cell is unsupported."},
                  {Code::invalidCell, WorkbookIssueSeverity::warning, WorkbookCoordinate{"S", 3, 6}, true, "A cell could not be normalized."}}));
}

TEST(XLSXWorkbookAdapter, AnEmptySheetAmongOthersIsAWarningAndStaysSelected) {
    // Formulas and invalid cells provide no header, so the first sheet counts as empty. It yields
    // that one warning and none for its individual cells.
    XLSXDecodedWorkbook workbook{{sheet("Formulas", {row(1, {cell(1, formula("A2")), cell(2, invalid())})}),
                                  sheet("Data", {textRow(1, {"N"}), textRow(2, {"a"})})}};
    const WorkbookImportResult result = importFrom(workbook, spec());
    EXPECT_EQ(result.status, WorkbookImportStatus::partial);
    EXPECT_EQ(result.selectedSheets, (std::vector<std::string>{"Formulas", "Data"}));
    EXPECT_EQ(result.rows, (std::vector<WorkbookRow>{WorkbookRow{"Data", 2, {textCell("Data", 2, 1, "N", "a")}}}));
    EXPECT_EQ(codesOf(result), std::vector<Code>{Code::emptySheet});
}

TEST(XLSXWorkbookAdapter, AnErrorInOneSheetFailsTheWholeImport) {
    // "Good" could be imported, "Empty" gives a warning and "Bad" an error. The error removes the
    // rows of "Good", yet the earlier warning stays in the list, in sheet order.
    XLSXDecodedWorkbook workbook{{sheet("Good", {textRow(1, {"N"}), textRow(2, {"a"})}), sheet("Empty", {}),
                                  sheet("Bad", {textRow(1, {"N", "N"})})}};
    const WorkbookImportResult result = importFrom(workbook, spec());
    EXPECT_EQ(result.status, WorkbookImportStatus::failure);
    EXPECT_TRUE(result.rows.empty());
    EXPECT_EQ(codesOf(result), (std::vector<Code>{Code::emptySheet, Code::duplicateHeader}));
}

// --- Real workbooks ----------------------------------------------------------------------------

class XLSXWorkbookAdapterOverFiles : public ::testing::Test {
protected:
    // Runs before each test of this fixture, so the need for Python with openpyxl is dealt with
    // here, ahead of writing a workbook.
    void SetUp() override {
        LQ_REQUIRE_SYSTEM_PYTHON("openpyxl");
    }
    // Goes through the real reader, so ZIP reading, XML decoding and the adapter are exercised
    // together on a file in the test's folder.
    WorkbookImportResult importFile(const std::string& name, const WorkbookImportSpec& request) {
        XLSXWorkbookAdapter adapter(std::make_unique<FoundationXLSXWorkbookReaderOpening>(folder / name));
        return adapter.importWorkbook(request);
    }
    // GoogleTest creates a new fixture object for each test, so the files of one test are not
    // visible to another and are removed along with the object.
    WorkbookFolder folder;
};

TEST_F(XLSXWorkbookAdapterOverFiles, ImportsAWorkbookWrittenByOpenpyxl) {
    // The script leaves row 3 of the second sheet unwritten and puts only spaces, a number and a
    // boolean in row 4. The "Notes" sheet is there to be passed over by the named selection.
    ASSERT_TRUE(folder.writeWithOpenpyxl("mixed.xlsx", R"(
ws = wb.create_sheet("Notes")
ws["C3"] = "no header here"
ws = wb.create_sheet("名单")
ws.append(["名称", "大小", "日期", "完成", "公式"])
ws.append(["报告 ", 12.5, datetime.datetime(2024, 5, 1, 8, 30, 0), True, "=B2*2"])
ws["A4"] = "  "
ws["B4"] = 3000
ws["D4"] = False
)"));
    // The default policy applies, so the trailing space of the first text is trimmed and the
    // spaces in row 4 become a blank.
    const WorkbookImportResult result = importFile(
        "mixed.xlsx", spec(WorkbookSheetSelection::named({"名单"}),
                           {{"名称", "name"}, {"大小", "size"}, {"日期", "when"}, {"完成", "done"}, {"公式", "formula"}}, 10));
    EXPECT_EQ(result.selectedSheets, std::vector<std::string>{"名单"});
    ASSERT_EQ(result.rows.size(), 2u);
    const WorkbookRow& first = result.rows[0];
    EXPECT_EQ(first.sourceRow, 2);
    EXPECT_EQ(first.cells[0].value, WorkbookCellValue::text("报告"));
    EXPECT_EQ(first.cells[1].value, WorkbookCellValue::number("12.5"));
    // A date written as a serial number with a date format stays a number: the adapter reads values,
    // not their display texts.
    EXPECT_EQ(first.cells[2].value.kind(), WorkbookCellValue::Case::number);
    // Serial 45413 is 2024-05-01, 413 days after 45000, which is 2023-03-15. Comparing only the
    // leading part avoids depending on how many digits were written for the time of 08:30.
    EXPECT_EQ(first.cells[2].value.stringValue().substr(0, 6), "45413.");
    EXPECT_EQ(first.cells[3].value, WorkbookCellValue::boolean(true));
    EXPECT_TRUE(first.cells[4].value.isBlank()); // openpyxl writes no cached value
    const WorkbookRow& second = result.rows[1];
    // Row numbers come from the sheet, so the gap at row 3 stays visible and the second imported
    // row is number 4.
    EXPECT_EQ(second.sourceRow, 4);
    EXPECT_TRUE(second.cells[0].value.isBlank());
    EXPECT_EQ(second.cells[1].value, WorkbookCellValue::number("3000"));
    EXPECT_EQ(result.status, WorkbookImportStatus::partial);
    // The uncached formula in row 2 is the only issue. The cells missing from row 4 are filled
    // with blanks without a warning.
    EXPECT_EQ(codesOf(result), std::vector<Code>{Code::unsupportedFormula});
    EXPECT_EQ(result.issues[0].coordinate, (WorkbookCoordinate{"名单", 2, 5}));
}

TEST_F(XLSXWorkbookAdapterOverFiles, EnforcesTheRowLimitOnALargeSheet) {
    ASSERT_TRUE(folder.writeWithOpenpyxl("large.xlsx", R"(
ws = wb.create_sheet("Big")
ws.append(["Name"])
for i in range(10001):
    ws.append(["item %d" % i])
)"));
    // The sheet has 10001 data rows below its header, one more than the limit, so the import fails
    // outright instead of returning the first 10'000.
    const WorkbookImportResult over = importFile("large.xlsx", spec(WorkbookSheetSelection::firstNonEmpty(), {}, 10'000));
    EXPECT_EQ(over.status, WorkbookImportStatus::failure);
    EXPECT_EQ(codesOf(over), std::vector<Code>{Code::rowLimitExceeded});
    EXPECT_TRUE(over.rows.empty());
}

TEST_F(XLSXWorkbookAdapterOverFiles, ReportsALegacyWorkbookUnderAnXLSXNameAsEncrypted) {
    {
        // The enclosing block closes the stream, so the bytes are on disk before the import opens
        // the file.
        std::ofstream out(folder / "old.xlsx", std::ios::binary);
        // The signature is followed by 504 zero bytes, which makes 512 in all. Both strings are
        // built with an explicit length, which for the zeros is what puts them in the file.
        out << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) << std::string(504, '\0');
    }
    const WorkbookImportResult result = importFile("old.xlsx", spec());
    // The file is recognised by its content and not by its name. It is reported as encrypted and
    // not as corrupt, because it is no ZIP archive but carries this signature.
    EXPECT_EQ(codesOf(result), std::vector<Code>{Code::encryptedWorkbook});
    EXPECT_EQ(result.issues[0].redactedMessage, "The workbook is encrypted.");
}
