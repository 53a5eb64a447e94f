#include "Infrastructure/Entrypoints/EntrypointTransportV1.h"

#include "EntrypointTransportTestSupport.h"
#include "Packages/Support/CanonicalJSON.h"

#include <gtest/gtest.h>

#include <string>

using namespace LQBatchRename;
using namespace LQBatchRename::EntrypointTransportTesting;
using BatchRenameCore::DigestV1;
using BatchRenameCore::OperationEntrypointV1;
using BatchRenameCore::OperationModeV1;
using BatchRenameCore::OperationRequestV1;
using BatchRenameCore::StableOutcomeIDV1;

namespace {

const std::string kDigestA(64, 'a');

// The request of singleInstanceRequest() as its own encoding writes it.
std::string requestText(const std::string& entrypoint = "single_instance", const std::string& mode = "preview",
                        const std::string& extra = "") {
    return R"({)" + extra + R"("entrypoint":")" + entrypoint + R"(","mode":")" + mode +
           R"(","operation":"rename","payload_digest":")" + kDigestA + R"(","request_id":")" + kRequestIDText +
           R"(","schema_version":1,"selection_grant_ids":["grant-1"]})";
}

std::string envelopeText(const std::string& members) { return "{" + members + "}"; }

std::string validEnvelopeMembers(const std::string& transport = "single-instance",
                                 const std::string& request = requestText()) {
    return R"("schema_version":1,"transport":")" + transport + R"(","request":)" + request;
}

std::string acknowledgementText(const std::string& outcome = "OUT-024", const std::string& disposition = "forwarded",
                                const std::string& extra = "") {
    return "{" + extra + R"("disposition":")" + disposition + R"(","outcome_id":")" + outcome +
           R"(","request_digest":")" + kDigestA + R"(","request_id":")" + kRequestIDText + R"(","schema_version":1})";
}

} // namespace

// MARK: - Raw values

TEST(EntrypointTransportRawValues, TransportAndDispositionTextsRoundTrip) {
    const std::pair<EntrypointTransportKindV1, const char*> transports[] = {
        {EntrypointTransportKindV1::finderService, "finder-service"},
        {EntrypointTransportKindV1::singleInstance, "single-instance"}};
    for (const auto& [kind, text] : transports) {
        EXPECT_EQ(BatchRenameCore::rawValue(kind), text);
        EXPECT_EQ(BatchRenameCore::fromRawValue<EntrypointTransportKindV1>(text), kind);
    }
    const std::pair<EntrypointTransportDispositionV1, const char*> dispositions[] = {
        {EntrypointTransportDispositionV1::forwarded, "forwarded"},
        {EntrypointTransportDispositionV1::attached, "attached"},
        {EntrypointTransportDispositionV1::replayed, "replayed"},
        {EntrypointTransportDispositionV1::rejected, "rejected"}};
    for (const auto& [disposition, text] : dispositions) {
        EXPECT_EQ(BatchRenameCore::rawValue(disposition), text);
        EXPECT_EQ(BatchRenameCore::fromRawValue<EntrypointTransportDispositionV1>(text), disposition);
    }
    // The request's snake_case vocabulary is not a transport text.
    EXPECT_FALSE(BatchRenameCore::fromRawValue<EntrypointTransportKindV1>("finder_service"));
    EXPECT_FALSE(BatchRenameCore::fromRawValue<EntrypointTransportKindV1>("single_instance"));
}

TEST(EntrypointTransportError, WhatNamesTheCase) {
    using Case = EntrypointTransportErrorV1::Case;
    const std::pair<Case, const char*> rows[] = {
        {Case::unknownFields, "unknownFields"},
        {Case::requestDigestIntegrityConflict, "requestDigestIntegrityConflict"},
        {Case::payloadTooLarge, "payloadTooLarge"},
        {Case::protocolIncompatible, "protocolIncompatible"},
        {Case::entrypointMismatch, "entrypointMismatch"},
        {Case::executeModeForbidden, "executeModeForbidden"},
        {Case::businessOutcomeUsedAsAcknowledgement, "businessOutcomeUsedAsAcknowledgement"},
        {Case::outcomeEntrypointMismatch, "outcomeEntrypointMismatch"},
        {Case::rejectedSender, "rejectedSender"},
        {Case::targetAbsent, "targetAbsent"},
        {Case::forwardTimeout, "forwardTimeout"},
        {Case::invalidFinderSelection, "invalidFinderSelection"}};
    for (const auto& [kind, name] : rows) EXPECT_STREQ(EntrypointTransportErrorV1(kind).what(), name);

    const auto id = uuidOf(kRequestIDText);
    EXPECT_EQ(EntrypointTransportErrorV1::requestDigestIntegrityConflict(id),
              EntrypointTransportErrorV1::requestDigestIntegrityConflict(id));
    EXPECT_NE(EntrypointTransportErrorV1::requestDigestIntegrityConflict(id),
              EntrypointTransportErrorV1::requestDigestIntegrityConflict(uuidOf(kOtherRequestIDText)));
    EXPECT_NE(EntrypointTransportErrorV1::unknownFields({"a"}), EntrypointTransportErrorV1::unknownFields({"b"}));
}

