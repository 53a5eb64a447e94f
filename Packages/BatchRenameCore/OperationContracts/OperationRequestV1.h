#pragma once

#include "Packages/Support/DigestV1.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationEntrypointV1.h"
#include "Packages/Support/UUID.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace BatchRenameCore {

// The one request shape every entry hands to the operation core: what to do, on which
// selection, with which rules and options, how it relates to earlier requests, and the digest
// that seals its payload. Immutable once made.
class OperationRequestV1 {
public:
    // Throws ProtocolContractError::invalidValue("operation") for an empty operation, then
    // invalidValue("selection_grant_ids") when any grant identifier is empty (an empty list is
    // fine; identifiers are not trimmed).
    OperationRequestV1(UUID requestID, OperationEntrypointV1 entrypoint, std::string operation,
                       std::vector<std::string> selectionGrantIDs, OperationModeV1 mode,
                       std::optional<std::vector<JSONObject>> rulePipeline, std::optional<JSONObject> operationSpec,
                       std::optional<UUID> retryOf, std::optional<UUID> undoOf, std::optional<UUID> redoOf,
                       DigestV1 payloadDigest);

    std::int64_t schemaVersion() const { return m_schemaVersion; }
    const UUID& requestID() const { return m_requestID; }
    OperationEntrypointV1 entrypoint() const { return m_entrypoint; }
    const std::string& operation() const { return m_operation; }
    // Copies of a request share its grant identifiers (one per item of a long list).
    const std::vector<std::string>& selectionGrantIDs() const;
    OperationModeV1 mode() const { return m_mode; }
    const std::optional<std::vector<JSONObject>>& rulePipeline() const { return m_rulePipeline; }
    const std::optional<JSONObject>& operationSpec() const { return m_operationSpec; }
    const std::optional<UUID>& retryOf() const { return m_retryOf; }
    const std::optional<UUID>& undoOf() const { return m_undoOf; }
    const std::optional<UUID>& redoOf() const { return m_redoOf; }
    const DigestV1& payloadDigest() const { return m_payloadDigest; }

    // This request with `mode` in the place of its own, every other field (the payload digest
    // too) as it is; shares the grant identifiers.
    OperationRequestV1 inMode(OperationModeV1 mode) const;

    // Absent optionals are left out, never written as null.
    JSONValue toJSON() const;
    // Strict: undeclared members first (unknownFields), then "schema_version"
    // (unsupportedSchemaVersion), then the members, "payload_digest" last (invalidDigest), then
    // the construction checks. Null optional members read as absent. The rvalue overload moves
    // the rule pipeline and the operation spec out of the document.
    static OperationRequestV1 fromJSON(const JSONValue& json);
    static OperationRequestV1 fromJSON(JSONValue&& json);

    // All twelve fields; texts compare by canonical equivalence.
    friend bool operator==(const OperationRequestV1& a, const OperationRequestV1& b);

private:
    std::int64_t m_schemaVersion = 1;
    UUID m_requestID;
    OperationEntrypointV1 m_entrypoint;
    std::string m_operation;
    std::shared_ptr<const std::vector<std::string>> m_selectionGrantIDs; // never null but once moved from
    OperationModeV1 m_mode;
    std::optional<std::vector<JSONObject>> m_rulePipeline;
    std::optional<JSONObject> m_operationSpec;
    std::optional<UUID> m_retryOf;
    std::optional<UUID> m_undoOf;
    std::optional<UUID> m_redoOf;
    DigestV1 m_payloadDigest;
};

// What a registry of requests does with a request whose identifier it may already hold.
enum class RequestRegistrationDecisionV1 { newRequest, attachOrReplay };

namespace RequestIntegrityV1 {

// `existing` is the stored request. Another identifier is a new request; the same identifier
// with the same payload digest attaches to (or replays) the stored one; the same identifier with
// another payload digest throws ProtocolContractError::requestDigestIntegrityConflict. No other
// field takes part.
RequestRegistrationDecisionV1 evaluate(const OperationRequestV1& existing, const OperationRequestV1& incoming);

} // namespace RequestIntegrityV1

} // namespace BatchRenameCore
