/*
 * Feeds an execution engine with scripted collaborators, builds matching requests and plans for
 * it, and turns the journal it leaves into readable lines. A test makes a submission, sets a
 * script or hooks on the harness's fakes, and submits it. The engine then calls the fakes; the
 * adapter, progress and diagnostic fakes record what they are given before they hand over to the
 * test's function. Afterwards the test compares the recordings, the report and the journal trace
 * with what it expects.
 */
#pragma once

// Fakes and a small harness for the execution engine's tests. Every fake can run a hook inside its
// call, so a test can cancel, block or release at an exact step of a run without sleeping.

#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/CoordinatorJournalItemDescribing.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticReceivingV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionEngineV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionItemAdaptingV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionProgressReportingV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalSession.h"
#include "support/Gate.h"
#include "support/InMemoryJournalStore.h"
#include "support/RefusingWorkerThreadStarting.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace BatchRenameCore::EngineTesting {

using LQBatchRename::TestSupport::Gate;

// Commits every item ("identity-<id>", "name-<id>") unless the script says otherwise.
class ScriptedAdapter final : public BatchExecutionItemAdaptingV1 {
public:
    using Script = std::function<CoordinatorItemExecutionV1(const BatchPlanItemV1& item,
                                                            const JournalSideEffectAuthorizationV1& authorization)>;

    CoordinatorItemExecutionV1 execute(const OperationRequestV1&, const BatchPlanItemV1& item,
                                       const JournalSideEffectAuthorizationV1& authorization) override {
        Script script;
        {
            // The script is copied under the lock and called after the lock has ended. The mutex
            // is not recursive, so a script that calls calls() or setScript() would deadlock if it
            // were still held, and one that blocks on a gate would stall every other user of the
            // fake.
            std::scoped_lock lock(m_mutex);
            // Recorded before the script runs, so a test can already see the item in calls() while
            // its script is blocked, and an item whose script throws is listed too.
            m_calls.push_back(item.itemID());
            script = m_script;
        }
        if (script) return script(item, authorization);
        return CoordinatorItemExecutionV1::committed("identity-" + item.itemID(), "name-" + item.itemID());
    }

    void setScript(Script script) {
        std::scoped_lock lock(m_mutex);
        m_script = std::move(script);
    }
    std::vector<std::string> calls() const {
        std::scoped_lock lock(m_mutex);
        return m_calls;
    }

private:
    mutable std::mutex m_mutex;
    Script m_script;
    std::vector<std::string> m_calls;
};

// Stores each snapshot in the order in which the calls take the lock, then passes the same
// snapshot to the hook on the reporting thread, so a hook that blocks holds up the caller of
// report().
class RecordingProgressReporter final : public BatchExecutionProgressReportingV1 {
public:
    void report(const BatchExecutionProgressV1& progress) override {
        std::function<void(const BatchExecutionProgressV1&)> hook;
        {
            std::scoped_lock lock(m_mutex);
            m_snapshots.push_back(progress);
            hook = m_hook;
        }
        if (hook) hook(progress);
    }
    void setHook(std::function<void(const BatchExecutionProgressV1&)> hook) {
        std::scoped_lock lock(m_mutex);
        m_hook = std::move(hook);
    }
    std::vector<BatchExecutionProgressV1> snapshots() const {
        std::scoped_lock lock(m_mutex);
        return m_snapshots;
    }

private:
    mutable std::mutex m_mutex;
    std::function<void(const BatchExecutionProgressV1&)> m_hook;
    std::vector<BatchExecutionProgressV1> m_snapshots;
};

// Keeps every event and runs a hook on each, on the emitting thread.
class HookedDiagnosticReceiver final : public RenameDiagnosticReceivingV1 {
public:
    void receive(const RenameDiagnosticEventV1& event) override {
        std::function<void(const RenameDiagnosticEventV1&)> hook;
        {
            std::scoped_lock lock(m_mutex);
            m_events.push_back(event);
            hook = m_hook;
        }
        if (hook) hook(event);
    }
    void setHook(std::function<void(const RenameDiagnosticEventV1&)> hook) {
        std::scoped_lock lock(m_mutex);
        m_hook = std::move(hook);
    }
    // Returns copies in arrival order: all events without a stage, otherwise just those whose
    // stage() equals it.
    std::vector<RenameDiagnosticEventV1> events(std::optional<RenameDiagnosticStageV1> stage = std::nullopt) const {
        std::scoped_lock lock(m_mutex);
        std::vector<RenameDiagnosticEventV1> out;
        for (const auto& e : m_events)
            if (!stage || e.stage() == *stage) out.push_back(e);
        return out;
    }

private:
    mutable std::mutex m_mutex;
    std::function<void(const RenameDiagnosticEventV1&)> m_hook;
    std::vector<RenameDiagnosticEventV1> m_events;
};

// Describes items through the standard describer, after an optional hook.
class HookedDescriber final : public CoordinatorJournalItemDescribing {
public:
    JournalItemDescriptorV1 descriptor(const BatchPlanItemV1& item) const override {
        // The hook runs first, so it can hold the caller before a descriptor exists; if it throws,
        // none is returned. It is read without a lock, unlike the hooks of the other fakes, which
        // is why it may not change during a run.
        if (hook) hook(item);
        return PlanJournalItemDescriptorV1().descriptor(item);
    }
    std::function<void(const BatchPlanItemV1&)> hook; // set before the run starts
};

