/*
 * Checks what writing a document and reopening it returns, throws and reports, and which bytes the
 * plain text encoder produces. The table-driven cases run the real adapter and text encoder over
 * in-memory ports, so the reopener's behaviour and the returnUnverified flag are what varies;
 * outcome, diagnostic events and trace events are compared for every case. Two further tests cover
 * a writer that cannot report for itself and an adapter called without any reporting. The encoder
 * tests pin row ends, the lookup of cells by field and the requests that are refused.
 */
#include "App/Documents/DocumentPipelineV1.h"

#include "App/Documents/DocumentOutputAdapterV1.h"
#include "App/Documents/TXTDocumentEncoderV1.h"
#include "DocumentPipelineFakes.h"
#include "Infrastructure/Documents/Contracts/DocumentAdapterErrorV1.h"
#include "OOXMLTestSupport.h"
#include "Packages/Support/SHA256.h"

#include <gtest/gtest.h>

using namespace LQBatchRename;
using namespace LQBatchRename::Testing;
using Infrastructure::CreationOutputKind;
using Infrastructure::DocumentAdapterErrorV1;
using Infrastructure::DocumentOpenability;
using Infrastructure::DocumentWriteRequest;
using Infrastructure::ExtractionOutputFormat;
using Infrastructure::WorkbookCell;
using Infrastructure::WorkbookCellValue;
using Infrastructure::WorkbookRow;

