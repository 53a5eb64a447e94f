#pragma once

#include "App/Operation/Runtime/AppOperationContractsV1.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/Support/UUID.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename {

// What a batch was asked to do, kept on disk while it runs so that, when a crash cuts it off,
// the next start can say what it was and finish it: the family, the family's settings and, per
// item, where it was and the name it was to get. An undo is kept the same way, its items going
// from the batch's new names back to the old ones (a rename), or with the times each item had
// before the batch (a time-attribute edit).
struct OperationBatchManifestV1 {
    enum class Kind { batch, undo };

    // A time an undo of a time-attribute batch writes back to an item.
    struct RestoreTime {
        std::string kind; // "creation", "modification" or "access"
        std::int64_t seconds = 0;
        std::int32_t nanoseconds = 0;

        friend bool operator==(const RestoreTime&, const RestoreTime&) = default;
    };

    // Which file an item is, whatever its name: its device and inode.
    struct FileIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;

        friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    };

    struct Item {
        std::string itemID;
        std::string sourcePath;  // absolute; where the item was when the batch began
        std::string targetName;  // the name it was to get (renames); empty otherwise
        bool isDirectory = false;
        // An undo of a time-attribute batch: the times it gives the item back.
        std::vector<RestoreTime> restoreTimes;
        // A rename: the item's file as planned; its undo: the file it takes back. A crash midway
        // is judged by where that file is, not by which names exist.
        std::optional<FileIdentity> identity{};

        friend bool operator==(const Item&, const Item&) = default;
    };

    Kind kind = Kind::batch;
    BatchRenameCore::UUID requestID;
    // The plan digest the batch ran under (its engine journal carries it); empty for an undo.
    std::string planDigest;
    // The batch an undo took back.
    std::optional<BatchRenameCore::UUID> undoOf;
    // The batch a crash cut off that this one continues (its first run, the whole batch as asked):
    // every run of one batch belongs to its undo.
    std::optional<BatchRenameCore::UUID> resumesBatch;
    AppOperationFamilyV1 family = AppOperationFamilyV1::fileRename;
    std::optional<BatchRenameCore::JSONObject> operationSpec;
    std::int64_t createdAtMilliseconds = 0;
    std::vector<Item> items;

    // The folder the items share, or the first item's folder; empty without items.
    std::string folder() const;
    // Whether the family renames in place (no processing destination), so a name alone says where
    // an item ends.
    bool renamesInPlace() const;

    std::string encode() const;
    // The encoding of this manifest as made at `createdAtMilliseconds` (its own time left as it is).
    std::string encode(std::int64_t createdAtMilliseconds) const;

    // One item as encoded, read where it is held.
    struct ItemView {
        std::string_view itemID;
        std::string_view sourcePath;
        std::string_view targetName;
        bool isDirectory = false;
        const std::vector<RestoreTime>* restoreTimes = nullptr; // none when null
        const FileIdentity* identity = nullptr;                 // none when null
    };
    // The encoding of this manifest's fields with `count` items, `itemAt(i)` in the place of its
    // own `items`, up to its creation time: everything after that time, which comes first. A long
    // list's items are read on several threads at once. withCreationTime makes it whole, so that
    // a manifest can be held encoded, without its items as values, until the moment it is made at.
    std::string encodeAfterCreationTime(std::size_t count, const std::function<ItemView(std::size_t)>& itemAt) const;
    static std::string withCreationTime(std::int64_t createdAtMilliseconds, std::string encodedAfterCreationTime);
    // Throws BatchRenameCore's DecodingError (or std::exception) for anything that is not a
    // manifest this program wrote.
    static OperationBatchManifestV1 decode(std::string_view bytes);

    friend bool operator==(const OperationBatchManifestV1&, const OperationBatchManifestV1&) = default;
};

} // namespace LQBatchRename
