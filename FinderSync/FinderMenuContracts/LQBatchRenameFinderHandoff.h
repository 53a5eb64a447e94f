#pragma once

#include "FinderSync/FinderMenuContracts/LQBatchRenameFinderMenuContracts.h"
#include "Packages/BatchRenameCore/OperationContracts/JSONValue.h"
#include "Packages/BatchRenameCore/OperationContracts/LQError.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename::Infrastructure {
class AppGroupContainerLocating;
class Clock;
class FileSystemCalling;
} // namespace LQBatchRename::Infrastructure

namespace LQBatchRename {

struct LQBatchRenameFinderHandoffError : BatchRenameCore::LQError {
    enum class Case { invalidPayload, unavailableAppGroup, unreadablePayload, requestMismatch, bookmarkResolutionFailed };
    Case kind = Case::unreadablePayload;
    explicit LQBatchRenameFinderHandoffError(Case k) : kind(k) {}
    const char* what() const noexcept override;
    friend bool operator==(const LQBatchRenameFinderHandoffError&, const LQBatchRenameFinderHandoffError&) = default;
};

// One file-manager command handed from the helper to the application. JSON keys are camelCase:
// "requestID", "command", "bookmarkData" (Base64 texts), "itemPaths".
struct LQBatchRenameFinderHandoffV1 {
    BatchRenameCore::UUID requestID;
    LQBatchRenameFinderMenuCommand command = LQBatchRenameFinderMenuCommand::fileRename;
    std::vector<std::string> bookmarkData; // raw bookmark bytes
    std::vector<std::string> itemPaths;

    // Writes the four fields as they are (upper-case identifier).
    BatchRenameCore::JSONValue toJSON() const;
    // Reads with validation: absolute non-empty paths kept and standardised; menu-visibility
    // commands and records with neither bookmarks nor paths refused (invalidPayload); other keys
    // ignored. Reader errors (DecodingError) pass unchanged.
    static LQBatchRenameFinderHandoffV1 fromJSON(const BatchRenameCore::JSONValue& json);

    friend bool operator==(const LQBatchRenameFinderHandoffV1&, const LQBatchRenameFinderHandoffV1&) = default;
};

// What the readers work with: the app group's container, the file calls and the clock (for the
// age limit).
struct LQBatchRenameFinderHandoffFileManager {
    Infrastructure::AppGroupContainerLocating& containers;
    Infrastructure::FileSystemCalling& calls;
    const Infrastructure::Clock& clock;
};

// The hand-over files: "<container>/finder-handoffs-v1/<UPPER-CASE-ID>.json", written by the
// helper, read and removed by the application.
namespace LQBatchRenameFinderHandoffStore {
inline constexpr std::string_view folderName = "finder-handoffs-v1";
// A larger file is not a hand-over.
inline constexpr std::size_t maximumFileBytes = 1'048'576;
// A hand-over older than this is ignored and removed.
inline constexpr std::chrono::hours maximumAge{24};

// The file name of a request's hand-over.
std::string fileName(const BatchRenameCore::UUID& requestID);

LQBatchRenameFinderHandoffV1 readAndRemove(const BatchRenameCore::UUID& requestID, std::string_view appGroupIdentifier,
                                           const LQBatchRenameFinderHandoffFileManager& fileManager);
std::optional<LQBatchRenameFinderHandoffV1> readLatestAndRemove(std::string_view appGroupIdentifier,
                                                                const LQBatchRenameFinderHandoffFileManager& fileManager);
// The helper's writer: the folder made when missing, the record written atomically (temporary
// file, fsync, no-replace rename). Throws LQBatchRenameFinderHandoffError (invalidPayload without
// item paths, unavailableAppGroup) or the file calls' error.
void write(const LQBatchRenameFinderHandoffV1& record, std::string_view appGroupIdentifier,
           Infrastructure::AppGroupContainerLocating& containers, Infrastructure::FileSystemCalling& calls);
} // namespace LQBatchRenameFinderHandoffStore

} // namespace LQBatchRename
