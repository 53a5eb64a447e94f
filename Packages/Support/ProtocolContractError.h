#pragma once

#include "Packages/Support/LQError.h"
#include "Packages/Support/UUID.h"

#include <cstdint>
#include <string>
#include <vector>

namespace BatchRenameCore {

// The one error type of contract validation. Carries the offending values, no message text.
struct ProtocolContractError : LQError {
    enum class Case {
        unsupportedSchemaVersion, // version
        unknownFields,            // names, sorted ascending
        invalidDigest,            // text
        invalidValue,             // field: the rejected field's JSON key
        requestDigestIntegrityConflict, // requestID
        inconsistentCounts,
    };

    Case kind = Case::inconsistentCounts;
    std::int64_t version = 0;
    std::vector<std::string> names;
    std::string text;
    std::string field;
    UUID requestID;

    static ProtocolContractError unsupportedSchemaVersion(std::int64_t version);
    static ProtocolContractError unknownFields(std::vector<std::string> names);
    static ProtocolContractError invalidDigest(std::string text);
    static ProtocolContractError invalidValue(std::string field);
    static ProtocolContractError requestDigestIntegrityConflict(const UUID& requestID);
    static ProtocolContractError inconsistentCounts();

    const char* what() const noexcept override;
    friend bool operator==(const ProtocolContractError&, const ProtocolContractError&) = default;
};

} // namespace BatchRenameCore
