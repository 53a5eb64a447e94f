/*
 * Runs document writes through the output adapter with fake ports and encoders and compares three
 * accounts of each one: the thrown error, the diagnostics and the trace. A write is validated,
 * matched with an encoder, authorized, encoded and persisted, and the persisted result is then
 * checked for digest and journal ownership; the first failure ends it. Call counts on the fakes
 * show how far it went. The later tests cover the persisted request, the final trace event,
 * duplicate encoders, the mapping of errors to stable codes, and the encoder that wraps an
 * injected callback.
 */
#include "App/Documents/DocumentOutputAdapterV1.h"

#include "App/Documents/DocumentPipelineDiagnosticsV1.h"
#include "App/Documents/DocumentPipelineInjectedOfficeEncoderV1.h"
#include "App/Documents/TXTDocumentEncoderV1.h"
#include "DocumentPipelineFakes.h"
#include "Infrastructure/Documents/Contracts/DocumentAdapterErrorV1.h"
#include "OOXMLTestSupport.h"

#include <gtest/gtest.h>

#include <system_error>

using namespace LQBatchRename;
using namespace LQBatchRename::Testing;
using Infrastructure::CreationOutputKind;
using Infrastructure::CreationSpec;
using Infrastructure::DocumentAdapterErrorV1;
using Infrastructure::DocumentWriteRequest;
using Infrastructure::ExtractionOutputFormat;

namespace {

using Strings = std::vector<std::string>;

// The helper that builds the request is given no grant, so the spec is copied out, changed, and
// wrapped in a new request with the same rows. An empty grant or name is passed on as it is, which
// the validation rows rely on.
DocumentWriteRequest txtRequest(std::string name = "names.txt", std::string grant = "grant") {
    DocumentWriteRequest request = extractionRequest(ExtractionOutputFormat::txt, {"name", "path"}, {{"a.txt", "/x"}},
                                                     "Sheet1", std::move(name));
    auto spec = request.asExtraction()->spec;
    spec.targetGrantID = std::move(grant);
    return DocumentWriteRequest::extraction(spec, request.asExtraction()->rows);
}

// One document is the default because the adapter turns away larger counts, as the CreationBatch
// row shows with 2.
DocumentWriteRequest creation(CreationOutputKind kind, std::int64_t count = 1, std::string name = "a.txt") {
    return DocumentWriteRequest::creation(CreationSpec{1, kind, std::nullopt, count, std::move(name), "grant"});
}

// What a call threw: the error's what(), or "none".
std::string thrownBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        // Only types derived from std::exception are turned into text. Anything else leaves the
        // helper and makes gtest fail the test.
        return error.what();
    }
    return "none";
}

// Keeps shared pointers to the fakes, so a test can configure them before the adapter exists and
// read their counters after the write.
struct AdapterSetup {
    std::shared_ptr<FakeEncoder> txt = std::make_shared<FakeEncoder>(ExtractionOutputFormat::txt);
    std::shared_ptr<FakeOutputPorts> ports = std::make_shared<FakeOutputPorts>();
    bool withTxtEncoder = true;

    DocumentOutputAdapterV1 adapter() const {
        // An xlsx encoder is registered in every setup. Without the txt one the registry is
        // therefore not empty, and the failure is about the missing format rather than about
        // having no encoders.
        std::vector<std::shared_ptr<const DocumentPayloadEncodingV1>> encoders{
            std::make_shared<FakeEncoder>(ExtractionOutputFormat::xlsx)};
        if (withTxtEncoder) encoders.push_back(txt);
        // One fake serves as both authorizer and persistence, so a single object records both
        // steps.
        return DocumentOutputAdapterV1(encoders, ports, ports);
    }
};

// Each stage reports a start and then either a completion or a failure with its code. Validation
// adds nothing here when it succeeds; it appears in the trace only.
const Strings kAllStagesSucceed{"extraction-authorization-started", "extraction-authorization-completed",
                                "extraction-encoding-started",      "extraction-encoding-completed",
                                "extraction-persist-started",       "extraction-persist-completed"};