// MARK: - Envelope construction

struct EnvelopeCase {
    const char* name;
    EntrypointTransportKindV1 transport;
    OperationEntrypointV1 entrypoint;
    OperationModeV1 mode;
    std::string expected;
};

class EnvelopeConstruction : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(EnvelopeConstruction, AdmitsOnlyPreviewRequestsOfItsTransport) {
    const EnvelopeCase& c = GetParam();
    EXPECT_EQ(transportFaultOf([&] {
                  EntrypointTransportEnvelopeV1(c.transport, transportRequest(c.entrypoint, c.mode));
              }),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EnvelopeConstruction,
    ::testing::Values(
        EnvelopeCase{"FinderServicePreview", EntrypointTransportKindV1::finderService,
                     OperationEntrypointV1::finderService, OperationModeV1::preview, "none"},
        EnvelopeCase{"SingleInstancePreview", EntrypointTransportKindV1::singleInstance,
                     OperationEntrypointV1::singleInstance, OperationModeV1::preview, "none"},
        EnvelopeCase{"ExecuteRefusedEvenWithMatchingEntrypoint", EntrypointTransportKindV1::singleInstance,
                     OperationEntrypointV1::singleInstance, OperationModeV1::execute, "transport executeModeForbidden"},
        EnvelopeCase{"ExecuteCheckedBeforeEntrypoint", EntrypointTransportKindV1::finderService,
                     OperationEntrypointV1::gui, OperationModeV1::execute, "transport executeModeForbidden"},
        EnvelopeCase{"CliInFinderService", EntrypointTransportKindV1::finderService, OperationEntrypointV1::cli,
                     OperationModeV1::preview, "transport entrypointMismatch"},
        EnvelopeCase{"FinderServiceInSingleInstance", EntrypointTransportKindV1::singleInstance,
                     OperationEntrypointV1::finderService, OperationModeV1::preview, "transport entrypointMismatch"},
        EnvelopeCase{"FinderActionInFinderService", EntrypointTransportKindV1::finderService,
                     OperationEntrypointV1::finderAction, OperationModeV1::preview, "transport entrypointMismatch"},
        EnvelopeCase{"SingleInstanceInFinderService", EntrypointTransportKindV1::finderService,
                     OperationEntrypointV1::singleInstance, OperationModeV1::preview, "transport entrypointMismatch"}),
    [](const auto& info) { return std::string(info.param.name); });

// MARK: - Envelope wire form

TEST(EnvelopeWire, EncodesSortedKeysAndDecodesBackToAnEqualEnvelope) {
    const EntrypointTransportEnvelopeV1 envelope(EntrypointTransportKindV1::singleInstance, singleInstanceRequest());
    const std::string bytes = EntrypointTransportCodecV1::encode(envelope);
    EXPECT_EQ(bytes, R"({"request":)" + requestText() + R"(,"schema_version":1,"transport":"single-instance"})");
    EXPECT_EQ(EntrypointTransportCodecV1::decode<EntrypointTransportEnvelopeV1>(bytes), envelope);

    // Slashes travel unescaped.
    const EntrypointTransportEnvelopeV1 withSlash(
        EntrypointTransportKindV1::finderService,
        transportRequest(OperationEntrypointV1::finderService, OperationModeV1::preview, 'a', kRequestIDText, "a/b"));
    EXPECT_NE(EntrypointTransportCodecV1::encode(withSlash).find(R"("operation":"a/b")"), std::string::npos);
}

TEST(EnvelopeWire, EqualityFollowsTransportAndRequest) {
    const EntrypointTransportEnvelopeV1 a(EntrypointTransportKindV1::singleInstance, singleInstanceRequest());
    EXPECT_EQ(a, EntrypointTransportEnvelopeV1(EntrypointTransportKindV1::singleInstance, singleInstanceRequest()));
    EXPECT_NE(a, EntrypointTransportEnvelopeV1(EntrypointTransportKindV1::singleInstance, singleInstanceRequest('b')));
    EXPECT_EQ(a.schemaVersion(), 1);
}

struct EnvelopeDecodingCase {
    const char* name;
    std::string text;
    std::string expected;
};

class EnvelopeDecoding : public ::testing::TestWithParam<EnvelopeDecodingCase> {};

TEST_P(EnvelopeDecoding, ReadsStrictlyInOrder) {
    const EnvelopeDecodingCase& c = GetParam();
    EXPECT_EQ(transportFaultOf([&] { EntrypointTransportCodecV1::decode<EntrypointTransportEnvelopeV1>(c.text); }),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EnvelopeDecoding,
    ::testing::Values(
        EnvelopeDecodingCase{"Valid", envelopeText(validEnvelopeMembers()), "none"},
        EnvelopeDecodingCase{"ValidFinderService",
                             envelopeText(validEnvelopeMembers("finder-service", requestText("finder_service"))),
                             "none"},
        EnvelopeDecodingCase{
            "UnknownKeysSortedBeforeAnythingElse",
            envelopeText(R"("zeta":1,"schema_version":2,"alpha":null,"transport":"bogus","request":[])"),
            "transport unknownFields alpha zeta"},
        EnvelopeDecodingCase{"UnknownKeyWithoutKnownOnes", R"({"Request":{}})", "transport unknownFields Request"},
        EnvelopeDecodingCase{"SchemaVersionTwoBeforeTransport",
                             envelopeText(R"("schema_version":2,"transport":"bogus","request":[])"),
                             "transport protocolIncompatible"},
        EnvelopeDecodingCase{"SchemaVersionAsString",
                             envelopeText(R"("schema_version":"1","transport":"single-instance","request":)" +
                                          requestText()),
                             "reader typeMismatch at schema_version"},
        EnvelopeDecodingCase{"SchemaVersionMissing",
                             envelopeText(R"("transport":"single-instance","request":)" + requestText()),
                             "reader keyNotFound at schema_version"},
        EnvelopeDecodingCase{"SnakeCaseTransportText",
                             envelopeText(validEnvelopeMembers("finder_service", requestText("finder_service"))),
                             "reader dataCorrupted at transport"},
        EnvelopeDecodingCase{"TransportBeforeRequest", envelopeText(R"("schema_version":1,"transport":"x","request":[])"),
                             "reader dataCorrupted at transport"},
        EnvelopeDecodingCase{"RequestMissing", envelopeText(R"("schema_version":1,"transport":"single-instance")"),
                             "reader keyNotFound at request"},
        EnvelopeDecodingCase{"UnknownKeyInsideRequestIsTheRequestsOwn",
                             envelopeText(validEnvelopeMembers("single-instance",
                                                               requestText("single_instance", "preview", R"("extra":1,)"))),
                             "contract unknownFields extra"},
        EnvelopeDecodingCase{"ExecuteRequestWithWrongEntrypoint",
                             envelopeText(validEnvelopeMembers("single-instance", requestText("gui", "execute"))),
                             "transport executeModeForbidden"},
        EnvelopeDecodingCase{"CliRequestInFinderService",
                             envelopeText(validEnvelopeMembers("finder-service", requestText("cli"))),
                             "transport entrypointMismatch"},
        EnvelopeDecodingCase{"FinderServiceRequestInSingleInstance",
                             envelopeText(validEnvelopeMembers("single-instance", requestText("finder_service"))),
                             "transport entrypointMismatch"},
        EnvelopeDecodingCase{"TopLevelArray", "[1]", "reader typeMismatch at "},
        EnvelopeDecodingCase{"NotJSON", "{", "reader dataCorrupted at "}),
    [](const auto& info) { return std::string(info.param.name); });

// MARK: - Acknowledgement

struct AcknowledgementCase {
    const char* name;
    OperationEntrypointV1 entrypoint;
    StableOutcomeIDV1 outcome;
    std::string expected;
};

class AcknowledgementConstruction : public ::testing::TestWithParam<AcknowledgementCase> {};

TEST_P(AcknowledgementConstruction, AdmitsOnlyTransportOutcomesOfTheRequestsEntrypoint) {
    const AcknowledgementCase& c = GetParam();
    EXPECT_EQ(transportFaultOf([&] {
                  EntrypointTransportAcknowledgementV1(transportRequest(c.entrypoint), c.outcome,
                                                       EntrypointTransportDispositionV1::forwarded);
              }),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AcknowledgementConstruction,
    ::testing::Values(
        AcknowledgementCase{"FinderServiceFirstAndLastTransportOutcome", OperationEntrypointV1::finderService,
                            StableOutcomeIDV1::out009, "none"},
        AcknowledgementCase{"FinderServiceLastTransportOutcome", OperationEntrypointV1::finderService,
                            StableOutcomeIDV1::out015, "none"},
        AcknowledgementCase{"SingleInstanceForwarded", OperationEntrypointV1::singleInstance, StableOutcomeIDV1::out024,
                            "none"},
        AcknowledgementCase{"SingleInstanceLastTransportOutcome", OperationEntrypointV1::singleInstance,
                            StableOutcomeIDV1::out029, "none"},
        AcknowledgementCase{"BatchOutcome", OperationEntrypointV1::singleInstance, StableOutcomeIDV1::out001,
                            "transport businessOutcomeUsedAsAcknowledgement"},
        AcknowledgementCase{"CliOutcomeBetweenTheTwoRanges", OperationEntrypointV1::finderService,
                            StableOutcomeIDV1::out018, "transport businessOutcomeUsedAsAcknowledgement"},
        AcknowledgementCase{"BusinessOutcomeCheckedBeforeEntrypoint", OperationEntrypointV1::gui,
                            StableOutcomeIDV1::out001, "transport businessOutcomeUsedAsAcknowledgement"},
        AcknowledgementCase{"SingleInstanceOutcomeForFinderService", OperationEntrypointV1::finderService,
                            StableOutcomeIDV1::out024, "transport outcomeEntrypointMismatch"},
        AcknowledgementCase{"FinderOutcomeForSingleInstance", OperationEntrypointV1::singleInstance,
                            StableOutcomeIDV1::out014, "transport outcomeEntrypointMismatch"},
        AcknowledgementCase{"GuiRequest", OperationEntrypointV1::gui, StableOutcomeIDV1::out009,
                            "transport entrypointMismatch"},
        AcknowledgementCase{"CliRequest", OperationEntrypointV1::cli, StableOutcomeIDV1::out024,
                            "transport entrypointMismatch"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AcknowledgementWire, CarriesTheRequestsIdentityAndEncodesSortedKeys) {
    const OperationRequestV1 request = singleInstanceRequest();
    const EntrypointTransportAcknowledgementV1 ack(request, StableOutcomeIDV1::out024,
                                                   EntrypointTransportDispositionV1::forwarded);
    EXPECT_EQ(ack.requestID(), request.requestID());
    EXPECT_EQ(ack.requestDigest(), request.payloadDigest());
    EXPECT_EQ(ack.schemaVersion(), 1);
    const std::string bytes = EntrypointTransportCodecV1::encode(ack);
    EXPECT_EQ(bytes, acknowledgementText());
    EXPECT_EQ(EntrypointTransportCodecV1::decode<EntrypointTransportAcknowledgementV1>(bytes), ack);
}

TEST(AcknowledgementWire, ComparesAllFields) {
    const auto make = [](const OperationRequestV1& request, StableOutcomeIDV1 outcome,
                         EntrypointTransportDispositionV1 disposition) {
        return EntrypointTransportAcknowledgementV1(request, outcome, disposition);
    };
    const auto forwarded = EntrypointTransportDispositionV1::forwarded;
    const auto base = make(singleInstanceRequest(), StableOutcomeIDV1::out024, forwarded);
    EXPECT_EQ(base, make(singleInstanceRequest(), StableOutcomeIDV1::out024, forwarded));
    EXPECT_NE(base, make(singleInstanceRequest('b'), StableOutcomeIDV1::out024, forwarded));
    EXPECT_NE(base, make(singleInstanceRequest('a', kOtherRequestIDText), StableOutcomeIDV1::out024, forwarded));
    EXPECT_NE(base, make(singleInstanceRequest(), StableOutcomeIDV1::out028, forwarded));
    EXPECT_NE(base, make(singleInstanceRequest(), StableOutcomeIDV1::out024, EntrypointTransportDispositionV1::attached));
}

class AcknowledgementDecoding : public ::testing::TestWithParam<EnvelopeDecodingCase> {};

TEST_P(AcknowledgementDecoding, ReadsStrictlyInOrder) {
    const EnvelopeDecodingCase& c = GetParam();
    EXPECT_EQ(
        transportFaultOf([&] { EntrypointTransportCodecV1::decode<EntrypointTransportAcknowledgementV1>(c.text); }),
        c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AcknowledgementDecoding,
    ::testing::Values(
        EnvelopeDecodingCase{"Valid", acknowledgementText(), "none"},
        EnvelopeDecodingCase{"Replayed", acknowledgementText("OUT-024", "replayed"), "none"},
        EnvelopeDecodingCase{"Rejected", acknowledgementText("OUT-029", "rejected"), "none"},
        // Decoding checks no entrypoint: a Finder transport outcome reads as well.
        EnvelopeDecodingCase{"FinderOutcome", acknowledgementText("OUT-009", "attached"), "none"},
        EnvelopeDecodingCase{"LowerCaseIdentifier",
                             R"({"disposition":"forwarded","outcome_id":"OUT-024","request_digest":")" + kDigestA +
                                 R"(","request_id":"8f14e45f-ceea-467f-a0e6-5b3b2c1d9a10","schema_version":1})",
                             "none"},
        EnvelopeDecodingCase{"UnknownKeysSorted", acknowledgementText("OUT-001", "bogus", R"("z":1,"b":2,)"),
                             "transport unknownFields b z"},
        EnvelopeDecodingCase{"SchemaVersionTwo", R"({"outcome_id":"OUT-001","schema_version":2})",
                             "transport protocolIncompatible"},
        EnvelopeDecodingCase{"BusinessOutcomeReadBeforeIdentifier", R"({"outcome_id":"OUT-001","schema_version":1})",
                             "transport businessOutcomeUsedAsAcknowledgement"},
        EnvelopeDecodingCase{"UnknownOutcomeText", acknowledgementText("OUT-044"), "reader dataCorrupted at outcome_id"},
        EnvelopeDecodingCase{"MalformedIdentifier",
                             R"({"disposition":"forwarded","outcome_id":"OUT-024","request_digest":"x","request_id":"nope","schema_version":1})",
                             "reader dataCorrupted at request_id"},
        EnvelopeDecodingCase{"MalformedDigest",
                             R"({"disposition":"forwarded","outcome_id":"OUT-024","request_digest":"ABC","request_id":")" +
                                 kRequestIDText + R"(","schema_version":1})",
                             "contract invalidDigest ABC"},
        EnvelopeDecodingCase{"UnknownDisposition", acknowledgementText("OUT-024", "dropped"),
                             "reader dataCorrupted at disposition"}),
    [](const auto& info) { return std::string(info.param.name); });

