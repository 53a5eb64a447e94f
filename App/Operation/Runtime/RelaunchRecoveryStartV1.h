#pragma once

#include "App/Operation/Runtime/OperationBatchManifestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/RelaunchRecoveryContractsV1.h"
#include "Packages/Support/UUID.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace BatchRenameCore {
class RelaunchItemEvidenceReadingV1;
}

namespace LQBatchRename {

namespace Infrastructure {
class FileSystemCalling;
class FoundationOperationJournalStoreV1;
class FoundationOperationRecoveryEvidenceStoreV1;
class OperationBatchRecordStoreV1;
} // namespace Infrastructure

// One batch (or undo) that an earlier run began and a crash cut off before its end.
struct UnfinishedBatchV1 {
    enum class Kind { batch, undo };
    // What the notice offers: continue the items left, look at what is known and accept it, or
    // nothing but the reason.
    enum class Offer { resume, confirm, blocked };
    enum class ItemState { done, notStarted, uncertain, failed };

    struct Item {
        std::string itemID;
        std::string path; // where it was when the batch began; empty when unknown
        std::string name; // the name it was to get; empty when unknown
        ItemState state = ItemState::uncertain;

        friend bool operator==(const Item&, const Item&) = default;
    };

    Kind kind = Kind::batch;
    // The batch's request (or the undo's own ID): the key of the user's answer.
    BatchRenameCore::UUID requestID;
    std::optional<BatchRenameCore::UUID> journalID;
    // The journal inspection's verdict (batches with a journal only).
    std::optional<BatchRenameCore::RelaunchRecoveryClassificationV1> classification;
    // What it was asked to do; absent when the program kept no record of it.
    std::optional<OperationBatchManifestV1> manifest;
    // For a run that continued a batch an earlier crash cut off: that batch's first run, every
    // item the batch was asked to do (its undo takes back every run's); absent otherwise or when
    // its record is gone.
    std::optional<OperationBatchManifestV1> wholeBatch;
    std::int64_t done = 0;
    std::int64_t notStarted = 0; // -1: unknown (no record of the batch)
    std::int64_t uncertain = 0;
    std::int64_t failed = 0;
    Offer offer = Offer::confirm;
    // resume: the items to run, in the batch's order. blocked: why, in words.
    std::vector<std::string> resumeItemIDs;
    std::string blockedReason;
    // Known item by item (from the record, completed by the journal); the journal's items only
    // when there is no record.
    std::vector<Item> items;

    // The preview command that runs the items left, as a batch of their own.
    AppOperationPreviewCommandV1 resumeCommand() const;
};

// What the start found and did.
struct RelaunchRecoveryFindingsV1 {
    std::vector<UnfinishedBatchV1> batches; // newest first
    // Each repair, in words (a folder brought back from a hidden name, partial files removed).
    std::vector<std::string> repairs;
    // Why the journals could not be looked at, in words; absent when they could.
    std::optional<std::string> problem;
};

// The start's look at what earlier runs left: before anything else runs, folders left under a
// staging name by a folder batch cut off between its two moves are put back (their new name when
// the folder's journal shows the first move done, else their old name; never over an existing
// name), and the partial files a killed creation or export left in its folder are removed. Then
// every batch whose journal never finished or stopped at a safe point (recovery-required) — one
// batch once, however many journals it wrote — and every undo whose record remains, is listed with
// what is known of it, unless the user already answered it. A batch that ran to its end, whatever
// its result, is not listed.
//
// Last, when every journal could be read, the recovery evidence files that earlier processes
// wrote and that no unfinished journal may still read are removed (see
// FoundationOperationRecoveryEvidenceStoreV1::removeRecordsExcept), as are the records of batches
// whose journals are gone.
//
// Reads the journals and records through their stores and the file system through `calls`; writes
// nothing but the repairs and those removals. Never throws.
class RelaunchRecoveryStartV1 {
public:
    RelaunchRecoveryStartV1(Infrastructure::FoundationOperationJournalStoreV1& journals,
                            Infrastructure::FoundationOperationRecoveryEvidenceStoreV1& evidence,
                            Infrastructure::OperationBatchRecordStoreV1& records,
                            BatchRenameCore::RelaunchItemEvidenceReadingV1& evidenceReader,
                            Infrastructure::FileSystemCalling& calls, std::function<std::int64_t()> nowMilliseconds);

    RelaunchRecoveryFindingsV1 run();

    // The hidden name a folder batch gives a folder between its two moves.
    static bool isStagingName(std::string_view name);
    // The name prefixes of the partial files creation and extraction write before their final
    // names.
    static bool isPartialOutputName(std::string_view name);

private:
    Infrastructure::FoundationOperationJournalStoreV1* m_journals;
    Infrastructure::FoundationOperationRecoveryEvidenceStoreV1* m_evidence;
    Infrastructure::OperationBatchRecordStoreV1* m_records;
    BatchRenameCore::RelaunchItemEvidenceReadingV1* m_evidenceReader;
    Infrastructure::FileSystemCalling* m_calls;
    std::function<std::int64_t()> m_now;
};

} // namespace LQBatchRename