// Request and setup are stored as functions, so each test builds its own request and alters its
// own fakes, and rows cannot affect one another.
struct Scenario {
    const char* name;
    std::function<DocumentWriteRequest()> request;
    std::function<void(AdapterSetup&)> arrange;
    std::string thrown;
    Strings diagnostics;
    Strings trace;
    // These count attempts, not successes: a stage that throws is included, so AuthorizerThrows
    // expects 1, 0, 0.
    int authorizations; // how far the write got
    int encodings;
    std::size_t persists;
};

class AdapterWrite : public ::testing::TestWithParam<Scenario> {};

TEST_P(AdapterWrite, ReportsEachStageOnceAndThrowsWhatItSays) {
    const Scenario& s = GetParam();
    AdapterSetup setup;
    // Must come before adapter() is called, because withTxtEncoder is read only while the encoder
    // list is being built.
    s.arrange(setup);
    const DocumentOutputAdapterV1 adapter = setup.adapter();
    RecordedDiagnostics diagnostics;
    RecordedTrace trace;
    auto writer = adapter; // the adapter is immutable; a copy writes the same way
    EXPECT_EQ(thrownBy([&] { writer.write(s.request(), &diagnostics.context, &trace.trace); }), s.thrown);
    EXPECT_EQ(diagnostics.summary(), s.diagnostics);
    EXPECT_EQ(trace.summary(), s.trace);
    // The counters live in the shared fakes, so calls made through the copied writer show up here
    // too.
    EXPECT_EQ(setup.ports->authorizations, s.authorizations);
    EXPECT_EQ(setup.txt->calls, s.encodings);
    EXPECT_EQ(setup.ports->persisted.size(), s.persists);
}

auto nothing = [](AdapterSetup&) {};
// The returned lambda captures by value because it runs later, inside the test, when the arguments
// of this call are gone.
auto request = [](std::string name = "names.txt", std::string grant = "grant") {
    return [=] { return txtRequest(name, grant); };
};
// Shared by the five rows with a bad file name: the diagnostics do not tell which naming rule was
// broken.
const Strings kValidationFailed{"extraction-adapter-validation-failed:invalid-output-name"};

