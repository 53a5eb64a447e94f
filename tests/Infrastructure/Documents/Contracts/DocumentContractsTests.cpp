/*
 * Checks the JSON form of document write requests and results, and the descriptions and codes of
 * adapter errors. Values are turned into canonical text by encode, read back through parse and
 * fromJSON, and compared with the original, or the text is edited first to see what decoding
 * tolerates or refuses. Some tests search or compare that text literally, so the sample spec and
 * the creation text are part of the expectations and can't be changed alone.
 */
#include "Infrastructure/Documents/Contracts/DocumentAdapterErrorV1.h"
#include "Infrastructure/Documents/Contracts/DocumentResult.h"
#include "Infrastructure/Documents/Contracts/DocumentWriteRequest.h"

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONErrors.h"

#include <gtest/gtest.h>

#include <string>

using namespace LQBatchRename::Infrastructure;
using BatchRenameCore::DecodingError;
using BatchRenameCore::JSONValue;

namespace {

JSONValue parse(const std::string& text) { return BatchRenameCore::parseJSON(text, {}); }
std::string encode(const JSONValue& value) { return BatchRenameCore::encodeCanonicalJSON(value); }

ExtractionSpec sampleSpec() {
    return ExtractionSpec{1, {"name", "path"}, {"a", "b"}, "names.txt", ExtractionOutputFormat::txt, "grant-1"};
}

WorkbookRow textRow(std::int64_t row, std::string name, std::string path) {
    return WorkbookRow{"Sheet1", row,
                       {WorkbookCell{{"Sheet1", row, 1}, "name", WorkbookCellValue::text(std::move(name))},
                        WorkbookCell{{"Sheet1", row, 2}, "path", WorkbookCellValue::text(std::move(path))}}};
}

// Keys stand in sorted order without spaces, as the canonical encoder writes them, so encoded
// output can be compared with this text byte for byte.
const std::string kCreationJSON =
    R"({"count":1,"namingPattern":"a.txt","outputKind":"txt","schemaVersion":1,"targetGrantID":"g"})";

// Returns the error so the caller can check its kind and detail. If decoding succeeds, a failure
// is recorded and a default error returned, because the fatal FAIL() cannot be used in a function
// that returns a value.
DecodingError decodeFailure(const std::string& text) {
    try {
        DocumentWriteRequest::fromJSON(parse(text));
    } catch (const DecodingError& error) {
        return error;
    }
    ADD_FAILURE() << "decoded: " << text;
    return {};
}

} // namespace

TEST(DocumentWriteRequestJSON, RoundTripsBothCasesIncludingEmptyTables) {
    // The second request has no fields, ordering or rows, so empty arrays must survive the trip;
    // the third fills the optional template.
    const DocumentWriteRequest requests[] = {
        DocumentWriteRequest::extraction(sampleSpec(), {textRow(2, "a.txt", "/x"), textRow(3, "名单", "")}),
        DocumentWriteRequest::extraction(ExtractionSpec{1, {}, {}, "e.xlsx", ExtractionOutputFormat::xlsx, "g"}, {}),
        DocumentWriteRequest::creation(CreationSpec{2, CreationOutputKind::pdf, std::string("tpl"), 3, "n", "g"}),
    };
    for (const DocumentWriteRequest& request : requests) {
        const std::string text = encode(request.toJSON());
        EXPECT_EQ(DocumentWriteRequest::fromJSON(parse(text)), request) << text;
    }
    // With start position 0, rfind matches at index 0 or not at all, which makes this a
    // starts-with test: the case name wraps its payload under "_0".
    EXPECT_EQ(encode(requests[0].toJSON()).rfind(R"({"extraction":{"_0":{"fields":["name","path"],"format":"txt",)", 0), 0u);
}

TEST(DocumentWriteRequestJSON, AbsentAndNullTemplateAreTheSame) {
    const DocumentWriteRequest request = DocumentWriteRequest::fromJSON(parse(R"({"creation":{"_0":)" + kCreationJSON + "}}"));
    EXPECT_EQ(encode(request.toJSON()), R"({"creation":{"_0":)" + kCreationJSON + "}}");
    std::string withNull = kCreationJSON;
    withNull.insert(1, R"("templateReference":null,)");
    EXPECT_EQ(DocumentWriteRequest::fromJSON(parse(R"({"creation":{"_0":)" + withNull + "}}")), request);
    EXPECT_FALSE(request.asCreation()->spec.templateReference);
}

TEST(DocumentWriteRequestJSON, NeedsExactlyOneCaseKeyAndIgnoresOthers) {
    const std::string extraction = R"({"_0":)" + encode(sampleSpec().toJSON()) + R"(,"rows":[]})";
    const std::string creation = R"({"_0":)" + kCreationJSON + "}";
    // The texts hold no key, both case keys, and one unknown key, which counts as zero cases.
    for (const std::string& text : {std::string("{}"), R"({"extraction":)" + extraction + R"(,"creation":)" + creation + "}",
                                    std::string(R"({"note":1})")}) {
        const DecodingError error = decodeFailure(text);
        // Workbook case objects report the same detail with dataCorrupted, so the kind differs
        // between the two contracts.
        EXPECT_EQ(error.kind, DecodingError::Case::typeMismatch) << text;
        EXPECT_EQ(error.detail, "Invalid number of keys found, expected one.") << text;
    }
    const auto request = DocumentWriteRequest::fromJSON(parse(R"({"extraction":)" + extraction + R"(,"note":1})"));
    ASSERT_TRUE(request.isExtraction());
    EXPECT_EQ(request.asExtraction()->spec, sampleSpec());
}

