#pragma once

#include "App/Operation/Runtime/PreparedRequestStoreV1.h"
#include "Infrastructure/FileAccess/FileAccessGrant.h"
#include "Infrastructure/FileSystem/FileProcessingModeV1.h"
#include "Infrastructure/FileSystem/StableFileIdentity.h"
#include "Packages/Support/DigestV1.h"
#include "Packages/Support/UUID.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace LQBatchRename {

// What the folder rename planner learned about each folder of a preview, handed to the folder
// rename execution adapter (which records where each folder ended up) and to the folder undo.
// In memory only, one per process, shared by reference; it starts empty at every launch and a
// request's items go only when the runtime forgets the request (remove). Every operation is one step under the store's lock, so a reader sees
// either none or all of a preview's items, and a commit is one read-modify-write.
class FolderRenamePreparedItemStoreV1 {
public:
    // One planned folder. Fields marked "planner" never change after planning.
    struct Item {
        Infrastructure::FileAccessGrant grant;                // planner: the folder's own grant
        std::string sourceURL;                                // planner: the folder as opened through the grant
        std::optional<std::string> liveSourceURL;             // adapter: where the folder was found at commit
        Infrastructure::StableFileIdentity expectedIdentity;  // planner: the folder's identity at planning
        BatchRenameCore::DigestV1 expectedContentDigest;      // planner: tree digest in copy mode, else identity-only
        std::string desiredName;                              // planner: the final name
        std::string targetURL;                                // planner; adapter at commit: where the folder really went
        Infrastructure::FileProcessingModeV1 processingMode = Infrastructure::FileProcessingModeV1::inPlace;
        Infrastructure::FileProcessingConflictPolicyV1 processingConflictPolicy =
            Infrastructure::FileProcessingConflictPolicyV1::noOverwrite;
        // planner: move/copy through a registered grant; the request's one grant, shared by its items
        std::shared_ptr<const Infrastructure::FileAccessGrant> destinationGrant;
        std::optional<Infrastructure::StableFileIdentity> committedIdentity; // adapter: present means committed
        std::optional<BatchRenameCore::DigestV1> committedContentDigest;     // adapter: evidence recorded at commit

        bool isCommitted() const { return committedIdentity.has_value(); }
    };

    // The prepared folders of one request, by plan item identifier.
    using ItemMap = std::map<std::string, Item, std::less<>>;

    // What the adapter writes when an item commits.
    struct Commit {
        std::string liveSourceURL;
        std::string targetURL;
        Infrastructure::StableFileIdentity committedIdentity;
        BatchRenameCore::DigestV1 committedContentDigest;
    };

    FolderRenamePreparedItemStoreV1() = default;
    FolderRenamePreparedItemStoreV1(const FolderRenamePreparedItemStoreV1&) = delete;
    FolderRenamePreparedItemStoreV1& operator=(const FolderRenamePreparedItemStoreV1&) = delete;

    // Puts a sealed preview's items in, replacing whatever the request identifier held.
    void storePreview(const BatchRenameCore::UUID& requestID, ItemMap items);

    // The prepared item of one plan item; absent when the request or the item was never prepared.
    std::optional<Item> item(const BatchRenameCore::UUID& requestID, std::string_view itemID) const;

    // A copy of all prepared items of one request (empty when the request is unknown).
    ItemMap items(const BatchRenameCore::UUID& requestID) const;

    // Sets the four commit fields of the item when it still exists and answers whether it did;
    // every other field keeps its planned value.
    bool commit(const BatchRenameCore::UUID& requestID, std::string_view itemID, Commit commit);

    // Forgets the request's items; nothing for an unknown request.
    void remove(const BatchRenameCore::UUID& requestID);

    // How many requests have prepared items.
    std::size_t requestCount() const;

private:
    PreparedRequestStoreV1<ItemMap> m_store;
};

} // namespace LQBatchRename
