#pragma once

#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/JSONValue.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace LQBatchRename::Infrastructure {

// Why a folder batch, or one folder of it, did not get through. The raw value is the stable code
// written into results, into the journal as an item's failure reason, and into diagnostics.
enum class FolderRenameFailureCode {
    invalidName,
    duplicateItemID,
    duplicateTarget,
    missingParent,
    cyclicHierarchy,
    invalidObjectKind,
    identityChanged,
    identityUnverifiable,
    hierarchyChanged,
    readOnlyVolume,
    diskFull,
    capabilityLimited,
    targetOccupied,
    permissionDenied,
    crossVolumeUnsupported,
    postIdentityChanged,
    postIdentityUnverifiable,
    journalFailure,
};

inline constexpr std::array kFolderRenameFailureCodeRaw{
    std::pair{FolderRenameFailureCode::invalidName, std::string_view{"invalid-name"}},
    std::pair{FolderRenameFailureCode::duplicateItemID, std::string_view{"duplicate-item-id"}},
    std::pair{FolderRenameFailureCode::duplicateTarget, std::string_view{"duplicate-target"}},
    std::pair{FolderRenameFailureCode::missingParent, std::string_view{"missing-parent"}},
    std::pair{FolderRenameFailureCode::cyclicHierarchy, std::string_view{"cyclic-hierarchy"}},
    std::pair{FolderRenameFailureCode::invalidObjectKind, std::string_view{"invalid-object-kind"}},
    std::pair{FolderRenameFailureCode::identityChanged, std::string_view{"identity-changed"}},
    std::pair{FolderRenameFailureCode::identityUnverifiable, std::string_view{"identity-unverifiable"}},
    std::pair{FolderRenameFailureCode::hierarchyChanged, std::string_view{"hierarchy-changed"}},
    std::pair{FolderRenameFailureCode::readOnlyVolume, std::string_view{"read-only-volume"}},
    std::pair{FolderRenameFailureCode::diskFull, std::string_view{"disk-full"}},
    std::pair{FolderRenameFailureCode::capabilityLimited, std::string_view{"capability-limited"}},
    std::pair{FolderRenameFailureCode::targetOccupied, std::string_view{"target-occupied"}},
    std::pair{FolderRenameFailureCode::permissionDenied, std::string_view{"permission-denied"}},
    std::pair{FolderRenameFailureCode::crossVolumeUnsupported, std::string_view{"cross-volume-unsupported"}},
    std::pair{FolderRenameFailureCode::postIdentityChanged, std::string_view{"post-identity-changed"}},
    std::pair{FolderRenameFailureCode::postIdentityUnverifiable, std::string_view{"post-identity-unverifiable"}},
    std::pair{FolderRenameFailureCode::journalFailure, std::string_view{"journal-failure"}},
};

// How a whole folder batch ended.
enum class FolderRenameBatchState {
    succeeded,        // every folder went through both passes and the journal was finished
    rejected,         // refused before anything was touched; no journal exists
    recoveryRequired, // stopped after the journal was begun; folders may carry staging or new names
};

inline constexpr std::array kFolderRenameBatchStateRaw{
    std::pair{FolderRenameBatchState::succeeded, std::string_view{"succeeded"}},
    std::pair{FolderRenameBatchState::rejected, std::string_view{"rejected"}},
    std::pair{FolderRenameBatchState::recoveryRequired, std::string_view{"recovery-required"}},
};

// Where one folder of a batch stands.
enum class FolderRenameItemState {
    unchanged,        // it already had its desired name and was not touched
    committed,        // it carries its new name
    staged,           // it carries its staging name
    recoveryRequired, // the folder the failure names
    notStarted,       // it carries its old name (never moved, or moved back from its staging name)
};

inline constexpr std::array kFolderRenameItemStateRaw{
    std::pair{FolderRenameItemState::unchanged, std::string_view{"unchanged"}},
    std::pair{FolderRenameItemState::committed, std::string_view{"committed"}},
    std::pair{FolderRenameItemState::staged, std::string_view{"staged"}},
    std::pair{FolderRenameItemState::recoveryRequired, std::string_view{"recovery-required"}},
    std::pair{FolderRenameItemState::notStarted, std::string_view{"not-started"}},
};

// JSON: {"itemID", "state", "finalName"?, "failureCode"?}; absent fields are left out. Decoding
// requires "itemID" and "state", ignores unknown keys and throws BatchRenameCore::DecodingError
// (dataCorrupted for a state or code outside the tables).
struct FolderRenameItemResult {
    std::string itemID;
    FolderRenameItemState state = FolderRenameItemState::notStarted;
    std::optional<std::string> finalName;             // only in the result of a succeeded batch
    std::optional<FolderRenameFailureCode> failureCode; // only on the item the failure names

    BatchRenameCore::JSONValue toJSON() const;
    static FolderRenameItemResult fromJSON(const BatchRenameCore::JSONValue& json, const std::string& path = {});

    friend bool operator==(const FolderRenameItemResult&, const FolderRenameItemResult&) = default;
};

// JSON: {"state", "items", "journalRef"?}; as above.
struct FolderRenameBatchResult {
    FolderRenameBatchState state = FolderRenameBatchState::rejected;
    std::vector<FolderRenameItemResult> items; // one per intent, in the order of the intents
    std::optional<std::string> journalRef;     // "journal:" + the lower-case journal ID; absent when rejected

    BatchRenameCore::JSONValue toJSON() const;
    static FolderRenameBatchResult fromJSON(const BatchRenameCore::JSONValue& json, const std::string& path = {});

    friend bool operator==(const FolderRenameBatchResult&, const FolderRenameBatchResult&) = default;
};

} // namespace LQBatchRename::Infrastructure

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::Infrastructure::FolderRenameFailureCode> {
    static constexpr const auto& entries = LQBatchRename::Infrastructure::kFolderRenameFailureCodeRaw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::Infrastructure::FolderRenameBatchState> {
    static constexpr const auto& entries = LQBatchRename::Infrastructure::kFolderRenameBatchStateRaw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::Infrastructure::FolderRenameItemState> {
    static constexpr const auto& entries = LQBatchRename::Infrastructure::kFolderRenameItemStateRaw;
};
