/*
 * Checks that workbook import specs, results and issues keep their JSON form and their rules of
 * equality. Sample values go out as canonical text and come back through fromJSON, while
 * hand-written texts show which deviations are tolerated, such as unknown keys or a null
 * coordinate, and which are refused. Refusals of a spec run as a table: specWith builds a text
 * around the fragment under test, and one shared test body compares the DecodingError with the
 * row.
 */
#include "Infrastructure/Documents/Contracts/WorkbookContracts.h"

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONErrors.h"

#include <gtest/gtest.h>

#include <string>

using namespace LQBatchRename::Infrastructure;
using BatchRenameCore::DecodingError;
using BatchRenameCore::JSONValue;

namespace {

JSONValue workbookContractsParse(const std::string& text) {
    return BatchRenameCore::parseJSON(text, {});
}

std::string workbookContractsEncode(const JSONValue& value) {
    return BatchRenameCore::encodeCanonicalJSON(value);
}

// The two normalization flags differ, so writing one under the other's key would show. A later
// test spells out the encoded form of this value in full and has to change with it.
WorkbookImportSpec workbookContractsSampleSpec() {
    return WorkbookImportSpec{
        1,
        WorkbookFormat::xlsx,
        WorkbookSheetSelection::named({"Data", "名单"}),
        {WorkbookHeaderMapping{"Name", "name"}, WorkbookHeaderMapping{"Size", "size"}},
        500,
        WorkbookNormalizationPolicy{true, false},
    };
}

// The row mixes text, number, boolean, date and blank cells. One issue has a coordinate and the
// other has none, so both forms of the optional member are covered.
WorkbookImportResult sampleResult() {
    const WorkbookCoordinate at{"Data", 2, 1};
    return WorkbookImportResult{
        1,
        WorkbookImportStatus::partial,
        {"Data"},
        {WorkbookRow{"Data", 2,
                     {WorkbookCell{at, "name", WorkbookCellValue::text("报告")},
                      WorkbookCell{{"Data", 2, 2}, "size", WorkbookCellValue::number("12.50")},
                      WorkbookCell{{"Data", 2, 3}, "ok", WorkbookCellValue::boolean(false)},
                      WorkbookCell{{"Data", 2, 4}, "when", WorkbookCellValue::date("2024-05-01T08:30:00Z")},
                      WorkbookCell{{"Data", 2, 5}, "gap", WorkbookCellValue::blank()}}}},
        {WorkbookIssue{WorkbookIssueCode::invalidCell, WorkbookIssueSeverity::warning, WorkbookCoordinate{"Data", 3, 2}, true,
                       "A cell could not be normalized."},
         WorkbookIssue{WorkbookIssueCode::readFailed, WorkbookIssueSeverity::error, std::nullopt, true,
                       "The workbook could not be read."}},
    };
}

} // namespace

TEST(WorkbookContracts, EnumerationsRoundTripEveryRawValueAndRefuseOtherCase) {
    const auto codes = BatchRenameCore::allCases<WorkbookIssueCode>();
    // The count and the two ends pin the list, so adding a code or moving the first or last one
    // fails here.
    ASSERT_EQ(codes.size(), 14u);
    EXPECT_EQ(codes.front(), WorkbookIssueCode::invalidSchemaVersion);
    EXPECT_EQ(codes.back(), WorkbookIssueCode::readFailed);
    // The enumeration type is taken from the element, so one body serves lists of different types.
    // A raw value that can't be read back gives an empty result, which is unequal to c.
    const auto roundTrips = [](auto cases) {
        for (auto c : cases) EXPECT_EQ(BatchRenameCore::fromRawValue<decltype(c)>(BatchRenameCore::rawValue(c)), c);
    };
    roundTrips(codes);
    roundTrips(BatchRenameCore::allCases<WorkbookFormat>());
    roundTrips(BatchRenameCore::allCases<WorkbookIssueSeverity>());
    roundTrips(BatchRenameCore::allCases<WorkbookImportStatus>());
    EXPECT_FALSE(BatchRenameCore::fromRawValue<WorkbookIssueCode>("ReadFailed"));
    EXPECT_FALSE(BatchRenameCore::fromRawValue<WorkbookFormat>("XLSX"));
    EXPECT_EQ(BatchRenameCore::fromRawValue<WorkbookImportStatus>("partial"), WorkbookImportStatus::partial);
    EXPECT_EQ(BatchRenameCore::fromRawValue<WorkbookIssueSeverity>("warning"), WorkbookIssueSeverity::warning);
}

