#pragma once

#include "Packages/BatchRenameCore/OperationCore/Recovery/RelaunchRecoveryContractsV1.h"

#include <cstdint>
#include <string_view>

namespace BatchRenameCore {

class RelaunchItemEvidenceReadingV1;

// Judges, after a relaunch, what recovery may do with the journal of an interrupted batch. Changes
// nothing: it reads the journal, asks the evidence reader about an item that was executing when
// the process ended, and returns a plan. Holds its port by reference (it must outlive the planner).
class RelaunchRecoveryPlannerV1 {
public:
    explicit RelaunchRecoveryPlannerV1(RelaunchItemEvidenceReadingV1& evidenceReader)
        : m_evidenceReader(&evidenceReader) {}

    // `journalBytes` may be anything; `nowMilliseconds` is on the clock of the journal's creation
    // time. A journal that cannot be read is corruptJournal, one whose retention ran out is
    // abandoned. An unfinished journal is never claimed as recovered: without its plan nobody can
    // tell whether items after the last recorded one were still to run.
    // The only failure that escapes is std::bad_alloc, which says nothing about the journal.
    RelaunchRecoveryPlanV1 plan(std::string_view journalBytes, std::int64_t nowMilliseconds) const;

    // The plan, and whether the journal leaves nothing to recover: the batch ran to its end as
    // failed, every item it recorded failed, and none was executing, committed, cancelled or
    // left to run, and it owns no artifact still on record, so nothing on disk changed.
    struct Judgement {
        RelaunchRecoveryPlanV1 plan;
        bool nothingToRecover = false;
    };
    Judgement judge(std::string_view journalBytes, std::int64_t nowMilliseconds) const;

private:
    RelaunchItemEvidenceReadingV1* m_evidenceReader;
};

} // namespace BatchRenameCore
