#pragma once

#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryPortsV1.h"

#include <string>

namespace LQBatchRename::Infrastructure {

class FileIdentityReading;
class FileSystemCalling;
class FoundationOperationRecoveryEvidenceStoreV1;
struct FoundationRelaunchEvidenceRecordV1;

// The reader's verdict on one location, compared with an item's evidence record.
enum class RelaunchLocationSnapshotV1 { matches, mismatch, missing, unavailable };

// Answers the relaunch planner's question for one item that was executing when the process
// ended: find the item's evidence record under its source or final target reference, look at the
// source and target locations as they are now, and decide.
//
// Holds its store and identity reader by reference; both must outlive the reader. Any thread may
// call it (the store serialises its own file work; the rest holds no state).
class FoundationOperationRelaunchEvidenceReaderV1 final : public BatchRenameCore::RelaunchItemEvidenceReadingV1 {
public:
    FoundationOperationRelaunchEvidenceReaderV1(const FoundationOperationRecoveryEvidenceStoreV1& store,
                                           const FileIdentityReading& identityReader, FileSystemCalling& calls)
        : m_store(&store), m_identityReader(&identityReader), m_calls(&calls) {}

    // Throws only what the two store lookups throw (an unreadable or malformed evidence file).
    // No record, records that disagree, a record of another item, an identity or digest that
    // cannot be read: unavailable.
    BatchRenameCore::RelaunchItemEvidenceV1 evidence(const BatchRenameCore::JournalItemDescriptorV1& item) override;

    // The verdict on `path` (nothing there, a link followed: missing). With `requireIdentityMatch`
    // the identity must be the record's expected identity (same resource); without it only the
    // kind must agree. When the record requires it, the content digest must match too.
    RelaunchLocationSnapshotV1 snapshot(const std::string& path, const FoundationRelaunchEvidenceRecordV1& expected,
                                        bool requireIdentityMatch) const;

    // The decision table over the target's and the source's verdicts. The kind only:
    // targetCommitted still needs the target's final identity (see evidence()).
    static BatchRenameCore::RelaunchItemEvidenceV1::Kind decide(RelaunchLocationSnapshotV1 target,
                                                                RelaunchLocationSnapshotV1 source,
                                                                bool sourcePreserved);

private:
    const FoundationOperationRecoveryEvidenceStoreV1* m_store;
    const FileIdentityReading* m_identityReader;
    FileSystemCalling* m_calls;
};

// A reader that can tell nothing: every item is unavailable. Never throws.
class UnavailableRelaunchEvidenceReaderV1 final : public BatchRenameCore::RelaunchItemEvidenceReadingV1 {
public:
    BatchRenameCore::RelaunchItemEvidenceV1 evidence(const BatchRenameCore::JournalItemDescriptorV1&) override {
        return BatchRenameCore::RelaunchItemEvidenceV1::unavailable();
    }
};

} // namespace LQBatchRename::Infrastructure
