/*
 * Builds the contract errors and gives their case names. Each factory starts from a default error,
 * sets the kind and fills at most the one payload member that belongs to it. The other members
 * keep their defaults, so the member-wise comparison comes down to case and payload.
 */
#include "Packages/Support/ProtocolContractError.h"

#include "Packages/Support/CaseText.h"

#include <array>

namespace BatchRenameCore {

ProtocolContractError ProtocolContractError::unsupportedSchemaVersion(std::int64_t version) {
    ProtocolContractError e;
    e.kind = Case::unsupportedSchemaVersion;
    e.version = version;
    return e;
}

ProtocolContractError ProtocolContractError::unknownFields(std::vector<std::string> names) {
    ProtocolContractError e;
    e.kind = Case::unknownFields;
    // Kept in the order given, so the caller passes the names sorted; comparison depends on their
    // order too.
    e.names = std::move(names);
    return e;
}

ProtocolContractError ProtocolContractError::invalidDigest(std::string text) {
    ProtocolContractError e;
    e.kind = Case::invalidDigest;
    e.text = std::move(text);
    return e;
}

ProtocolContractError ProtocolContractError::invalidValue(std::string field) {
    ProtocolContractError e;
    e.kind = Case::invalidValue;
    e.field = std::move(field);
    return e;
}

ProtocolContractError ProtocolContractError::requestDigestIntegrityConflict(const UUID& requestID) {
    ProtocolContractError e;
    e.kind = Case::requestDigestIntegrityConflict;
    e.requestID = requestID;
    return e;
}

// Has no payload, so two of these errors compare equal.
ProtocolContractError ProtocolContractError::inconsistentCounts() {
    ProtocolContractError e;
    e.kind = Case::inconsistentCounts;
    return e;
}

namespace {

constexpr std::array kProtocolContractErrorNames{
    CaseText{ProtocolContractError::Case::unsupportedSchemaVersion, "unsupportedSchemaVersion"},
    CaseText{ProtocolContractError::Case::unknownFields, "unknownFields"},
    CaseText{ProtocolContractError::Case::invalidDigest, "invalidDigest"},
    CaseText{ProtocolContractError::Case::invalidValue, "invalidValue"},
    CaseText{ProtocolContractError::Case::requestDigestIntegrityConflict, "requestDigestIntegrityConflict"},
    CaseText{ProtocolContractError::Case::inconsistentCounts, "inconsistentCounts"},
};
// Stops the build when the table fails the check; a new case needs its row above.
static_assert(hasEachCaseOnce(kProtocolContractErrorNames));

} // namespace

const char* ProtocolContractError::what() const noexcept {
    // The caller gets a bare pointer, so the text must end in a null byte and outlive the error,
    // as the table's literals do.
    return caseText(kProtocolContractErrorNames, kind, "ProtocolContractError").data();
}

} // namespace BatchRenameCore