TEST(DocumentWriteRequestJSON, EnumerationsAndVersionsAsTheContractSays) {
    std::string spec = encode(sampleSpec().toJSON());
    // The search text includes its quotes, so it passes over names.txt and finds the five
    // characters of the format value. A copy is edited, leaving spec intact for the next
    // replacement.
    const std::string pdfSpec = std::string(spec).replace(spec.find(R"("txt")"), 5, R"("pdf")");
    EXPECT_THROW(ExtractionSpec::fromJSON(parse(pdfSpec)), DecodingError);
    // The quoted key, the colon and the digit make 17 characters. Decoding keeps version 2 as
    // given and does not reject it.
    const std::string v2 = std::string(spec).replace(spec.find(R"("schemaVersion":1)"), 17, R"("schemaVersion":2)");
    EXPECT_EQ(ExtractionSpec::fromJSON(parse(v2)).schemaVersion, 2);

    std::string creation = kCreationJSON;
    creation.replace(creation.find(R"("txt")"), 5, R"("pdf")");
    // The value pdf, refused above as an extraction format, is a valid creation kind.
    EXPECT_EQ(CreationSpec::fromJSON(parse(creation)).outputKind, CreationOutputKind::pdf);

    try {
        ExtractionSpec::fromJSON(parse(R"({"schemaVersion":1,"fields":[],"ordering":[],"outputName":"a.txt","format":"txt"})"));
        // Reached if decoding accepts a text without the target grant; without this line the test
        // would pass when nothing is thrown.
        ADD_FAILURE();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind, DecodingError::Case::keyNotFound);
    }
}

TEST(DocumentResultJSON, RoundTripsWithUnknownKeysIgnored) {
    const DocumentResult result{1, "OUT-1", true, std::string(64, 'a'), DocumentOpenability::reopenFailed};
    const std::string text = encode(result.toJSON());
    EXPECT_NE(text.find(R"("openability":"reopenFailed")"), std::string::npos);
    std::string extended = text;
    extended.insert(1, R"("extra":[1],)");
    EXPECT_EQ(DocumentResult::fromJSON(parse(extended)), result);
}

TEST(DocumentAdapterErrorV1, DescribesItselfAndCarriesStableCodes) {
    struct Row {
        DocumentAdapterErrorV1 error;
        const char* description;
        const char* code;
    };
    // encoderUnavailable and duplicateEncoder share one stable code, so the code can't tell them
    // apart but the description can. A carried format or kind shows in the description, in
    // parentheses, and not in the code.
    const Row rows[] = {
        {DocumentAdapterErrorV1::outputExtensionMismatch(ExtractionOutputFormat::txt), "outputExtensionMismatch(txt)",
         "output-extension-mismatch"},
        {DocumentAdapterErrorV1::unsupportedCreationKind(CreationOutputKind::otherTemplate),
         "unsupportedCreationKind(otherTemplate)", "unsupported-output-kind"},
        {DocumentAdapterErrorV1::encoderUnavailable(ExtractionOutputFormat::docx), "encoderUnavailable(docx)",
         "encoder-unavailable"},
        {DocumentAdapterErrorV1::duplicateEncoder(ExtractionOutputFormat::xlsx), "duplicateEncoder(xlsx)",
         "encoder-unavailable"},
        {DocumentAdapterErrorV1::invalidSchemaVersion(), "invalidSchemaVersion", "invalid-schema-version"},
        {DocumentAdapterErrorV1::invalidOutputName(), "invalidOutputName", "invalid-output-name"},
        {DocumentAdapterErrorV1::invalidTargetGrantID(), "invalidTargetGrantID", "invalid-target-grant-id"},
        {DocumentAdapterErrorV1::creationBatchRequiresCreationFeature(), "creationBatchRequiresCreationFeature",
         "creation-feature-required"},
        {DocumentAdapterErrorV1::unauthorizedTarget(), "unauthorizedTarget", "authorization-failed"},
        {DocumentAdapterErrorV1::digestMismatch(), "digestMismatch", "digest-mismatch"},
        {DocumentAdapterErrorV1::outputNotJournalOwned(), "outputNotJournalOwned", "output-not-journal-owned"},
        {DocumentAdapterErrorV1::reopenFailed(), "reopenFailed", "reopen-failed"},
    };
    for (const Row& row : rows) {
        EXPECT_STREQ(row.error.what(), row.description);
        EXPECT_EQ(row.error.stableCode(), row.code) << row.description;
    }
    EXPECT_EQ(DocumentAdapterErrorV1::encoderUnavailable(ExtractionOutputFormat::txt),
              DocumentAdapterErrorV1::encoderUnavailable(ExtractionOutputFormat::txt));
    // The carried format takes part in equality, so the same case with txt and docx differs.
    EXPECT_FALSE(DocumentAdapterErrorV1::encoderUnavailable(ExtractionOutputFormat::txt) ==
                 DocumentAdapterErrorV1::encoderUnavailable(ExtractionOutputFormat::docx));
}
