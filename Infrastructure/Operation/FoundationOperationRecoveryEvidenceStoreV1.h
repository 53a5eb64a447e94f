#pragma once

#include "Infrastructure/Operation/FoundationOperationRecoveryEvidenceErrorV1.h"
#include "Infrastructure/Operation/FoundationRelaunchEvidenceRecordV1.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename::Infrastructure {

class FileSystemCalling;

// The durable store of relaunch evidence records: one file per plan reference in one folder,
// named "<sha256 of the reference, lower-case hex>.evidence", holding the record's compact JSON.
// A record is stored under both of its references (one file when they are equal), so the reader
// finds it from either. A later record under the same reference replaces the earlier file whole;
// a file goes through removeRecord() (when the journal of its item finishes or is removed) or
// through removeRecordsExcept() (the start's sweep of what earlier processes left unneeded).
//
// Durability: each file is written to a new hidden temporary file in the folder (O_CREAT|O_EXCL,
// 0600), fsync'd, renamed over the final name, and after all files the folder is fsync'd. A
// crash leaves either the old file or the new one, never a torn one (a leftover temporary file is
// hidden and never read). The folder is created on demand with its missing parents (0700 each,
// each synced into its parent) and kept at 0700; files are 0600. A writer holds a lock on its
// temporary file while it exists; the first write of a store removes the temporary files that
// earlier processes left (see StaleTemporaryFiles).
//
// Any thread may call it at any time: every writer renames a temporary file of its own into
// place, so concurrent writes of one reference leave one whole record (the last renamed); a
// removal runs while no write of this store is under way.
class FoundationOperationRecoveryEvidenceStoreV1 {
public:
    // `directory`: the evidence folder (normally
    // OperationStorageLocations::operationRecoveryEvidenceDirectory()), absolute, taken in
    // standardized form. Touches nothing on disk. The calls port must outlive the store; tests
    // pass a fake that fails chosen calls.
    FoundationOperationRecoveryEvidenceStoreV1(std::string directory, FileSystemCalling& calls);

    FoundationOperationRecoveryEvidenceStoreV1(const FoundationOperationRecoveryEvidenceStoreV1&) = delete;
    FoundationOperationRecoveryEvidenceStoreV1& operator=(const FoundationOperationRecoveryEvidenceStoreV1&) = delete;

    const std::string& directory() const { return m_directory; }
    // The calls the store makes.
    FileSystemCalling& calls() const { return *m_calls; }

    // Writes the record's files (the record is validated again first: invalidRecord). Errors:
    // invalidRecord; the canonical writer's EncodingError; std::system_error with the errno of a
    // failed folder creation, open, write, fsync or rename (files already renamed into place stay;
    // the folder is then not synced); directorySyncFailed(errno), with the errno also nested in it
    // as a std::system_error, when the final folder sync fails.
    void persist(const FoundationRelaunchEvidenceRecordV1& record);

    // The record stored under `reference`, or nothing when there is none (an empty reference,
    // no folder, no file). A file that cannot be read is std::system_error; one that does not
    // decode is the decoder's error (DecodingError, invalidRecord, ...); a record that names
    // neither reference as `reference` is evidenceIdentityMismatch.
    std::optional<FoundationRelaunchEvidenceRecordV1> record(const std::string& reference) const;

    // Removes the file of `reference` when it holds the record of item `itemID` with
    // `finalTargetReference` (the record another item wrote under a shared reference stays, and so
    // does a file that cannot be read or decoded). True when a file was removed. Never throws.
    bool removeRecord(const std::string& reference, const std::string& itemID,
                      const std::string& finalTargetReference);

    // Removes every record file that an earlier process wrote (modified before this store was
    // made) and whose name is not the file of one of `keptReferences`, together with the
    // temporary files earlier processes left; files this process wrote stay, whatever their
    // reference. How many record files went. A missing folder is not created. Never throws.
    std::size_t removeRecordsExcept(const std::vector<std::string>& keptReferences) noexcept;

    // Removes the temporary files that earlier processes left (as the first write does), once per
    // store: called at the launch inspection so that they do not wait for the next batch. A
    // missing folder is not created. Never throws.
    void removeStaleTemporaries() noexcept;

    // The file name of `reference`: 64 lower-case hex digits of SHA-256(reference) + ".evidence".
    static std::string fileName(std::string_view reference);
    // The full path of that file in this store's folder.
    std::string fileURL(std::string_view reference) const;

private:
    // Removes the temporary files earlier processes left in the open folder (once per store).
    void sweepStaleTemporaries(int folderFD);

    std::string m_directory;
    FileSystemCalling* m_calls;
    // When the store was made (real time, nanoseconds since 1970): files modified before it were
    // written by earlier processes.
    std::int64_t m_madeAtNanoseconds = 0;
    std::once_flag m_swept;
    // Shared by writes, exclusive for a removal, so that no record is written between the check
    // of a file and its removal.
    std::shared_mutex m_removal;
};

} // namespace LQBatchRename::Infrastructure