TEST(WorkbookContracts, SpecAndResultSurviveJSONWithEveryField) {
    const WorkbookImportSpec spec = workbookContractsSampleSpec();
    EXPECT_EQ(WorkbookImportSpec::fromJSON(workbookContractsParse(workbookContractsEncode(spec.toJSON()))), spec);

    const WorkbookImportResult result = sampleResult();
    const std::string text = workbookContractsEncode(result.toJSON());
    EXPECT_EQ(WorkbookImportResult::fromJSON(workbookContractsParse(text)), result);
    // Decimal text keeps every digit and stays a JSON string.
    EXPECT_NE(text.find(R"("number":{"_0":"12.50"})"), std::string::npos) << text;
    // An absent coordinate is left out, never written as null.
    EXPECT_EQ(text.find("null"), std::string::npos);
    EXPECT_NE(text.find(R"("blank":{})"), std::string::npos);
}

TEST(WorkbookContracts, WritesTheCamelCaseShapesOfTheRowModel) {
    const WorkbookRow row{"S", 3, {WorkbookCell{{"S", 3, 1}, "name", WorkbookCellValue::text("a")}}};
    // Adjacent raw literals join into one string before the comparison. Keys come out sorted, not
    // in member order, so cells precede sheet, while array elements keep their order.
    EXPECT_EQ(workbookContractsEncode(row.toJSON()),
              R"({"cells":[{"coordinate":{"column":1,"row":3,"sheet":"S"},"field":"name","value":{"text":{"_0":"a"}}}],)"
              R"("sheet":"S","sourceRow":3})");
    // An empty list still carries its "_0" payload, which sets it apart from a case that has none.
    EXPECT_EQ(workbookContractsEncode(WorkbookSheetSelection::named({}).toJSON()), R"({"named":{"_0":[]}})");
    EXPECT_EQ(workbookContractsEncode(WorkbookSheetSelection::firstNonEmpty().toJSON()), R"({"firstNonEmpty":{}})");
    EXPECT_EQ(workbookContractsEncode(workbookContractsSampleSpec().toJSON()),
              R"({"format":"xlsx","headerMappings":[{"sourceHeader":"Name","targetField":"name"},)"
              R"({"sourceHeader":"Size","targetField":"size"}],"normalization":{"emptyTextIsBlank":false,)"
              R"("trimsTextWhitespace":true},"rowLimit":500,"schemaVersion":1,"sheetSelection":{"named":{"_0":["Data","名单"]}}})");
}

TEST(WorkbookContracts, OneKeyCasesIgnoreUnknownKeysBeforeCounting) {
    // "later" is no known case, so it is dropped before the count and one key is left.
    EXPECT_EQ(WorkbookSheetSelection::fromJSON(workbookContractsParse(R"({"all":{},"later":1})")), WorkbookSheetSelection::all());
    EXPECT_EQ(WorkbookSheetSelection::fromJSON(workbookContractsParse(R"({"firstNonEmpty":{"x":1}})")), WorkbookSheetSelection::firstNonEmpty());
    EXPECT_EQ(WorkbookSheetSelection::fromJSON(workbookContractsParse(R"({"named":{"_0":[]}})")), WorkbookSheetSelection::named({}));
    EXPECT_NE(WorkbookSheetSelection::named({}), WorkbookSheetSelection::all());
    EXPECT_NE(WorkbookSheetSelection::named({"a", "b"}), WorkbookSheetSelection::named({"b", "a"}));
    EXPECT_EQ(WorkbookCellValue::fromJSON(workbookContractsParse(R"({"boolean":{"_0":true},"x":{}})")), WorkbookCellValue::boolean(true));
}

// One row of the refusal table. The name becomes part of the test name, so it has to be unique and
// made of letters, digits or underscores.
struct BadJSON {
    const char* name;
    std::string text;
    DecodingError::Case kind;
    // Left empty where the wording is not checked.
    std::string detail;
};

class WorkbookContractsRefuses : public ::testing::TestWithParam<BadJSON> {};

TEST_P(WorkbookContractsRefuses, WholeValueWithDecodingError) {
    // Parsing stands outside the try block, so a text that is not valid JSON fails the test
    // instead of counting as a refusal by fromJSON.
    const JSONValue json = workbookContractsParse(GetParam().text);
    try {
        (void)WorkbookImportSpec::fromJSON(json);
        FAIL() << "accepted " << GetParam().text;
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind, GetParam().kind) << error.path;
        if (!GetParam().detail.empty()) {
            EXPECT_EQ(error.detail, GetParam().detail);
        }
    }
}

