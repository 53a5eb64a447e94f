#pragma once

namespace LQBatchRename {

namespace Infrastructure {
class FoundationOperationRecoveryEvidenceStoreV1;
struct FoundationRelaunchEvidenceRecordV1;
} // namespace Infrastructure

// Writes an item's relaunch evidence before its effect, for the rename adapters. Every item of a
// batch writes into the same evidence folder, so a write that fails on a system call (no space or
// no inodes left, quota, I/O, the folder itself) would fail each later item the same way: it is
// thrown as BatchExecutionErrorV1 batchResourceFailed, which fails the item and leaves the rest of
// the batch not started, with the code "disk-full" when the storage is exhausted, else
// "recovery-evidence-write-failed", and the errno. Any other error (a record that breaks its rule)
// is thrown unchanged.
void persistRelaunchEvidence(Infrastructure::FoundationOperationRecoveryEvidenceStoreV1& store,
                             const Infrastructure::FoundationRelaunchEvidenceRecordV1& record);

} // namespace LQBatchRename
