#pragma once

#include "Infrastructure/Operation/FoundationOperationRecoveryEvidenceErrorV1.h"
#include "Infrastructure/Operation/FoundationRelaunchEvidenceRecordV1.h"

#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {

class FileSystemCalling;

// The durable store of relaunch evidence records: one file per plan reference in one folder,
// named "<sha256 of the reference, lower-case hex>.evidence", holding the record's compact JSON.
// A record is stored under both of its references (one file when they are equal), so the reader
// finds it from either. Files are never deleted; a later record under the same reference
// replaces the earlier file whole.
//
// Durability: each file is written to a new hidden temporary file in the folder (O_CREAT|O_EXCL,
// 0600), fsync'd, renamed over the final name, and after all files the folder is fsync'd. A
// crash leaves either the old file or the new one, never a torn one (a leftover temporary file is
// hidden and never read). The folder is created on demand with its missing parents (0700 each)
// and kept at 0700; files are 0600.
//
// Keeps nothing in memory beyond its folder, so any thread may call it at any time: every writer
// renames a temporary file of its own into place, so concurrent writes of one reference leave one
// whole record (the last renamed).
class FoundationOperationRecoveryEvidenceStoreV1 {
public:
    // `directory`: the evidence folder (normally
    // OperationStorageLocations::operationRecoveryEvidenceDirectory()), absolute, taken in
    // standardized form. Touches nothing on disk. The calls port must outlive the store; tests
    // pass a fake that fails chosen calls.
    explicit FoundationOperationRecoveryEvidenceStoreV1(std::string directory);
    FoundationOperationRecoveryEvidenceStoreV1(std::string directory, FileSystemCalling& calls);

    FoundationOperationRecoveryEvidenceStoreV1(const FoundationOperationRecoveryEvidenceStoreV1&) = delete;
    FoundationOperationRecoveryEvidenceStoreV1& operator=(const FoundationOperationRecoveryEvidenceStoreV1&) = delete;

    const std::string& directory() const { return m_directory; }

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

    // The file name of `reference`: 64 lower-case hex digits of SHA-256(reference) + ".evidence".
    static std::string fileName(std::string_view reference);
    // The full path of that file in this store's folder.
    std::string fileURL(std::string_view reference) const;

private:
    std::string m_directory;
    FileSystemCalling* m_calls;
};

} // namespace LQBatchRename::Infrastructure
