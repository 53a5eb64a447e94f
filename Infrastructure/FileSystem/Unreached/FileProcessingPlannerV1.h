#pragma once

#include "Infrastructure/FileSystem/AuthorizedFileResource.h"
#include "Infrastructure/FileSystem/FileIdentityReading.h"
#include "Infrastructure/FileSystem/FileProcessingModeV1.h"
#include "Infrastructure/FileSystem/FileProcessingResultV1.h"
#include "Packages/Support/DigestV1.h"
#include "Packages/Support/LQError.h"
#include "Packages/Support/UUID.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename::Infrastructure {

// One chosen file or folder and the name it is to bear.
struct FileProcessingItemV1 {
    std::string itemID; // non-empty, unique in the batch
    AuthorizedFileResource source;
    std::string newName; // one path component

    // itemID, standardized source path, source identity and newName; not the grant.
    friend bool operator==(const FileProcessingItemV1& a, const FileProcessingItemV1& b);
};

// The folder that receives moved or copied items.
struct FileProcessingDestinationV1 {
    AuthorizedFileResource resource;

    // Standardized path and identity; not the grant.
    friend bool operator==(const FileProcessingDestinationV1& a, const FileProcessingDestinationV1& b);
};

struct FileProcessingPlannedItemV1 {
    std::string itemID;
    AuthorizedFileResource source; // as given
    std::string targetURL;         // where the item is to end up
    std::string newName;

    // itemID, standardized source path, source identity, standardized target and newName.
    friend bool operator==(const FileProcessingPlannedItemV1& a, const FileProcessingPlannedItemV1& b);
};

// An immutable plan for one batch. In-memory only; it has no encoded form.
struct FileProcessingPlanV1 {
    BatchRenameCore::UUID batchID;
    FileProcessingModeV1 mode = FileProcessingModeV1::inPlace;
    std::vector<FileProcessingPlannedItemV1> items; // input order
    std::optional<FileProcessingDestinationV1> destination; // absent in place
    FileProcessingConflictPolicyV1 conflictPolicy = FileProcessingConflictPolicyV1::noOverwrite; // for the executor
    BatchRenameCore::DigestV1 previewDigest; // the caller's, unchanged

    friend bool operator==(const FileProcessingPlanV1&, const FileProcessingPlanV1&) = default;
};

// Why a batch cannot be planned. The item cases name the first item that failed.
struct FileProcessingPlanningErrorV1 : BatchRenameCore::LQError {
    enum class Case {
        duplicateItemID,            // empty or repeated item identifier
        invalidName,                // the new name breaks the name rules
        unsupportedObjectKind,      // a symbolic link, or of kind other or unknown
        sourceIdentityUnverifiable, // no volume token, or neither resource nor document token
        sourceAndDestinationSame,   // move or copy of the destination folder itself
        destinationInsideSource,    // move or copy of a folder into itself or below
        crossVolumeUnsupported,     // move to another volume
        duplicateTarget,            // two items with the same target path
        emptySelection,
        destinationRequired,        // move or copy without a destination, or in place with one
        destinationNotDirectory,
        destinationIdentityUnverifiable,
    };
    Case kind = Case::emptySelection;
    std::string itemID; // for the first eight cases

    FileProcessingPlanningErrorV1() = default;
    FileProcessingPlanningErrorV1(Case k, std::string id = {}) : kind(k), itemID(std::move(id)) {}
    const char* what() const noexcept override;
    friend bool operator==(const FileProcessingPlanningErrorV1&, const FileProcessingPlanningErrorV1&) = default;
};

// Turns chosen items and their new names into a plan for one processing mode. Planning reads
// nothing from the disk: every fact comes from the authorized resources.
class FileProcessingPlannerV1 {
public:
    explicit FileProcessingPlannerV1(std::shared_ptr<const FileIdentityReading> identityReader);

    // Checks the batch, then each item in order, and throws the first failure; no partial plan.
    // Whether a target is occupied on disk is the executor's question.
    FileProcessingPlanV1 makePlan(const BatchRenameCore::UUID& batchID, const std::vector<FileProcessingItemV1>& items,
                                  FileProcessingModeV1 mode, const std::optional<FileProcessingDestinationV1>& destination,
                                  FileProcessingConflictPolicyV1 conflictPolicy,
                                  const BatchRenameCore::DigestV1& previewDigest) const;

    // A new plan, under a fresh batch identifier, of the plan's items whose result is conflict,
    // permission or failed (plan order, targets as planned). Throws FileProcessingRetryErrorV1:
    // previewMustBeRegenerated when the refreshed digest is the plan's, noFailedItems when
    // nothing qualifies.
    FileProcessingPlanV1 retryFailedOnly(const FileProcessingPlanV1& plan, const FileProcessingBatchResultV1& result,
                                         const BatchRenameCore::DigestV1& refreshedPreviewDigest) const;

    const std::shared_ptr<const FileIdentityReading>& identityReader() const { return m_identityReader; }

private:
    std::shared_ptr<const FileIdentityReading> m_identityReader; // kept for the composition; planning never reads
};

} // namespace LQBatchRename::Infrastructure
