#pragma once

#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderMenuContracts.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/Support/LQError.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename {
class Clock;
} // namespace LQBatchRename

namespace LQBatchRename::Infrastructure {
class AppGroupContainerLocating;
class FileSystemCalling;
} // namespace LQBatchRename::Infrastructure

namespace LQBatchRename {

struct LQBatchRenameFinderHandoffError : BatchRenameCore::LQError {
    enum class Case { invalidPayload, unavailableAppGroup, unreadablePayload, requestMismatch, bookmarkResolutionFailed, tooManyItems };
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

namespace LQBatchRenameFinderHandoffStore {
// The most bookmarks, and the most paths, one hand-over holds: a larger selection is refused by
// the writer and the readers alike (tooManyItems). It covers what the helper takes in (64 MiB of
// paths of about 60 characters) while the application's memory for a record stays bounded.
inline constexpr std::size_t maximumItems = 1'000'000;
} // namespace LQBatchRenameFinderHandoffStore

// What the readers work with: the app group's container, the file calls, the clock (for the
// age limit) and the most items a record may hold.
struct LQBatchRenameFinderHandoffFileManager {
    Infrastructure::AppGroupContainerLocating& containers;
    Infrastructure::FileSystemCalling& calls;
    const Clock& clock;
    std::size_t maximumItems = LQBatchRenameFinderHandoffStore::maximumItems;
};

// The hand-over files: "<container>/finder-handoffs-v1/<UPPER-CASE-ID>.json", written by the
// helper, read and removed by the application.
namespace LQBatchRenameFinderHandoffStore {
inline constexpr std::string_view folderName = "finder-handoffs-v1";
// A larger file is not a hand-over. It holds the largest selection the helper takes in (64 MiB of
// paths on its standard input) with room for the escapes of JSON.
inline constexpr std::size_t maximumFileBytes = 128u * 1024u * 1024u;
// A hand-over older than this is ignored and removed.
inline constexpr std::chrono::hours maximumAge{24};

// The file name of a request's hand-over.
std::string fileName(const BatchRenameCore::UUID& requestID);

// Both readers (and the writer) use only the container's folder of hand-overs, and only when it is
// this user's own folder that no one else may write to (not a link); otherwise readAndRemove and
// write fail with the std::system_error of EACCES (or of the failed call) and readLatestAndRemove
// finds nothing. The readers claim a file first by renaming it, without replacing anything, to a
// name of their own in the same folder: of two readers racing for one file exactly one gets it.
// Only a regular file (no link at its name) of at most `maximumFileBytes` is read; a file that
// cannot be read goes back under its name and stays (unreadablePayload). A hand-over older than
// `maximumAge` by its modification time against the clock is removed and counts as absent. A
// claimed file that reached decoding is removed whatever the outcome.
//
// The request's hand-over (the folder is made when missing; failing that, the file call's
// std::system_error). Missing, taken by another reader, too old or unreadable: unreadablePayload;
// a refused record: invalidPayload; any other decoding failure: unreadablePayload; another
// identifier inside: requestMismatch; more than `maximumItems` bookmarks or paths (refused at the
// first one past the count, before the rest is decoded): tooManyItems.
LQBatchRenameFinderHandoffV1 readAndRemove(const BatchRenameCore::UUID& requestID, std::string_view appGroupIdentifier,
                                           const LQBatchRenameFinderHandoffFileManager& fileManager);
// The newest hand-over by modification time (ties: the first listed), or nothing when the folder
// is missing or holds none, or when another reader took the chosen one first. Hand-overs (and
// leftovers of interrupted writers and readers) older than `maximumAge` are removed on the way.
// Decoding failures pass unchanged (DecodingError or invalidPayload), but for too many items
// (tooManyItems).
std::optional<LQBatchRenameFinderHandoffV1> readLatestAndRemove(std::string_view appGroupIdentifier,
                                                                const LQBatchRenameFinderHandoffFileManager& fileManager);
// The helper's writer: the folder made when missing (0700), the record written atomically
// (temporary file O_EXCL 0600, fsync, no-replace rename, fsync of the folder); on failure nothing
// is left behind. Throws LQBatchRenameFinderHandoffError (invalidPayload for a record the readers
// would refuse or could not read: no bookmark and no absolute path, a menu-visibility command,
// text that is not UTF-8, more than `maximumFileBytes` encoded; unavailableAppGroup) or the file
// calls' std::system_error; tooManyItems for more than `maximumItems` bookmarks or paths, before
// anything is encoded.
void write(const LQBatchRenameFinderHandoffV1& record, std::string_view appGroupIdentifier,
           Infrastructure::AppGroupContainerLocating& containers, Infrastructure::FileSystemCalling& calls,
           std::size_t itemLimit = LQBatchRenameFinderHandoffStore::maximumItems);
} // namespace LQBatchRenameFinderHandoffStore

} // namespace LQBatchRename
