/*
 * Makes the contract errors through one factory for each case. A factory default-constructs the
 * error, sets its kind and fills at most the one field that belongs to that case, so a handler
 * must look at kind before it reads a field. The what() text names only the case; the details stay
 * in the fields.
 */
#include "Packages/BatchRenameCore/OperationContracts/ProtocolContractError.h"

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
    e.names = std::move(names);
    return e;
}

ProtocolContractError ProtocolContractError::invalidDigest(std::string text) {
    ProtocolContractError e;
    e.kind = Case::invalidDigest;
    e.text = std::move(text);
    return e;
}

// Callers pass the JSON name of the member at fault, such as "operation", not the value that was
// refused.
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

// Carries no numbers: only kind is set.
ProtocolContractError ProtocolContractError::inconsistentCounts() {
    ProtocolContractError e;
    e.kind = Case::inconsistentCounts;
    return e;
}

// Returns literals, which keeps it free of allocation as noexcept requires and leaves the text
// valid after the error is gone.
const char* ProtocolContractError::what() const noexcept {
    switch (kind) {
    case Case::unsupportedSchemaVersion: return "unsupportedSchemaVersion";
    case Case::unknownFields: return "unknownFields";
    case Case::invalidDigest: return "invalidDigest";
    case Case::invalidValue: return "invalidValue";
    case Case::requestDigestIntegrityConflict: return "requestDigestIntegrityConflict";
    case Case::inconsistentCounts: return "inconsistentCounts";
    }
    return "ProtocolContractError";
}

} // namespace BatchRenameCore
