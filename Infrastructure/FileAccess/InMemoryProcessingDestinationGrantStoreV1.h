#pragma once

#include "Infrastructure/FileAccess/FileAccessGrant.h"
#include "Infrastructure/FileAccess/FileAccessPlatform.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace LQBatchRename::Infrastructure {

// The registry of destination folders for the move-to-folder and copy-to-folder processing
// modes: the workspace registers the folder the user picked and keeps the identifier; the rename
// planners take the folder's grant by that identifier. In memory only; one per process, shared.
//
// A destination identifier is the grant's UUID in lower case. Lookups trim white space and
// newlines from both ends and lower-case first. The lock is held only for one insertion, lookup
// or removal, never while reading identities, making or resolving bookmarks or touching scopes.
class InMemoryProcessingDestinationGrantStoreV1 {
public:
    explicit InMemoryProcessingDestinationGrantStoreV1(FileAccessPlatform platform = FileAccessPlatform::linuxAdapters());

    // Grants the folder at `path` (a symbolic link is followed: the grant is the target's) and
    // answers its identifier; nothing when the item is not a folder, its identity lacks a volume
    // token or both resource and document tokens, or no bookmark can be made. Two registrations
    // of one folder give two identifiers. Leaves no access scope open.
    std::optional<std::string> registerDestination(const std::string& path);

    // The registered folder's current path (standardized, symbolic links resolved); a stale
    // bookmark is used as is. Nothing when no grant is registered or the bookmark no longer
    // resolves (the grant stays registered).
    std::optional<std::string> resolvedURL(std::string_view destinationID) const;

    std::optional<FileAccessGrant> grant(std::string_view destinationID) const;
    void removeGrant(std::string_view destinationID);

private:
    FileAccessPlatform m_platform;
    mutable std::mutex m_lock;
    std::unordered_map<std::string, FileAccessGrant> m_grants;
};

} // namespace LQBatchRename::Infrastructure
