#pragma once

#include "Packages/Support/LQError.h"
#include "Packages/BatchRenameCore/OperationCore/Conflict/ConflictModel.h"

#include <string>

namespace BatchRenameCore {

// The conflict resolver's failures: a case and the values it names, no message text. Equality
// compares the case, then the values (text by canonical equivalence).
struct ConflictResolverError : LQError {
    enum class Case {
        missingVolumeContext,     // directory
        missingDirectorySnapshot, // directory
        duplicateItemID,          // itemID
        duplicateSource,          // directory, name = comparison key of the source name
        sourceNotPresent,         // itemID
        emptyName,                // itemID
        nameTooLong,              // itemID
        normalizationFailed,      // directory, name = the name whose key failed
        allocationExhausted,      // itemID
    };

    Case kind = Case::emptyName;
    ConflictDirectoryKey directory;
    std::string itemID;
    std::string name;

    ConflictResolverError() = default;
    explicit ConflictResolverError(Case k) : kind(k) {}

    static ConflictResolverError missingVolumeContext(ConflictDirectoryKey directory);
    static ConflictResolverError missingDirectorySnapshot(ConflictDirectoryKey directory);
    static ConflictResolverError duplicateItemID(std::string itemID);
    static ConflictResolverError duplicateSource(ConflictDirectoryKey directory, std::string sourceKey);
    static ConflictResolverError sourceNotPresent(std::string itemID);
    static ConflictResolverError emptyName(std::string itemID);
    static ConflictResolverError nameTooLong(std::string itemID);
    static ConflictResolverError normalizationFailed(ConflictDirectoryKey directory, std::string name);
    static ConflictResolverError allocationExhausted(std::string itemID);

    const char* what() const noexcept override;
    friend bool operator==(const ConflictResolverError& a, const ConflictResolverError& b);
};

} // namespace BatchRenameCore
