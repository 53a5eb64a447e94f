#include "Infrastructure/Operation/FoundationOperationRelaunchRecoveryInspectorV1.h"

#include "Packages/BatchRenameCore/OperationCore/Journal/JournalCodecV1.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryPortsV1.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/RelaunchRecoveryPlannerV1.h"

#include <chrono>
#include <exception>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

namespace LQBatchRename::Infrastructure {

using BatchRenameCore::JournalTerminalStateV1;
using Problem = OperationJournalListingEntryV1::Problem;

namespace {

// What a listed journal asks of relaunch recovery, most urgent last. `outOfMemory`: the journal
// could not be judged in the memory available; it is never planned.
enum class Attention { outOfMemory, none, expired, unreadable, needed };

// Whether relaunch recovery must look at a journal that ended (or never did) in `terminal`, at
// `now`.
Attention attentionFor(const BatchRenameCore::OperationJournalV1& journal, std::int64_t now) {
    const std::optional<JournalTerminalStateV1> terminal = journal.terminalState();
    if (terminal == JournalTerminalStateV1::succeeded || terminal == JournalTerminalStateV1::cancelled) return Attention::none;
    if (journal.retentionDisposition(now) == BatchRenameCore::JournalRetentionDispositionV1::eligibleForRemoval) {
        return Attention::expired;
    }
    return Attention::needed;
}

// Whether relaunch recovery must look at this listed journal at `now`.
Attention attentionFor(const OperationJournalListingEntryV1& entry, std::int64_t now) {
    if (entry.problem) {
        switch (*entry.problem) {
        case Problem::unreadable: return Attention::unreadable;
        case Problem::outOfMemory: return Attention::outOfMemory;
        case Problem::misnamed:
        case Problem::vanished: break;
        }
        return Attention::none;
    }
    // A finished journal listed by its ends: its last record decides.
    if (entry.finishedEnds) return attentionFor(*entry.finishedEnds, now);
    std::optional<BatchRenameCore::OperationJournalV1> journal;
    try {
        journal.emplace(BatchRenameCore::JournalCodecV1::decode(entry.encodedJournal));
    } catch (const std::bad_alloc&) {
        return Attention::outOfMemory;
    } catch (const std::exception&) {
        return Attention::unreadable; // the planner classifies what does not decode
    }
    return attentionFor(*journal, now);
}

} // namespace

FoundationOperationRelaunchRecoveryInspectorV1::FoundationOperationRelaunchRecoveryInspectorV1(
    FoundationOperationJournalStoreV1& store, BatchRenameCore::RelaunchItemEvidenceReadingV1& evidenceReader,
    std::function<std::int64_t()> nowMilliseconds)
    : m_store(&store), m_evidenceReader(&evidenceReader), m_nowMilliseconds(std::move(nowMilliseconds)) {}

FoundationOperationRelaunchRecoveryInspectorV1::FoundationOperationRelaunchRecoveryInspectorV1(
    FoundationOperationJournalStoreV1& store, BatchRenameCore::RelaunchItemEvidenceReadingV1& evidenceReader,
    std::int64_t fixedNowMilliseconds)
    : FoundationOperationRelaunchRecoveryInspectorV1(store, evidenceReader,
                                                     [fixedNowMilliseconds] { return fixedNowMilliseconds; }) {}

std::int64_t FoundationOperationRelaunchRecoveryInspectorV1::systemNowMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

AppOperationRelaunchRecoveryStateV1 FoundationOperationRelaunchRecoveryInspectorV1::inspectAtLaunch() {
    FoundationOperationRelaunchInspectionV1 inspection = inspect();
    if (inspection.state.kind() != AppOperationRelaunchRecoveryStateV1::Case::recoveryPlan) return inspection.state;
    return AppOperationRelaunchRecoveryStateV1::recoveryPlan(*inspection.state.plan(),
                                                             std::move(inspection.unplannedJournalsNeedingRecovery));
}

FoundationOperationRelaunchInspectionV1 FoundationOperationRelaunchRecoveryInspectorV1::inspect() {
    FoundationOperationRelaunchInspectionV1 inspection;
    try {
        std::vector<OperationJournalListingEntryV1> entries;
        try {
            // Finished journals are judged by their last record; only those that need recovery
            // are read whole below.
            entries = m_store->journalsNewestFirst(true);
        } catch (const std::exception&) {
            inspection.state = AppOperationRelaunchRecoveryStateV1::unavailable();
            return inspection;
        }
        inspection.state = AppOperationRelaunchRecoveryStateV1::noPendingJournal();
        if (entries.empty()) return inspection;

        const std::int64_t now = m_nowMilliseconds();
        const BatchRenameCore::RelaunchRecoveryPlannerV1 planner(*m_evidenceReader);
        // A journal listed by its ends is read whole when it has to be planned. One that cannot be
        // read then is reported like any journal that could not be loaded.
        const auto readWhole = [&](OperationJournalListingEntryV1& entry) {
            if (!entry.finishedEnds) return;
            entry.finishedEnds.reset();
            try {
                const auto journal = m_store->loadJournal(*entry.journalID);
                if (journal) {
                    entry.encodedJournal = BatchRenameCore::JournalCodecV1::encode(*journal);
                    return;
                }
                entry.problem = Problem::vanished;
                entry.failureCode = "missingBaseSnapshot";
            } catch (const std::bad_alloc&) {
                entry.problem = Problem::outOfMemory;
                entry.failureCode = "outOfMemory";
            } catch (const std::exception& error) {
                entry.problem = Problem::unreadable;
                entry.failureCode = error.what();
            }
            std::string().swap(entry.encodedJournal);
        };

        // The newest journal that can still be recovered is planned; the others that need
        // recovery are reported. One that cannot be read or is past its retention must not hide
        // an older one that can: it is planned only when no journal needs recovery, an unreadable
        // one before an expired one. A batch that failed throughout without changing anything
        // needs nothing.
        OperationJournalListingEntryV1* chosen = nullptr;
        Attention chosenAttention = Attention::none;
        std::optional<BatchRenameCore::RelaunchRecoveryPlanV1> chosenPlan;
        bool memoryFailed = false;
        for (OperationJournalListingEntryV1& entry : entries) {
            Attention attention = attentionFor(entry, now);
            const bool endedFailed =
                entry.finishedEnds && entry.finishedEnds->terminalState() == JournalTerminalStateV1::failed;
            const bool plannedHere = attention == Attention::needed && (endedFailed || chosenAttention != Attention::needed);
            std::optional<BatchRenameCore::RelaunchRecoveryPlanV1> plan;
            if (plannedHere) {
                readWhole(entry);
                if (entry.problem) {
                    attention = entry.problem == Problem::outOfMemory ? Attention::outOfMemory
                                : entry.problem == Problem::unreadable ? Attention::unreadable
                                                                       : Attention::none;
                } else {
                    try {
                        auto judgement = planner.judge(entry.encodedJournal, now);
                        if (judgement.nothingToRecover) attention = Attention::none;
                        else plan = std::move(judgement.plan);
                    } catch (const std::bad_alloc&) {
                        memoryFailed = true;
                        inspection.unplannedJournalsNeedingRecovery.push_back(*entry.journalID);
                        std::string().swap(entry.encodedJournal);
                        continue;
                    }
                }
            }
            if (attention == Attention::outOfMemory && !entry.problem) {
                // Listed, but too large to decode here: reported like a journal that could not
                // be loaded.
                entry.problem = Problem::outOfMemory;
                entry.failureCode = "outOfMemory";
                std::string().swap(entry.encodedJournal);
            }
            if (entry.problem) inspection.journalProblems.push_back(entry);
            memoryFailed = memoryFailed || attention == Attention::outOfMemory;
            if (attention == Attention::needed && chosenAttention == Attention::needed) {
                inspection.unplannedJournalsNeedingRecovery.push_back(*entry.journalID);
                std::string().swap(entry.encodedJournal); // never planned: its bytes can go
                continue;
            }
            if (attention > chosenAttention) {
                if (chosen && chosenAttention != Attention::needed) std::string().swap(chosen->encodedJournal);
                chosen = &entry;
                chosenAttention = attention;
                chosenPlan = std::move(plan);
            } else if (attention != Attention::needed) {
                std::string().swap(entry.encodedJournal);
            }
        }
        if (chosen == nullptr) {
            if (memoryFailed) inspection.state = AppOperationRelaunchRecoveryStateV1::unavailable();
            return inspection;
        }
        if (chosenPlan) {
            inspection.state = AppOperationRelaunchRecoveryStateV1::recoveryPlan(std::move(*chosenPlan));
            return inspection;
        }

        // An expired journal listed by its ends is read whole for the planner, which classifies
        // it; a journal that could not be loaded is judged from no bytes at all: corruptJournal.
        readWhole(*chosen);
        const std::string_view bytes = chosen->problem ? std::string_view{} : std::string_view{chosen->encodedJournal};
        try {
            inspection.state = AppOperationRelaunchRecoveryStateV1::recoveryPlan(planner.plan(bytes, now));
        } catch (const std::bad_alloc&) {
            if (chosenAttention == Attention::needed) {
                inspection.unplannedJournalsNeedingRecovery.insert(inspection.unplannedJournalsNeedingRecovery.begin(),
                                                                   *chosen->journalID);
            }
            inspection.state = AppOperationRelaunchRecoveryStateV1::unavailable();
        }
        return inspection;
    } catch (...) {
        // Memory exhaustion or a failing clock: nothing could be inspected.
        inspection.state = AppOperationRelaunchRecoveryStateV1::unavailable();
        return inspection;
    }
}

} // namespace LQBatchRename::Infrastructure