namespace {

using Strings = std::vector<std::string>;

// The events of a successful write, before the reopener is asked. Diagnostics give a started and a
// completed event per step, while the trace below has one entry per finished step.
const Strings kAdapterSucceeded{"extraction-authorization-started", "extraction-authorization-completed",
                                "extraction-encoding-started",      "extraction-encoding-completed",
                                "extraction-persist-started",       "extraction-persist-completed"};
const Strings kAdapterTrace{"document-validation/succeeded", "authorization/succeeded", "encoding/succeeded",
                            "persistence-commit/succeeded"};

// Takes head by value, so the shared constants above stay unchanged when a case appends its reopen
// events.
Strings plus(Strings head, const Strings& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

struct DocumentPipelineScenario {
    const char* name;
    std::function<void(FakeReopener&)> arrange;
    // Decides what an unsuccessful reopen turns into: true returns the result with its
    // openability, false throws.
    bool returnUnverified;
    std::string outcome; // openability raw value, or "throws:<what>"
    Strings diagnostics;
    Strings trace;
};

class WriteAndReopen : public ::testing::TestWithParam<DocumentPipelineScenario> {};

TEST_P(WriteAndReopen, SetsOpenabilityOrThrows) {
    const DocumentPipelineScenario& s = GetParam();
    auto ports = std::make_shared<FakeOutputPorts>();
    auto reopener = std::make_shared<FakeReopener>();
    s.arrange(*reopener);
    // The same ports object is handed over as authorizer and as persister, so ports->persisted
    // shows exactly what the adapter sent to be stored.
    const DocumentWriteAndReopenPipelineV1 pipeline(
        std::make_shared<DocumentOutputAdapterV1>(
            std::vector<std::shared_ptr<const DocumentPayloadEncodingV1>>{std::make_shared<PlainTextDocumentEncoderV1>()},
            ports, ports),
        reopener);
    RecordedDiagnostics diagnostics;
    RecordedTrace trace;
    std::string outcome;
    try {
        const auto result = pipeline.writeAndValidate(extractionRequest(ExtractionOutputFormat::txt, {"name"}, {{"a"}}),
                                                      &diagnostics.context, &trace.trace, s.returnUnverified);
        outcome = std::string(BatchRenameCore::rawValue(result.openability));
        // The ports are fresh, so the single persist of this run is number 1. These checks run
        // only when the call returns; after a throw the outcome string alone tells the cases
        // apart.
        EXPECT_EQ(result.outputIdentity, "output-1");
        EXPECT_TRUE(result.isJournalOwned);
        EXPECT_EQ(result.contentDigest, ports->persisted.at(0).encodedDocument.contentDigest);
    } catch (const std::exception& error) {
        // Folding the exception into the same string lets one comparison cover both endings, and
        // an unexpected throw shows its text in the failure message.
        outcome = std::string("throws:") + error.what();
    }
    EXPECT_EQ(outcome, s.outcome);
    EXPECT_EQ(diagnostics.summary(), s.diagnostics);
    EXPECT_EQ(trace.summary(), s.trace);
}

// The lambda captures by value because it runs later, inside the test body, when the argument of
// this call is long gone.
auto answer(DocumentOpenability o) {
    return [o](FakeReopener& r) { r.answer = o; };
}
auto fail(std::exception_ptr e) {
    return [e](FakeReopener& r) { r.failure = e; };
}
// Shared by both throwing cases, so that they differ in the returnUnverified flag and not in the
// error.
const auto kDigest = std::make_exception_ptr(DocumentAdapterErrorV1::digestMismatch());

// Only reopenValidated counts as success; notChecked is reported as a failure just like
// reopenFailed. A bad answer gives the general code reopen-failed, while a thrown digest mismatch
// keeps its own: digest-mismatch in the diagnostics, reopen-digest-mismatch in the trace. The flag
// changes the ending but not the reports. With true, notChecked is returned as it is and a
// throwing reopener becomes reopenFailed; with false, notChecked becomes the error reopenFailed
// and the digest error itself comes out.
INSTANTIATE_TEST_SUITE_P(
    Table, WriteAndReopen,
    ::testing::Values(
        DocumentPipelineScenario{"Validated", answer(DocumentOpenability::reopenValidated), false, "reopenValidated",
                 plus(kAdapterSucceeded, {"extraction-reopen-started", "extraction-reopen-completed"}),
                 plus(kAdapterTrace, {"reopen-validation/succeeded"})},
        DocumentPipelineScenario{"NotCheckedReturned", answer(DocumentOpenability::notChecked), true, "notChecked",
                 plus(kAdapterSucceeded, {"extraction-reopen-started", "extraction-reopen-failed:reopen-failed"}),
                 plus(kAdapterTrace, {"reopen-validation/failed/reopen-validation-failed"})},
        DocumentPipelineScenario{"NotCheckedThrown", answer(DocumentOpenability::notChecked), false, "throws:reopenFailed",
                 plus(kAdapterSucceeded, {"extraction-reopen-started", "extraction-reopen-failed:reopen-failed"}),
                 plus(kAdapterTrace, {"reopen-validation/failed/reopen-validation-failed"})},
        DocumentPipelineScenario{"ReopenFailedReturned", answer(DocumentOpenability::reopenFailed), true, "reopenFailed",
                 plus(kAdapterSucceeded, {"extraction-reopen-started", "extraction-reopen-failed:reopen-failed"}),
                 plus(kAdapterTrace, {"reopen-validation/failed/reopen-validation-failed"})},
        DocumentPipelineScenario{"ReopenerThrowsUnverified", fail(kDigest), true, "reopenFailed",
                 plus(kAdapterSucceeded, {"extraction-reopen-started", "extraction-reopen-failed:digest-mismatch"}),
                 plus(kAdapterTrace, {"reopen-validation/failed/reopen-digest-mismatch"})},
        DocumentPipelineScenario{"ReopenerThrowsStrict", fail(kDigest), false, "throws:digestMismatch",
                 plus(kAdapterSucceeded, {"extraction-reopen-started", "extraction-reopen-failed:digest-mismatch"}),
                 plus(kAdapterTrace, {"reopen-validation/failed/reopen-digest-mismatch"})}),
    [](const auto& info) { return std::string(info.param.name); });

// FakePlainWriter has no way to take a context or a trace, so the pipeline has to derive the event
// from the error thrown or the result returned.
TEST(WriteAndReopenPipeline, WriterWithoutDiagnosticsIsReportedOnItsBehalf) {
    auto writer = std::make_shared<FakePlainWriter>();
    auto reopener = std::make_shared<FakeReopener>();
    const DocumentWriteAndReopenPipelineV1 pipeline(writer, reopener);
    const auto request = extractionRequest(ExtractionOutputFormat::txt, {"name"}, {{"a"}});

    RecordedDiagnostics diagnostics;
    // A runtime_error offers nothing but its text to classify by; this one is expected to be
    // reported as disk-full.
    writer->failure = std::make_exception_ptr(std::runtime_error("disk quota"));
    // The last argument is true and the error still comes out: returning unverified results
    // applies to reopening, not to a failed write. The null trace shows that either channel may be
    // left out.
    EXPECT_THROW(pipeline.writeAndValidate(request, &diagnostics.context, nullptr, true), std::runtime_error);
    EXPECT_EQ(diagnostics.summary(), Strings{"extraction-writer-failed:disk-full"});

    // A second recorder keeps the writer failure above out of the next summary.
    RecordedDiagnostics notOwned;
    RecordedTrace trace;
    writer->failure = nullptr;
    // The write now returns normally, but a result that is not journal-owned is treated as a
    // failed persist and ends in an exception.
    writer->result.isJournalOwned = false;
    EXPECT_THROW(pipeline.writeAndValidate(request, &notOwned.context, &trace.trace, true), DocumentAdapterErrorV1);
    EXPECT_EQ(notOwned.summary(), Strings{"extraction-persist-failed:output-not-journal-owned"});
    EXPECT_EQ(trace.summary(), Strings{"persistence-commit/failed/persisted-journal-mismatch"});
    // Covers both halves of the test: neither a failed write nor a disowned result may reach the
    // reopener.
    EXPECT_TRUE(reopener->seen.empty());
}

TEST(WriteAndReopenPipeline, PlainWriteReportsNothing) {
    auto ports = std::make_shared<FakeOutputPorts>();
    DocumentOutputAdapterV1 adapter({std::make_shared<PlainTextDocumentEncoderV1>()}, ports, ports);
    // Makes the write fail at its last step, after authorization and encoding, so there would be
    // something to report. The error must still reach the caller with its type intact.
    ports->persistFailure = std::make_exception_ptr(std::runtime_error("boom"));
    RecordedTrace trace; // not handed over: nothing may reach it
    EXPECT_THROW(adapter.write(extractionRequest(ExtractionOutputFormat::txt, {"name"}, {{"a"}})), std::runtime_error);
    EXPECT_TRUE(trace.summary().empty());
}

// ---------------------------------------------------------------------------------------------
// The .txt format

std::string encodedText(const DocumentWriteRequest& request) {
    return text(PlainTextDocumentEncoderV1().encode(request).bytes);
}

// Pins the layout: values are joined by two spaces, every row ends in CRLF, the last one included,
// and field names are not written as a heading.
TEST(PlainTextEncoder, WritesRowsAsLinesOfDoubleSpacedValues) {
    struct Case {
        const char* name;
        DocumentWriteRequest request;
        std::string expected;
    };
    // Three rows without fields still give three bare line ends, and an empty value gives an empty
    // line. Values are neither quoted nor escaped, so a newline inside one splits it over two
    // lines of the file.
    const Case cases[] = {
        {"NoRows", extractionRequest(ExtractionOutputFormat::txt, {"name"}, {}), ""},
        {"OneRow", extractionRequest(ExtractionOutputFormat::txt, {"name", "path"}, {{"a.txt", "/x"}}), "a.txt  /x\r\n"},
        {"NoFields", extractionRequest(ExtractionOutputFormat::txt, {}, {{}, {}, {}}), "\r\n\r\n\r\n"},
        {"RawValues", extractionRequest(ExtractionOutputFormat::txt, {"name"}, {{"tab\there\nline 名"}, {""}}),
         "tab\there\nline 名\r\n\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(encodedText(c.request), c.expected) << c.name;

    // Index 1 is the OneRow case, so reordering the table breaks the checks below. Its size is 5
    // for "a.txt", 2 for the spaces, 2 for "/x" and 2 for CRLF, 11 bytes in all.
    const auto encoded = PlainTextDocumentEncoderV1().encode(cases[1].request);
    EXPECT_EQ(encoded.bytes.size(), 11u);
    EXPECT_EQ(encoded.contentDigest, BatchRenameCore::sha256Hex("a.txt  /x\r\n"));
    EXPECT_EQ(encoded.format, ExtractionOutputFormat::txt);
}

TEST(PlainTextEncoder, FindsCellsByFieldAndRendersEveryValueKind) {
    // Output follows the order of the fields listed here, not the order or column numbers of the
    // cells. The row has no cell for "middle", which becomes an empty value.
    Infrastructure::ExtractionSpec spec{1, {"name", "middle", "path", "flag", "n", "blank"}, {"i"}, "a.txt",
                                        ExtractionOutputFormat::txt, "g"};
    const WorkbookRow row{"Sheet1", 2,
                          {WorkbookCell{{"Sheet1", 2, 9}, "path", WorkbookCellValue::text("/p")},
                           WorkbookCell{{"Sheet1", 2, 1}, "name", WorkbookCellValue::text("n1")},
                           WorkbookCell{{"Sheet1", 2, 2}, "name", WorkbookCellValue::text("second")},
                           WorkbookCell{{"Sheet1", 2, 4}, "flag", WorkbookCellValue::boolean(true)},
                           WorkbookCell{{"Sheet1", 2, 5}, "n", WorkbookCellValue::number("1.5")},
                           WorkbookCell{{"Sheet1", 2, 6}, "blank", WorkbookCellValue::blank()}}};
    // Traced by field: name takes the first of its two cells, "n1"; middle is empty, so four
    // spaces stand before "/p", although that cell comes first in the row and has column 9; the
    // boolean becomes "true", the number keeps its text "1.5", and the blank leaves only the
    // separator before CRLF.
    EXPECT_EQ(encodedText(DocumentWriteRequest::extraction(spec, {row})), "n1    /p  true  1.5  \r\n");
}

TEST(PlainTextEncoder, RefusesOtherFormatsAndKinds) {
    const PlainTextDocumentEncoderV1 encoder;
    try {
        encoder.encode(extractionRequest(ExtractionOutputFormat::docx, {"name"}, {}));
        FAIL();
    } catch (const DocumentAdapterErrorV1& error) {
        // Comparing the whole error, not just its type, checks that it carries the requested
        // format.
        EXPECT_EQ(error, DocumentAdapterErrorV1::encoderUnavailable(ExtractionOutputFormat::docx));
    }
    const auto pdf = DocumentWriteRequest::creation({1, CreationOutputKind::pdf, std::nullopt, 1, "a.pdf", "g"});
    EXPECT_THROW(encoder.encode(pdf), DocumentAdapterErrorV1);
    // A creation request is accepted when its kind is txt. It has no rows to write, so the result
    // is an empty document and not an error.
    const auto txt = DocumentWriteRequest::creation({1, CreationOutputKind::txt, std::nullopt, 1, "a.txt", "g"});
    EXPECT_TRUE(encoder.encode(txt).bytes.empty());
}

} // namespace
