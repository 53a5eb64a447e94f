#pragma once

#include "Packages/Support/UUID.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename::Infrastructure {

class FileSystemCalling;

// What the program keeps beside its journals so that a batch cut off by a crash can be shown and
// finished at the next start: one record per executed batch or undo ("<id>.batch", the caller's
// bytes) and one answer per batch the user has dealt with ("<id>.answer"). Both are written
// durably: a temporary file (O_EXCL, 0600) is written, synced and renamed into place, and the
// folder (0700, created with its parents on the first write) is synced.
//
// Thread-safe: every call works on the files alone.
class OperationBatchRecordStoreV1 {
public:
    // `directory`: the folder (normally "OperationRecoveryBatches" beside the journal folder).
    // Nothing is touched until the first call.
    OperationBatchRecordStoreV1(std::string directory, FileSystemCalling& calls);

    const std::string& directory() const { return m_directory; }

    // Throws std::system_error when the record cannot be made durable.
    void writeRecord(const BatchRenameCore::UUID& id, std::string_view bytes);
    // Absent when there is none or it cannot be read.
    std::optional<std::string> readRecord(const BatchRenameCore::UUID& id) const;
    // Removes the record, if any; never throws.
    void removeRecord(const BatchRenameCore::UUID& id) noexcept;
    // The IDs of every record in the folder (none when the folder is missing or unreadable).
    std::vector<BatchRenameCore::UUID> records() const;

    // Records that the user answered the notice of batch `id` (`answer`: a short ASCII word).
    // Throws std::system_error when it cannot be made durable.
    void writeAnswer(const BatchRenameCore::UUID& id, std::string_view answer);
    bool isAnswered(const BatchRenameCore::UUID& id) const;

    // A note that a partial output file is about to be made in `folder` (at `atMilliseconds`), so
    // that one a crash leaves behind is found at the next start; its ID, for forgetting it once
    // the file is gone again. Throws std::system_error when it cannot be made durable.
    BatchRenameCore::UUID notePartialOutput(std::string_view folder, std::int64_t atMilliseconds);
    void forgetPartialOutput(const BatchRenameCore::UUID& note) noexcept;
    struct PartialOutputNote {
        BatchRenameCore::UUID id;
        std::string folder;
        std::int64_t atMilliseconds = 0;
    };
    std::vector<PartialOutputNote> partialOutputs() const;

    // Removes the record and the answer of batch `id` (its journal is gone); never throws.
    void removeBatch(const BatchRenameCore::UUID& id) noexcept {
        removeRecord(id);
        removeAnswer(id);
    }

    // Removes the record and the answer of every batch for which `keep` answers false; never throws.
    template <class Keep>
    void prune(Keep&& keep) noexcept {
        for (const auto& id : records()) {
            if (!keep(id)) removeBatch(id);
        }
    }

private:
    void writeFile(const std::string& name, std::string_view bytes);
    void removeAnswer(const BatchRenameCore::UUID& id) noexcept;

    std::string m_directory;
    FileSystemCalling* m_calls;
};

} // namespace LQBatchRename::Infrastructure
