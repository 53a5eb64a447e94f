#pragma once

// How the contract tests spell a protocol contract error and a JSON reading error, for faultOf.

#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/ProtocolContractError.h"
#include "support/FaultOf.h"

#include <string>

namespace LQBatchRename::TestSupport {

// "<what> <the field the case carries>", e.g. "... unknownFields a b".
inline std::string describeContractError(const BatchRenameCore::ProtocolContractError& e) {
    using Case = BatchRenameCore::ProtocolContractError::Case;
    std::string text = e.what();
    switch (e.kind) {
    case Case::unsupportedSchemaVersion: return text + " " + std::to_string(e.version);
    case Case::unknownFields:
        for (const std::string& name : e.names) text += " " + name;
        return text;
    case Case::invalidDigest: return text + " " + e.text;
    case Case::invalidValue: return text + " " + e.field;
    case Case::requestDigestIntegrityConflict: return text + " " + e.requestID.uuidString();
    case Case::inconsistentCounts: return text;
    }
    return text;
}

// "reader <what> at <path>".
inline std::string describeDecodingError(const BatchRenameCore::DecodingError& e) {
    return std::string("reader ") + e.what() + " at " + e.path;
}

} // namespace LQBatchRename::TestSupport
