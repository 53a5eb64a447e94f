/*
 * Stores one evidence record and sorts what can go wrong by whether the exception carries an
 * errno: with one it becomes a failure of the whole batch, without one it goes on to the caller as
 * it was.
 */
#include "App/Operation/Rename/RelaunchEvidenceWritingV1.h"

#include "Infrastructure/Operation/FoundationOperationRecoveryEvidenceStoreV1.h"
#include "Packages/BatchRenameCore/OperationContracts/StorageFailureCodeV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionErrorV1.h"

#include <exception>

namespace LQBatchRename {

namespace {
constexpr const char* kEvidenceWriteFailed = "recovery-evidence-write-failed";
} // namespace

void persistRelaunchEvidence(Infrastructure::FoundationOperationRecoveryEvidenceStoreV1& store,
                             const Infrastructure::FoundationRelaunchEvidenceRecordV1& record) {
    try {
        store.persist(record);
    } catch (const std::exception& error) {
        // Only a failed system call carries an errno; the record's own faults pass unchanged.
        const std::optional<std::int32_t> rawErrno = BatchRenameCore::RenameDiagnosticEventV1::nativeErrno(error);
        // The bare throw passes on the exception in flight with its full type; throwing error by
        // name would slice it to std::exception.
        if (!rawErrno) throw;
        throw BatchRenameCore::BatchExecutionErrorV1::batchResourceFailed(
            BatchRenameCore::StorageFailureCodeV1::code(kEvidenceWriteFailed, rawErrno), rawErrno);
    }
}

} // namespace LQBatchRename