// "item-<n>" with the five journal fields.
inline BatchPlanItemV1 planItem(int n) {
    // For n = 3 the item is "item-3" with the stable identity "identity-3". The default commit of
    // ScriptedAdapter builds on the item ID instead, so its trace line reads "committed item-3
    // identity-item-3".
    const std::string s = std::to_string(n);
    return BatchPlanItemV1("item-" + s, PlanItemEligibilityV1::eligible,
                           {{"volume_id", JSONValue("volume-1")},
                            {"stable_identity", JSONValue("identity-" + s)},
                            {"source_reference", JSONValue("source-" + s)},
                            {"target_reference", JSONValue("target-" + s)},
                            {"final_target_reference", JSONValue("final-" + s)}});
}

struct Submission {
    OperationRequestV1 request;
    BatchPlanV1 plan;
};

inline Submission makeSubmission(int itemCount, OperationModeV1 mode = OperationModeV1::execute,
                                 OperationEntrypointV1 entrypoint = OperationEntrypointV1::gui,
                                 std::string payload = "payload", std::string planText = "plan") {
    // One random ID and one payload digest go into both the request and the plan, so the two
    // match. Two calls with equal arguments still differ in their request ID; a test that submits
    // the same request again must keep the Submission.
    const UUID requestID = UUID::random();
    const DigestV1 payloadDigest = DigestV1::sha256(payload);
    std::vector<BatchPlanItemV1> items;
    // Numbering starts at 1: an itemCount of 3 gives item-1 to item-3, and 0 gives a plan without
    // items.
    for (int i = 1; i <= itemCount; ++i) items.push_back(planItem(i));
    return Submission{OperationRequestV1(requestID, entrypoint, "rename-file", {}, mode, std::nullopt, std::nullopt,
                                         std::nullopt, std::nullopt, std::nullopt, payloadDigest),
                      BatchPlanV1(requestID, payloadDigest, DigestV1::sha256(planText), std::move(items))};
}

// One line per durable journal record: "prepared item-1", "cancelled item-2 request-cancelled",
// "cancellation-requested", "finished cancelled", ...
inline std::vector<std::string> journalTrace(const std::vector<JournalRecordV1>& records) {
    std::vector<std::string> lines;
    for (const JournalRecordV1& record : records) {
        const JournalEventV1& e = record.event;
        std::string line;
        // Each case dereferences the fields that belong to its kind: itemPrepared carries a whole
        // descriptor in item, while the other item cases read itemID. Kind and fields must
        // therefore agree in the records passed in.
        switch (e.kind) {
        case JournalEventKindV1::journalCreated: line = "created"; break;
        case JournalEventKindV1::itemPrepared: line = "prepared " + e.item->itemID; break;
        case JournalEventKindV1::itemExecuting: line = "executing " + *e.itemID; break;
        case JournalEventKindV1::itemCommitted: line = "committed " + *e.itemID + " " + *e.finalIdentity; break;
        case JournalEventKindV1::itemFailed: line = "failed " + *e.itemID + " " + *e.reasonCode; break;
        case JournalEventKindV1::itemCancelled: line = "cancelled " + *e.itemID + " " + *e.reasonCode; break;
        case JournalEventKindV1::cancellationRequested: line = "cancellation-requested"; break;
        case JournalEventKindV1::journalFinished: line = "finished " + std::string(rawValue(*e.terminalState)); break;
        // Kinds without a case of their own, such as migrated, show their raw name and no ID.
        default: line = std::string(rawValue(e.kind)); break;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// An engine over the fakes above and the in-memory incremental store; progress goes to `progress`
// unless another reporter is given.
struct EngineHarness {
    // A journalStore passed in replaces store for the engine alone; trace() still reads store, not
    // the replacement. The fixed policy has a terminal retention of 86,400,000 ms (one day) and a
    // recovery retention of 604,800,000 ms (seven days).
    explicit EngineHarness(std::int64_t initialTimestamp = 1000,
                           BatchExecutionEngineV1::WallClockMilliseconds wallClock = {},
                           std::shared_ptr<OperationJournalDurableStore> journalStore = nullptr,
                           std::shared_ptr<BatchExecutionProgressReportingV1> progressReporting = nullptr)
        : store(std::make_shared<Fakes::InMemoryJournalStore>()),
          engine(adapter, journalStore ? journalStore : store, describer,
                 progressReporting ? progressReporting : progress, RenameDiagnosticsV1(receiver),
                 JournalRetentionPolicyV1(86'400'000, 604'800'000), initialTimestamp, std::move(wallClock), threads) {}

    // Use this for submissions the engine will accept. A failed EXPECT does not leave the
    // function, and the result is dereferenced right after it, so a test of a refusal should call
    // engine.submit() itself.
    BatchExecutionReportV1 run(const Submission& s) {
        const auto answer = engine.submit(s.request, s.plan);
        EXPECT_EQ(answer.kind(), BatchExecutionSubmissionV1::Case::accepted);
        return *engine.result(s.request.requestID());
    }
    std::vector<std::string> trace() const { return journalTrace(store->durableRecords()); }

    std::shared_ptr<ScriptedAdapter> adapter = std::make_shared<ScriptedAdapter>();
    std::shared_ptr<HookedDescriber> describer = std::make_shared<HookedDescriber>();
    std::shared_ptr<RecordingProgressReporter> progress = std::make_shared<RecordingProgressReporter>();
    std::shared_ptr<HookedDiagnosticReceiver> receiver = std::make_shared<HookedDiagnosticReceiver>();
    std::shared_ptr<Fakes::RefusingWorkerThreadStarting> threads = std::make_shared<Fakes::RefusingWorkerThreadStarting>();
    // Must stay declared above engine: members are built in declaration order, whatever the
    // initialiser list says, and the arguments for engine read store.
    std::shared_ptr<Fakes::InMemoryJournalStore> store;
    BatchExecutionEngineV1 engine; // last: destroyed first, after its runs have ended
};

} // namespace BatchRenameCore::EngineTesting