// The rows follow the order of the stages, and some hold two faults to fix which check wins. With
// grant and name both empty, the grant is reported; a batch of two PDFs with an empty name is
// refused for being a batch. A missing encoder counts as an encoding failure but is found before
// authorization, hence 0, 0, 0. In the last two rows persistence has returned normally and the
// adapter rejects its answer, so one persist call is expected although the write throws.
INSTANTIATE_TEST_SUITE_P(
    Table, AdapterWrite,
    ::testing::Values(
        Scenario{"Succeeds", request(), nothing, "none", kAllStagesSucceed,
                 {"document-validation/succeeded", "authorization/succeeded", "encoding/succeeded",
                  "persistence-commit/succeeded"},
                 1, 1, 1},
        Scenario{"SchemaVersion",
                 [] {
                     auto r = txtRequest();
                     auto spec = r.asExtraction()->spec;
                     // The version is the fault under test. The rows can stay empty, since the
                     // request is refused during validation with no fake called.
                     spec.schemaVersion = 2;
                     return DocumentWriteRequest::extraction(spec, {});
                 },
                 nothing, "invalidSchemaVersion", {"extraction-adapter-validation-failed:invalid-schema-version"},
                 {"document-validation/failed/invalid-request"}, 0, 0, 0},
        Scenario{"EmptyGrantBeforeEmptyName", request("", ""), nothing, "invalidTargetGrantID",
                 {"extraction-adapter-validation-failed:invalid-target-grant-id"},
                 {"document-validation/failed/invalid-target-grant"}, 0, 0, 0},
        Scenario{"LeadingBlank", request(" names.txt"), nothing, "invalidOutputName", kValidationFailed,
                 {"document-validation/failed/invalid-output-name"}, 0, 0, 0},
        Scenario{"Backslash", request("a\\b.txt"), nothing, "invalidOutputName", kValidationFailed,
                 {"document-validation/failed/invalid-output-name"}, 0, 0, 0},
        Scenario{"LineBreakInside", request("a\nb.txt"), nothing, "invalidOutputName", kValidationFailed,
                 {"document-validation/failed/invalid-output-name"}, 0, 0, 0},
        Scenario{"LeadingDot", request(".txt"), nothing, "invalidOutputName", kValidationFailed,
                 {"document-validation/failed/invalid-output-name"}, 0, 0, 0},
        Scenario{"TrailingDot", request("report."), nothing, "invalidOutputName", kValidationFailed,
                 {"document-validation/failed/invalid-output-name"}, 0, 0, 0},
        Scenario{"CreationBatch", [] { return creation(CreationOutputKind::pdf, 2, ""); }, nothing,
                 "creationBatchRequiresCreationFeature", {"extraction-adapter-validation-failed:creation-feature-required"},
                 {"document-validation/failed/invalid-request"}, 0, 0, 0},
        Scenario{"CreationKind", [] { return creation(CreationOutputKind::pptx); }, nothing, "unsupportedCreationKind(pptx)",
                 {"extraction-adapter-validation-failed:unsupported-output-kind"},
                 {"document-validation/failed/encoder-unavailable"}, 0, 0, 0},
        Scenario{"NoEncoderNoAuthorization", request(), [](AdapterSetup& s) { s.withTxtEncoder = false; },
                 "encoderUnavailable(txt)", {"extraction-encoding-failed:encoder-unavailable"},
                 {"document-validation/succeeded", "encoding/failed/encoder-unavailable"}, 0, 0, 0},
        Scenario{"AuthorizerThrows", request(),
                 [](AdapterSetup& s) {
                     // what() joins the given prefix and the system's text for the error number,
                     // giving "open: Permission denied". The diagnostics keep the specific
                     // permission-denied code, while the trace uses unauthorized-target for each
                     // of the three authorization failures.
                     s.ports->authorizationFailure = std::make_exception_ptr(
                         std::system_error(EACCES, std::generic_category(), "open"));
                 },
                 "open: Permission denied",
                 {"extraction-authorization-started", "extraction-authorization-failed:permission-denied"},
                 {"document-validation/succeeded", "authorization/failed/unauthorized-target"}, 1, 0, 0},
        Scenario{"AuthorizationForAnotherGrant", request(),
                 [](AdapterSetup& s) { s.ports->authorizationOverride = DocumentOutputAuthorizationV1{"other", "entry"}; },
                 "unauthorizedTarget", {"extraction-authorization-started", "extraction-authorization-failed:authorization-failed"},
                 {"document-validation/succeeded", "authorization/failed/unauthorized-target"}, 1, 0, 0},
        Scenario{"AuthorizationWithoutEntry", request(),
                 [](AdapterSetup& s) { s.ports->authorizationOverride = DocumentOutputAuthorizationV1{"grant", ""}; },
                 "unauthorizedTarget", {"extraction-authorization-started", "extraction-authorization-failed:authorization-failed"},
                 {"document-validation/succeeded", "authorization/failed/unauthorized-target"}, 1, 0, 0},
        Scenario{"EncoderThrows", request(),
                 [](AdapterSetup& s) { s.txt->failure = std::make_exception_ptr(std::runtime_error("boom")); }, "boom",
                 {"extraction-authorization-started", "extraction-authorization-completed", "extraction-encoding-started",
                  "extraction-encoding-failed:unclassified-failure"},
                 {"document-validation/succeeded", "authorization/succeeded", "encoding/failed/encoding-failed"}, 1, 1, 0},
        Scenario{"EncoderAnswersAnotherFormat", request(),
                 [](AdapterSetup& s) { s.txt->answerFormat = ExtractionOutputFormat::docx; }, "encoderUnavailable(txt)",
                 {"extraction-authorization-started", "extraction-authorization-completed", "extraction-encoding-started",
                  "extraction-encoding-failed:encoder-unavailable"},
                 {"document-validation/succeeded", "authorization/succeeded", "encoding/failed/encoder-unavailable"}, 1, 1, 0},
        Scenario{"PersistenceConflict", request(),
                 [](AdapterSetup& s) {
                     // The error number decides the class: EEXIST becomes output-conflict in the
                     // diagnostics and write-conflict in the trace. The fake records the request
                     // even though it throws, so the persist count is still 1.
                     s.ports->persistFailure =
                         std::make_exception_ptr(std::system_error(EEXIST, std::system_category(), "renameat2"));
                 },
                 "renameat2: File exists",
                 {"extraction-authorization-started", "extraction-authorization-completed", "extraction-encoding-started",
                  "extraction-encoding-completed", "extraction-persist-started", "extraction-persist-failed:output-conflict"},
                 {"document-validation/succeeded", "authorization/succeeded", "encoding/succeeded",
                  "persistence-commit/failed/write-conflict"},
                 1, 1, 1},
        Scenario{"PersistedDigestDiffers", request(), [](AdapterSetup& s) { s.ports->reportedDigest = std::string(64, 'f'); },
                 "digestMismatch",
                 {"extraction-authorization-started", "extraction-authorization-completed", "extraction-encoding-started",
                  "extraction-encoding-completed", "extraction-persist-started", "extraction-persist-failed:digest-mismatch"},
                 {"document-validation/succeeded", "authorization/succeeded", "encoding/succeeded",
                  "persistence-commit/failed/persisted-digest-mismatch"},
                 1, 1, 1},
        Scenario{"NotJournalOwned", request(), [](AdapterSetup& s) { s.ports->journalOwned = false; }, "outputNotJournalOwned",
                 {"extraction-authorization-started", "extraction-authorization-completed", "extraction-encoding-started",
                  "extraction-encoding-completed", "extraction-persist-started",
                  "extraction-persist-failed:output-not-journal-owned"},
                 {"document-validation/succeeded", "authorization/succeeded", "encoding/succeeded",
                  "persistence-commit/failed/persisted-journal-mismatch"},
                 1, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DocumentOutputAdapter, SuccessfulWriteHandsPersistenceANoOverwriteRequestAndReturnsItsIdentity) {
    AdapterSetup setup;
    DocumentOutputAdapterV1 adapter = setup.adapter();
    // Written without diagnostics or trace, as both arguments are optional. The upper-case
    // extension is accepted for a txt request and must reach persistence unchanged.
    const auto result = adapter.write(txtRequest("Report.TXT"));
    ASSERT_EQ(setup.ports->persisted.size(), 1u);
    const DocumentPersistRequestV1& persisted = setup.ports->persisted[0];
    EXPECT_TRUE(persisted.noOverwrite);
    EXPECT_EQ(persisted.outputName, "Report.TXT");
    // What the authorizer returned is passed on whole, so persistence works with the entry that
    // was granted.
    EXPECT_EQ(persisted.authorization, (DocumentOutputAuthorizationV1{"grant", "entry-1"}));
    // The expected digest is taken from the persisted request, so this checks that the result
    // describes the very bytes that were handed over. Openability is reported as notChecked, not
    // as a success.
    EXPECT_EQ(result, (Infrastructure::DocumentResult{1, "output-1", true, persisted.encodedDocument.contentDigest,
                                                      Infrastructure::DocumentOpenability::notChecked}));
}

TEST(DocumentOutputAdapter, DigestMismatchLeavesTheTracePersisted) {
    AdapterSetup setup;
    setup.ports->reportedDigest = std::string(64, 'f');
    DocumentOutputAdapterV1 adapter = setup.adapter();
    RecordedTrace trace;
    EXPECT_THROW(adapter.write(txtRequest(), nullptr, &trace.trace), DocumentAdapterErrorV1);
    // The caller finishes the trace with a general failure, but the mismatch noted earlier is more
    // exact and must remain as the failure code. Since the output was already persisted when the
    // digests were compared, the final event has to say so, with persistedButUnverified as its
    // outcome.
    trace.trace.finish(ExtractionOperationFailureCodeV1::writeFailed);
    const auto& terminal = trace.events->back();
    EXPECT_TRUE(terminal.persisted);
    EXPECT_EQ(terminal.outcome, ExtractionOperationOutcomeV1::persistedButUnverified);
    EXPECT_EQ(terminal.failureCode, ExtractionOperationFailureCodeV1::persistedDigestMismatch);
}

TEST(DocumentOutputAdapter, DuplicateEncoderRefusesConstruction) {
    auto ports = std::make_shared<FakeOutputPorts>();
    // Two different classes claim the same format. Uniqueness goes by format, and it is enforced
    // in the constructor, before a write could pick either one.
    const std::vector<std::shared_ptr<const DocumentPayloadEncodingV1>> encoders{
        std::make_shared<PlainTextDocumentEncoderV1>(), std::make_shared<FakeEncoder>(ExtractionOutputFormat::txt)};
    try {
        DocumentOutputAdapterV1 adapter(encoders, ports, ports);
        // Reached only if the constructor accepted the list. A plain try block is used because the
        // caught error is inspected below.
        FAIL();
    } catch (const DocumentAdapterErrorV1& error) {
        EXPECT_EQ(error, DocumentAdapterErrorV1::duplicateEncoder(ExtractionOutputFormat::txt));
        // A duplicate has no stable code of its own and shares the one for a missing encoder.
        EXPECT_EQ(DocumentDiagnosticErrorSupportV1::stableErrorCode(error), "encoder-unavailable");
    }
}

TEST(DocumentOutputAdapter, CreationOfOneTxtWritesAnEmptyFile) {
    auto ports = std::make_shared<FakeOutputPorts>();
    // Uses the real text encoder, since the point is which bytes it produces for a document
    // without content.
    DocumentOutputAdapterV1 adapter({std::make_shared<PlainTextDocumentEncoderV1>()}, ports, ports);
    const auto result = adapter.write(creation(CreationOutputKind::txt));
    EXPECT_TRUE(ports->persisted.at(0).encodedDocument.bytes.empty());
    // With no bytes to hash the digest is a constant and can be spelled out. A byte order mark or
    // a final line break added by the encoder would change it.
    EXPECT_EQ(result.contentDigest, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(DocumentPipelineDiagnostics, ForeignErrorsByKeywordInOrder) {
    struct Case {
        const char* text;
        const char* code;
    };
    // Several texts hold more than one keyword, which makes the order of the checks visible:
    // permission wins over lack of space, and "open" wins over "grant". The upper-case "OPEN"
    // shows that case is ignored. Moving a check can therefore change the code of an existing
    // message.
    const Case cases[] = {
        {"No space left; permission denied", "permission-denied"},
        {"quota exceeded", "disk-full"},
        {"Could not OPEN for grant", "reopen-failed"},
        {"grant expired", "authorization-failed"},
        {"bad format", "encoder-failed"},
        {"digest", "digest-mismatch"},
        {"nothing known", "unclassified-failure"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DocumentDiagnosticErrorSupportV1::stableErrorCode(std::runtime_error(c.text)), c.code) << c.text;
    }
    // The number comes from the std::system_error itself; an exception without an error code gives
    // an empty result rather than zero.
    EXPECT_EQ(DocumentDiagnosticErrorSupportV1::rawErrno(std::system_error(ENOSPC, std::generic_category())), ENOSPC);
    EXPECT_FALSE(DocumentDiagnosticErrorSupportV1::rawErrno(std::runtime_error("x")));
}

TEST(InjectedOfficeEncoder, AcceptsOfficeFormatsAndChecksTheAnswer) {
    // The refusal comes from the constructor, so such an encoder never gets as far as being
    // registered.
    EXPECT_THROW(InjectedOfficeDocumentEncoderV1(ExtractionOutputFormat::txt, {}), DocumentAdapterErrorV1);
    // The callback deliberately answers in a format other than the declared one, which the encoder
    // has to notice after the call.
    const InjectedOfficeDocumentEncoderV1 encoder(ExtractionOutputFormat::docx, [](const DocumentWriteRequest&) {
        return EncodedDocumentV1::make(ExtractionOutputFormat::xlsx, {});
    });
    // The error names the declared format, docx, not the xlsx that came back.
    EXPECT_EQ(thrownBy([&] { encoder.encode(txtRequest()); }), "encoderUnavailable(docx)");
    const InjectedOfficeDocumentEncoderV1 good(ExtractionOutputFormat::xlsx, [](const DocumentWriteRequest&) {
        return EncodedDocumentV1::make(ExtractionOutputFormat::xlsx, {1, 2});
    });
    // The request asks for txt, yet the xlsx encoder succeeds: it compares the callback's answer
    // with its own format and not with the request. Matching encoder to request is left to the
    // adapter. The bytes come through unaltered.
    EXPECT_EQ(good.encode(txtRequest()).bytes, (std::vector<std::uint8_t>{1, 2}));
}

} // namespace