namespace {
// Arguments are pasted in as raw JSON, so a string has to bring its own quotes. The default
// rowLimit yields the number 10; the table passes it with quotes inside to get a text where a
// number is expected.
std::string specWith(const std::string& selection, const std::string& format = R"("xlsx")",
                     const std::string& rowLimit = "10") {
    return R"({"schemaVersion":1,"format":)" + format + R"(,"sheetSelection":)" + selection +
           R"(,"headerMappings":[],"rowLimit":)" + rowLimit +
           R"(,"normalization":{"trimsTextWhitespace":true,"emptyTextIsBlank":true}})";
}
} // namespace

// "every" is unknown and dropped, which leaves zero cases, while "all" beside "named" leaves two;
// both give the same detail. MissingField bypasses specWith, since it needs a text with
// schemaVersion alone.
INSTANTIATE_TEST_SUITE_P(
    Table, WorkbookContractsRefuses,
    ::testing::Values(
        BadJSON{"TwoCaseKeys", specWith(R"({"all":{},"named":{"_0":[]}})"), DecodingError::Case::dataCorrupted,
                "Invalid number of keys found, expected one."},
        BadJSON{"NoCaseKey", specWith(R"({"every":{}})"), DecodingError::Case::dataCorrupted,
                "Invalid number of keys found, expected one."},
        BadJSON{"CaseValueNotObject", specWith(R"({"firstNonEmpty":[]})"), DecodingError::Case::typeMismatch, ""},
        BadJSON{"NamedWithoutPayload", specWith(R"({"named":{}})"), DecodingError::Case::keyNotFound, ""},
        BadJSON{"NamedPayloadNotArray", specWith(R"({"named":{"_0":"Data"}})"), DecodingError::Case::typeMismatch, ""},
        BadJSON{"FormatInOtherCase", specWith(R"({"all":{}})", R"("XLSX")"), DecodingError::Case::dataCorrupted, ""},
        BadJSON{"RowLimitAsText", specWith(R"({"all":{}})", R"("xlsx")", R"("10")"), DecodingError::Case::typeMismatch, ""},
        BadJSON{"MissingField", R"({"schemaVersion":1})", DecodingError::Case::keyNotFound, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WorkbookContracts, ReadingTakesOutOfRangeRequestsAsTheyStand) {
    const WorkbookImportSpec spec = WorkbookImportSpec::fromJSON(workbookContractsParse(specWith(R"({"all":{}})", R"("xls")", "-4")));
    // Decoding checks the type of the limit, not its range, so code that uses a decoded spec can't
    // count on a positive rowLimit.
    EXPECT_EQ(spec.rowLimit, -4);
    EXPECT_EQ(spec.format, WorkbookFormat::xls);
}

TEST(WorkbookContracts, IssueCoordinateMissingOrNullReadsAsAbsent) {
    const WorkbookIssue missing = WorkbookIssue::fromJSON(
        workbookContractsParse(R"({"code":"emptyWorkbook","severity":"error","isRecoverable":true,"redactedMessage":"m"})"));
    const WorkbookIssue null = WorkbookIssue::fromJSON(
        workbookContractsParse(R"({"code":"emptyWorkbook","severity":"error","coordinate":null,"isRecoverable":true,"redactedMessage":"m"})"));
    EXPECT_FALSE(missing.coordinate.has_value());
    EXPECT_EQ(missing, null);
    EXPECT_THROW((void)WorkbookIssue::fromJSON(workbookContractsParse(
                     R"({"code":"EmptyWorkbook","severity":"error","isRecoverable":true,"redactedMessage":"m"})")),
                 DecodingError);
}

TEST(WorkbookContracts, TextsCompareByCanonicalEquivalenceWithCaseSignificant) {
    const std::string composed = "caf\xC3\xA9";      // é precomposed
    const std::string decomposed = "cafe\xCC\x81";   // e + combining acute
    // The strings differ in bytes, five against six, yet compare equal, so a hash or lookup by raw
    // bytes would disagree with this equality.
    EXPECT_EQ(WorkbookCellValue::text(composed), WorkbookCellValue::text(decomposed));
    // The outer parentheses keep the commas inside the braces from being read as separators of
    // macro arguments.
    EXPECT_EQ((WorkbookCoordinate{composed, 1, 1}), (WorkbookCoordinate{decomposed, 1, 1}));
    EXPECT_NE(WorkbookCellValue::text("Cafe"), WorkbookCellValue::text("cafe"));
    EXPECT_NE(WorkbookCellValue::text("1"), WorkbookCellValue::number("1"));
    EXPECT_EQ(WorkbookSheetSelection::named({composed}), WorkbookSheetSelection::named({decomposed}));
}
