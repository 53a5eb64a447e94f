#pragma once

#include "Infrastructure/Operation/FoundationOperationJournalStoreV1.h"
#include "Infrastructure/Operation/RelaunchRecoveryInspectingV1.h"
#include "Packages/Support/UUID.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace BatchRenameCore {
class RelaunchItemEvidenceReadingV1;
}

namespace LQBatchRename::Infrastructure {

// One inspection: the state, every journal file that could not be named or loaded, and every
// journal that needs recovery but is not the one planned.
struct FoundationOperationRelaunchInspectionV1 {
    AppOperationRelaunchRecoveryStateV1 state = AppOperationRelaunchRecoveryStateV1::unavailable();
    std::vector<OperationJournalListingEntryV1> journalProblems; // newest first, as listed
    // Newest first. Journals that ended partial, failed or recovery-required, or never ended,
    // within their retention, besides the one the state plans (all of them when none is planned).
    std::vector<BatchRenameCore::UUID> unplannedJournalsNeedingRecovery;

    friend bool operator==(const FoundationOperationRelaunchInspectionV1&, const FoundationOperationRelaunchInspectionV1&) = default;
};

// Looks, after a launch, for the newest journal that did not end cleanly and has the core's
// relaunch planner judge it with the evidence reader and the current time.
//
// The journals are listed newest first, one file at a time, so one bad file never hides the
// others. Walking the list from the newest:
// - a journal that finished succeeded or cancelled is passed over, and so is a file whose name
//   is not a journal ID or that vanished while it was listed (reported);
// - the first journal that still needs recovery (finished partial, failed or recovery-required,
//   or never finished) is planned; every older one that needs recovery is reported beside the
//   plan (unplannedJournalsNeedingRecovery), so none is invisible after a relaunch;
// - a journal that cannot be read back (reported; the planner classifies it corruptJournal) and
//   a finished journal past its retention (the planner classifies it abandoned) are planned only
//   when no journal needs recovery, the newest unreadable one first, else the newest expired one;
// - a journal that ran out of memory while it was loaded or decoded is reported and never
//   planned: that says nothing about the journal. When nothing else is planned, the inspection
//   is unavailable rather than claiming that nothing is pending.
// A folder that cannot be listed at all makes the inspection unavailable, and so does a planned
// journal that runs out of memory in the planner (it is then reported as unplanned).
//
// Keeps no state between calls. Holds the store and the reader by reference; both must outlive
// the inspector.
class FoundationOperationRelaunchRecoveryInspectorV1 final : public AppOperationRelaunchRecoveryInspectingV1 {
public:
    // `nowMilliseconds`: milliseconds since 1970-01-01 UTC; read once per inspection, and only when
    // the folder holds a journal file.
    FoundationOperationRelaunchRecoveryInspectorV1(FoundationOperationJournalStoreV1& store,
                                                   BatchRenameCore::RelaunchItemEvidenceReadingV1& evidenceReader,
                                                   std::function<std::int64_t()> nowMilliseconds);
    // An inspector whose clock always answers `fixedNowMilliseconds`.
    FoundationOperationRelaunchRecoveryInspectorV1(FoundationOperationJournalStoreV1& store,
                                                   BatchRenameCore::RelaunchItemEvidenceReadingV1& evidenceReader,
                                                   std::int64_t fixedNowMilliseconds);

    // The wall clock: the current time's seconds since 1970 times 1000, truncated toward zero.
    static std::int64_t systemNowMilliseconds();

    // Never throws: every problem becomes one of the states.
    AppOperationRelaunchRecoveryStateV1 inspectAtLaunch() override;
    // The same inspection, with the journal files that could not be named or loaded.
    FoundationOperationRelaunchInspectionV1 inspect();

private:
    FoundationOperationJournalStoreV1* m_store;
    BatchRenameCore::RelaunchItemEvidenceReadingV1* m_evidenceReader;
    std::function<std::int64_t()> m_nowMilliseconds;
};

} // namespace LQBatchRename::Infrastructure