// MARK: - Codec size limit

namespace {

// An envelope whose encoding is exactly `size` bytes, grown through the operation text.
EntrypointTransportEnvelopeV1 envelopeOfEncodedSize(std::size_t size) {
    const auto make = [](std::size_t operationLength) {
        return EntrypointTransportEnvelopeV1(EntrypointTransportKindV1::singleInstance,
                                             transportRequest(OperationEntrypointV1::singleInstance,
                                                              OperationModeV1::preview, 'a', kRequestIDText,
                                                              std::string(operationLength, 'o')));
    };
    const std::size_t base = BatchRenameCore::encodeCanonicalJSON(make(1).toJSON()).size();
    return make(1 + size - base);
}

} // namespace

TEST(EntrypointTransportCodec, AMessageOfExactlyTheLimitPassesBothWays) {
    ASSERT_EQ(EntrypointTransportCodecV1::maximumPayloadBytes, 1'048'576);
    const auto envelope = envelopeOfEncodedSize(1'048'576);
    const std::string bytes = EntrypointTransportCodecV1::encode(envelope);
    EXPECT_EQ(bytes.size(), 1'048'576u);
    EXPECT_EQ(EntrypointTransportCodecV1::decode<EntrypointTransportEnvelopeV1>(bytes), envelope);
}

TEST(EntrypointTransportCodec, OneByteOverTheLimitIsRefused) {
    const auto envelope = envelopeOfEncodedSize(1'048'577);
    EXPECT_EQ(transportFaultOf([&] { EntrypointTransportCodecV1::encode(envelope); }), "transport payloadTooLarge");

    // Valid JSON one byte too long, and text that is no JSON at all: both refused before parsing.
    const std::string padded = EntrypointTransportCodecV1::encode(envelopeOfEncodedSize(1'048'576)) + " ";
    EXPECT_EQ(transportFaultOf([&] { EntrypointTransportCodecV1::decode<EntrypointTransportEnvelopeV1>(padded); }),
              "transport payloadTooLarge");
    const std::string garbage(1'048'577, '{');
    EXPECT_EQ(
        transportFaultOf([&] { EntrypointTransportCodecV1::decode<EntrypointTransportAcknowledgementV1>(garbage); }),
        "transport payloadTooLarge");
}
