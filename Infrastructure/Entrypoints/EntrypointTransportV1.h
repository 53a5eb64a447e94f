#pragma once

#include "Packages/Support/DigestV1.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/Support/LQError.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/Support/ProtocolJSONCodecV1.h"
#include "Packages/BatchRenameCore/OperationContracts/StableOutcomeIDV1.h"
#include "Packages/Support/UUID.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace LQBatchRename {

// The transport that carried an envelope; its raw value is the wire text (kebab-case, never the
// request's snake_case entrypoint text).
enum class EntrypointTransportKindV1 { finderService, singleInstance };
inline constexpr std::array kEntrypointTransportKindV1Raw{
    std::pair{EntrypointTransportKindV1::finderService, std::string_view{"finder-service"}},
    std::pair{EntrypointTransportKindV1::singleInstance, std::string_view{"single-instance"}},
};

// What the receiving side did with a request.
enum class EntrypointTransportDispositionV1 { forwarded, attached, replayed, rejected };
inline constexpr std::array kEntrypointTransportDispositionV1Raw{
    std::pair{EntrypointTransportDispositionV1::forwarded, std::string_view{"forwarded"}},
    std::pair{EntrypointTransportDispositionV1::attached, std::string_view{"attached"}},
    std::pair{EntrypointTransportDispositionV1::replayed, std::string_view{"replayed"}},
    std::pair{EntrypointTransportDispositionV1::rejected, std::string_view{"rejected"}},
};

// The refusals of the entry transport. Compared case by case with their payloads.
struct EntrypointTransportErrorV1 : BatchRenameCore::LQError {
    enum class Case {
        unknownFields,                        // unknownKeys: sorted ascending
        requestDigestIntegrityConflict,       // requestID
        payloadTooLarge,
        protocolIncompatible,
        entrypointMismatch,
        executeModeForbidden,
        businessOutcomeUsedAsAcknowledgement,
        outcomeEntrypointMismatch,
        rejectedSender,
        targetAbsent,
        forwardTimeout,
        invalidFinderSelection,
    };
    Case kind = Case::targetAbsent;
    std::vector<std::string> unknownKeys;
    std::optional<BatchRenameCore::UUID> requestID;

    explicit EntrypointTransportErrorV1(Case k) : kind(k) {}
    static EntrypointTransportErrorV1 unknownFields(std::vector<std::string> sortedKeys);
    static EntrypointTransportErrorV1 requestDigestIntegrityConflict(const BatchRenameCore::UUID& id);

    // The case name ("unknownFields", "targetAbsent", ...).
    const char* what() const noexcept override;
    friend bool operator==(const EntrypointTransportErrorV1&, const EntrypointTransportErrorV1&) = default;
};

// A preview request wrapped for one transport. Made only through the checking constructor (and
// decoding, which ends in it): schema version 1, preview mode, the entrypoint the transport admits.
class EntrypointTransportEnvelopeV1 {
public:
    // Throws executeModeForbidden (checked first), then entrypointMismatch.
    EntrypointTransportEnvelopeV1(EntrypointTransportKindV1 transport, BatchRenameCore::OperationRequestV1 request);

    std::int64_t schemaVersion() const { return 1; }
    EntrypointTransportKindV1 transport() const { return m_transport; }
    const BatchRenameCore::OperationRequestV1& request() const { return m_request; }

    // {"request", "schema_version", "transport"}.
    BatchRenameCore::JSONValue toJSON() const;
    // Strict: unknown top-level keys (unknownFields, sorted) before anything else, then
    // "schema_version" (protocolIncompatible unless 1), "transport", "request" (the request's own
    // strict decoding), then the constructor's checks. Reader errors pass unchanged.
    static EntrypointTransportEnvelopeV1 fromJSON(const BatchRenameCore::JSONValue& json);

    friend bool operator==(const EntrypointTransportEnvelopeV1&, const EntrypointTransportEnvelopeV1&) = default;

private:
    EntrypointTransportKindV1 m_transport;
    BatchRenameCore::OperationRequestV1 m_request;
};

// The receiving side's answer to one delivery.
class EntrypointTransportAcknowledgementV1 {
public:
    // Throws businessOutcomeUsedAsAcknowledgement (not a transport outcome), then
    // entrypointMismatch (request neither finderService nor singleInstance), then
    // outcomeEntrypointMismatch (the outcome belongs to the other transport).
    EntrypointTransportAcknowledgementV1(const BatchRenameCore::OperationRequestV1& request,
                                         BatchRenameCore::StableOutcomeIDV1 outcomeID,
                                         EntrypointTransportDispositionV1 disposition);

    std::int64_t schemaVersion() const { return 1; }
    const BatchRenameCore::UUID& requestID() const { return m_requestID; }
    const BatchRenameCore::DigestV1& requestDigest() const { return m_requestDigest; }
    BatchRenameCore::StableOutcomeIDV1 outcomeID() const { return m_outcomeID; }
    EntrypointTransportDispositionV1 disposition() const { return m_disposition; }

    BatchRenameCore::JSONValue toJSON() const;
    // Strict: unknown keys, "schema_version", "outcome_id" (a transport result), then
    // "request_id", "request_digest", "disposition". No entrypoint check.
    static EntrypointTransportAcknowledgementV1 fromJSON(const BatchRenameCore::JSONValue& json);

    friend bool operator==(const EntrypointTransportAcknowledgementV1&,
                           const EntrypointTransportAcknowledgementV1&) = default;

private:
    EntrypointTransportAcknowledgementV1(BatchRenameCore::UUID requestID, BatchRenameCore::DigestV1 digest,
                                         BatchRenameCore::StableOutcomeIDV1 outcomeID,
                                         EntrypointTransportDispositionV1 disposition);
    BatchRenameCore::UUID m_requestID;
    BatchRenameCore::DigestV1 m_requestDigest;
    BatchRenameCore::StableOutcomeIDV1 m_outcomeID;
    EntrypointTransportDispositionV1 m_disposition;
};

// Messages of the entry transport as bytes: canonical JSON (sorted keys, "/" unescaped), at most
// one MiB each way; an oversized input is refused before it is parsed.
namespace EntrypointTransportCodecV1 {

inline constexpr std::int64_t maximumPayloadBytes = 1'048'576;

// Throws payloadTooLarge when the encoding exceeds the limit (exactly the limit passes).
std::string encode(const BatchRenameCore::JSONValue& value);
template <BatchRenameCore::JSONEncodable T>
std::string encode(const T& value) {
    return encode(value.toJSON());
}

// Throws payloadTooLarge for input over the limit, without parsing it.
BatchRenameCore::JSONValue parse(std::string_view bytes);
template <BatchRenameCore::JSONDecodable T>
T decode(std::string_view bytes) {
    return T::fromJSON(parse(bytes));
}

} // namespace EntrypointTransportCodecV1

} // namespace LQBatchRename

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::EntrypointTransportKindV1> {
    static constexpr const auto& entries = LQBatchRename::kEntrypointTransportKindV1Raw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::EntrypointTransportDispositionV1> {
    static constexpr const auto& entries = LQBatchRename::kEntrypointTransportDispositionV1Raw;
};
