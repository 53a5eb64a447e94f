/*
 * Replaces the runtime's collaborators with recording fakes, so a test can script what each one
 * answers and then read what the runtime passed to it. A command's sources become a request and a
 * digested plan in makeProjection; the harness hands the request ID and plan digest back to
 * execute, and the item adapter then answers item by item. The undo, redo and retry fakes keep the
 * original request, plan and result they were given. Scripts and received lists of the planners
 * have no lock, so set them before a call and read them after it. Diagnostics end in one receiver,
 * which the harness filters by stage.
 */
#pragma once

// Fakes and a harness for the operation runtime's tests: scripted planners, undo handler and redo
// and retry planners, an item adapter that can block, the in-memory journal store and a manual
// main executor. Every planner fake builds projections the runtime accepts unless told otherwise.
// Last, what the tests of the composed runtime on disk share.

#include "App/Operation/Runtime/AppOperationCompositionV1.h"
#include "App/Operation/Runtime/AppOperationInterfacesV1.h"
#include "App/Operation/Runtime/AppOperationPlannerRouterV1.h"
#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Operation/Runtime/OperationCoreAppRuntimeV1.h"
#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/BatchPlanDigestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/CoordinatorJournalItemDescribing.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RecordingRenameDiagnosticReceiverV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionItemAdaptingV1.h"
#include "Packages/Support/ColdBytes.h"
#include "support/InMemoryJournalStore.h"
#include "support/ManualMainExecutor.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace LQBatchRename::RuntimeTesting {

using namespace BatchRenameCore;

// The defaults describe a fresh preview that points back at no earlier request. The planner fakes
// name just the field they need, for example `{.redoOf = id}`, and leave the others at these
// values.
struct ProjectionOptions {
    OperationModeV1 mode = OperationModeV1::preview;
    std::optional<UUID> retryOf = std::nullopt;
    std::optional<UUID> redoOf = std::nullopt;
    std::optional<JSONObject> operationSpec = std::nullopt;
};

// A preview projection as a family planner makes it: the items carry the five journal fields.
inline AppOperationPreviewProjectionV1 makeProjection(const UUID& requestID, const std::string& operation,
                                                      const std::vector<std::string>& itemIDs,
                                                      const ProjectionOptions& options = {}) {
    // The digest input joins the operation, the request ID and the item IDs: operation "op" with
    // items a and b gives "op|<request ID>|a|b". The options are not part of it, so two
    // projections that differ only in mode or links get the same request digest.
    std::string payload = operation + "|" + requestID.uuidString();
    for (const auto& id : itemIDs) payload += "|" + id;
    OperationRequestV1 request(requestID, OperationEntrypointV1::gui, operation, {}, options.mode, std::nullopt,
                               options.operationSpec, options.retryOf, std::nullopt, options.redoOf,
                               DigestV1::sha256(payload));
    std::vector<BatchPlanItemV1> items;
    std::map<std::string, std::string> names;
    for (const auto& id : itemIDs) {
        // The values are derived from the item ID alone: item "a" gets "identity-a", "source-a",
        // "target-a" and "final-a", so a test can predict them. The volume is the same for the
        // whole batch.
        items.emplace_back(id, PlanItemEligibilityV1::eligible,
                           JSONObject{{"volume_id", JSONValue("volume-1")},
                                      {"stable_identity", JSONValue("identity-" + id)},
                                      {"source_reference", JSONValue("source-" + id)},
                                      {"target_reference", JSONValue("target-" + id)},
                                      {"final_target_reference", JSONValue("final-" + id)}});
        // Keyed by item ID, so an ID given twice yields two plan items but a single name.
        names[id] = "name-" + id;
    }
    // The plan has to be made while `request` is still whole, since the next statement moves it
    // into the projection.
    auto plan = BatchPlanDigestV1::makePlan(request, std::move(items));
    return AppOperationPreviewProjectionV1{std::move(request), std::move(plan), std::move(names)};
}

// Keeps the plan's order, so a redo or retry projection lists its items as the original did.
inline std::vector<std::string> itemIDsOf(const BatchPlanV1& plan) {
    std::vector<std::string> ids;
    for (const auto& item : plan.items()) ids.push_back(item.itemID());
    return ids;
}

// A family planner: by default a projection of the command's sources under the family's operation
// key; a script replaces that.
class FakeFamilyPlanner final : public AppOperationFamilyPlanningV1 {
public:
    using Script = std::function<AppOperationPreviewProjectionV1(const AppOperationPreviewCommandV1&, const UUID&)>;

    AppOperationPreviewProjectionV1 makePreview(const AppOperationPreviewCommandV1& command,
                                                const UUID& requestID) override {
        // Counted before the script runs, so a preview whose script throws is counted as well.
        ++calls;
        // The script's projection is returned unchecked, which lets a test hand the runtime one
        // with a foreign request ID, or throw from the script.
        if (script) return script(command, requestID);
        std::vector<std::string> ids;
        for (const auto& source : command.sources) ids.push_back(source.itemID);
        return makeProjection(requestID, std::string(operationKey(command.family)), ids,
                              {.operationSpec = command.operationSpec});
    }

    // Atomic so that a test can read it while a preview runs on another thread; `script` has no
    // such protection.
    std::atomic<int> calls = 0;
    Script script; // set before use
};

// What an undo handler or a redo or retry planner was given of the request it starts from.
struct ReceivedOriginal {
    // Held by value, so a test can still compare them after the call that delivered them has
    // returned.
    OperationRequestV1 request;
    BatchPlanV1 plan;
    ResultEnvelopeV1 result;
};

// Answers every undo with an envelope of the given state (succeeded unless told otherwise).
class FakeUndoHandler final : public AppOperationUndoHandlingV1 {
public:
    ResultEnvelopeV1 undo(const OperationRequestV1& originalRequest, const BatchPlanV1& originalPlan,
                          const ResultEnvelopeV1& result) override {
        // Held for the whole call, which also guards `state` and `error`. A test that touches
        // these fields while an undo may be running on another thread has to lock `mutex` itself.
        std::scoped_lock lock(mutex);
        ++calls;
        received.push_back({originalRequest, originalPlan, result});
        // Comes after the recording, so an undo that fails still appears in `calls` and
        // `received`.
        if (error) std::rethrow_exception(error);
        // The envelope answers for the original request, and its counts are all zero however many
        // items the plan had; just the state varies.
        return ResultEnvelopeV1(originalRequest.requestID(), std::nullopt, state, ResultCountsV1(0, 0, 0, 0, 0), {},
                                std::nullopt, std::nullopt);
    }

    std::mutex mutex;
    int calls = 0;
    std::vector<ReceivedOriginal> received;
    ResultEnvelopeStateV1 state = ResultEnvelopeStateV1::succeeded;
    // Null means no error. Once set, it wins over `state`, and every later undo rethrows it until
    // it is cleared.
    std::exception_ptr error;
};

// Plans a redo (or a retry) of every item of the original plan, pointing back at the original;
// a script replaces that.
class FakeRedoPlanner final : public AppOperationRedoPlanningV1 {
public:
    using Script = std::function<AppOperationPreviewProjectionV1(const OperationRequestV1&, const BatchPlanV1&, const UUID&)>;

    AppOperationPreviewProjectionV1 makeFreshRedoPreview(const OperationRequestV1& originalRequest,
                                                         const BatchPlanV1& originalPlan, const ResultEnvelopeV1& undone,
                                                         const UUID& newRequestID) override {
        ++calls;
        // Unlike the counter, this list is not protected, so read it once the call has returned.
        received.push_back({originalRequest, originalPlan, undone});
        // A script does not get the undo report as an argument; one that needs it can look at the
        // last entry of `received`, which was added just above.
        if (script) return script(originalRequest, originalPlan, newRequestID);
        // The redo runs under the original's operation key but with the new request ID. The
        // original's operation spec is not carried over, so a test that needs one has to supply a
        // script.
        return makeProjection(newRequestID, originalRequest.operation(), itemIDsOf(originalPlan),
                              {.redoOf = originalRequest.requestID()});
    }

    std::atomic<int> calls = 0;
    std::vector<ReceivedOriginal> received; // the undo report as the result
    Script script;
};

// By default this does not look at which items failed in `result`. With a plan of a, b and c where
// only b failed, the projection still holds all three; a test that wants b alone has to script it.
class FakeRetryPlanner final : public AppOperationRetryPlanningV1 {
public:
    using Script = FakeRedoPlanner::Script;

    AppOperationPreviewProjectionV1 makeFailedOnlyRetryPreview(const OperationRequestV1& originalRequest,
                                                               const BatchPlanV1& originalPlan, const ResultEnvelopeV1& result,
                                                               const UUID& newRequestID) override {
        ++calls;
        received.push_back({originalRequest, originalPlan, result});
        if (script) return script(originalRequest, originalPlan, newRequestID);
        return makeProjection(newRequestID, originalRequest.operation(), itemIDsOf(originalPlan),
                              {.retryOf = originalRequest.requestID()});
    }

    std::atomic<int> calls = 0;
    std::vector<ReceivedOriginal> received;
    Script script;
};

// Commits every item unless it is listed as failing; can hold an item until released.
class FakeItemAdapter final : public BatchExecutionItemAdaptingV1 {
public:
    CoordinatorItemExecutionV1 execute(const OperationRequestV1&, const BatchPlanItemV1& item,
                                       const JournalSideEffectAuthorizationV1&) override {
        std::unique_lock lock(m_mutex);
        // Recorded before any waiting, so calls() already lists a held item while its execution is
        // still blocked.
        m_calls.push_back(item.itemID());
        // Holding works once per adapter: m_released is never reset, so after release() a matching
        // item passes straight through. The wait gives up the mutex, so the other methods stay
        // usable meanwhile.
        if (m_holdItem && *m_holdItem == item.itemID()) {
            m_held = true;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_released; });
        }
        // Looked up after the wait, so failItems() called while an item is held still decides the
        // outcome of that item.
        if (m_failing.contains(item.itemID())) return CoordinatorItemExecutionV1::failed("item-failed", true);
        // Item "a" commits as "identity-a" and "name-a", the same identity and name that
        // makeProjection gives it.
        return CoordinatorItemExecutionV1::committed("identity-" + item.itemID(), "name-" + item.itemID(), m_undoEligible);
    }

    void failItems(std::set<std::string> ids) {
        std::scoped_lock lock(m_mutex);
        m_failing = std::move(ids);
    }
    void setUndoEligible(bool eligible) {
        std::scoped_lock lock(m_mutex);
        m_undoEligible = eligible;
    }
    // Has to be set before the item is executed; an execution that has already passed the check is
    // not stopped.
    void holdItem(std::string id) {
        std::scoped_lock lock(m_mutex);
        m_holdItem = std::move(id);
    }
    // Waits without a time limit, so the execution has to run on another thread and must reach the
    // held item. Once an item has been held, this returns at once, even after the release.
    void waitUntilHeld() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_held; });
    }
    void release() {
        {
            // The flag changes under the lock, so the waiting execution cannot check it, miss the
            // change and then sleep through the notification.
            std::scoped_lock lock(m_mutex);
            m_released = true;
        }
        // Notified outside the lock, so the woken execution does not have to wait for this thread
        // to let go of the mutex.
        m_changed.notify_all();
    }
    std::vector<std::string> calls() const {
        std::scoped_lock lock(m_mutex);
        return m_calls;
    }

private:
    mutable std::mutex m_mutex;
    // Serves both directions, the test waiting for m_held and the execution waiting for
    // m_released, which is why the notifications go to all waiters.
    std::condition_variable m_changed;
    std::vector<std::string> m_calls;
    std::set<std::string> m_failing;
    bool m_undoEligible = true;
    std::optional<std::string> m_holdItem;
    bool m_held = false;
    bool m_released = false;
};

// Records what the runtime releases of the planners' prepared state.
class FakePreparedState final : public AppOperationPreparedStateReleasingV1 {
public:
    // Each kind of release has its own list, so the order within a kind is kept but the order
    // between kinds is not.
    void releasePreview(const UUID& requestID) override {
        std::scoped_lock lock(m_mutex);
        m_previews.push_back(requestID);
    }
    void releaseExecuted(const UUID& requestID) override {
        std::scoped_lock lock(m_mutex);
        m_executed.push_back(requestID);
    }
    void setAside(const UUID& requestID) override {
        std::scoped_lock lock(m_mutex);
        m_setAside.push_back(requestID);
    }
    std::vector<UUID> previews() const {
        std::scoped_lock lock(m_mutex);
        return m_previews;
    }
    std::vector<UUID> executed() const {
        std::scoped_lock lock(m_mutex);
        return m_executed;
    }
    std::vector<UUID> setAsides() const {
        std::scoped_lock lock(m_mutex);
        return m_setAside;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<UUID> m_previews;
    std::vector<UUID> m_executed;
    std::vector<UUID> m_setAside;
};

// One runtime over the fakes; with a cold store when given one.
struct RuntimeHarness {
    RuntimeHarness() = default;
    // Both values have to be set in the initializer list, because the runtime member reads them
    // while it is being constructed, before a constructor body would run.
    explicit RuntimeHarness(std::shared_ptr<ColdByteStore> store, std::size_t setAsideFrom = kUndoKeptOnDiskFromItems)
        : coldStore(std::move(store)), setAsideFromItems(setAsideFrom) {}

    std::shared_ptr<FakeFamilyPlanner> fileRename = std::make_shared<FakeFamilyPlanner>();
    std::shared_ptr<FakeFamilyPlanner> folderRename = std::make_shared<FakeFamilyPlanner>();
    std::shared_ptr<FakeFamilyPlanner> attributes = std::make_shared<FakeFamilyPlanner>();
    std::shared_ptr<FakeFamilyPlanner> creation = std::make_shared<FakeFamilyPlanner>();
    std::shared_ptr<FakeRetryPlanner> retryPlanner = std::make_shared<FakeRetryPlanner>();
    std::shared_ptr<FakeUndoHandler> undoHandler = std::make_shared<FakeUndoHandler>();
    std::shared_ptr<FakeRedoPlanner> redoPlanner = std::make_shared<FakeRedoPlanner>();
    std::shared_ptr<FakeItemAdapter> adapter = std::make_shared<FakeItemAdapter>();
    std::shared_ptr<BatchRenameCore::Fakes::InMemoryJournalStore> store = std::make_shared<BatchRenameCore::Fakes::InMemoryJournalStore>();
    std::shared_ptr<RecordingRenameDiagnosticReceiverV1> receiver = std::make_shared<RecordingRenameDiagnosticReceiverV1>();
    std::shared_ptr<Fakes::ManualMainExecutor> mainExecutor = std::make_shared<Fakes::ManualMainExecutor>();
    std::shared_ptr<FakePreparedState> prepared = std::make_shared<FakePreparedState>();
    std::shared_ptr<ColdByteStore> coldStore;
    std::size_t setAsideFromItems = kUndoKeptOnDiskFromItems;
    // Declared last because members are initialized in declaration order: the pointers passed here
    // must already exist. For the same reason it is destroyed first, while the harness still holds
    // the fakes. To change behaviour later, change the state of a fake, not the pointer.
    OperationCoreAppRuntimeV1 runtime{AppOperationPlannerRouterV1(fileRename, folderRename, attributes, creation),
                                      retryPlanner,
                                      undoHandler,
                                      redoPlanner,
                                      adapter,
                                      store,
                                      std::make_shared<PlanJournalItemDescriptorV1>(),
                                      RenameDiagnosticsV1(receiver),
                                      JournalRetentionPolicyV1(86'400'000, 604'800'000),
                                      1'700'000'000'000,
                                      mainExecutor,
                                      {},
                                      prepared,
                                      coldStore,
                                      setAsideFromItems};

    static AppOperationPreviewCommandV1 command(AppOperationFamilyV1 family, const std::vector<std::string>& ids) {
        AppOperationPreviewCommandV1 command;
        command.family = family;
        // Item "a" gets the path "/tmp/a", which is only text: nothing here creates it. The last
        // field is true for the folder rename family alone.
        for (const auto& id : ids) command.sources.push_back({id, "/tmp/" + id, family == AppOperationFamilyV1::folderRename});
        return command;
    }

    // A file rename of `ids`, previewed and executed.
    std::pair<AppOperationPreviewProjectionV1, ResultEnvelopeV1> executed(const std::vector<std::string>& ids) {
        auto projection = runtime.preview(command(AppOperationFamilyV1::fileRename, ids));
        // Execution is addressed by the request ID and plan digest of the projection, so the
        // projection may be moved out only after this call.
        auto envelope = runtime.execute(projection.request.requestID(), projection.plan.planDigest(), {});
        return {std::move(projection), std::move(envelope)};
    }

    // The runtime's own events (stages "runtime-..."), in order.
    std::vector<RenameDiagnosticEventV1> runtimeEvents() const {
        std::vector<RenameDiagnosticEventV1> out;
        // Forwarded progress is left out although its stage has the same prefix, so the number of
        // progress deliveries does not disturb a comparison of the whole sequence.
        for (const auto& event : receiver->snapshot())
            if (rawValue(event.stage()).starts_with("runtime-") &&
                event.stage() != RenameDiagnosticStageV1::runtimeProgressForwarded)
                out.push_back(event);
        return out;
    }
    std::vector<std::string> runtimeStages() const {
        std::vector<std::string> out;
        for (const auto& event : runtimeEvents()) out.emplace_back(rawValue(event.stage()));
        return out;
    }
    std::vector<RenameDiagnosticEventV1> events(RenameDiagnosticStageV1 stage) const {
        std::vector<RenameDiagnosticEventV1> out;
        for (const auto& event : receiver->snapshot())
            if (event.stage() == stage) out.push_back(event);
        return out;
    }
};

// An event without an error code gives "-", so codes can be compared as plain strings.
inline std::string codeOf(const RenameDiagnosticEventV1& event) {
    return event.errorCode() ? event.errorCode()->rawValue() : std::string("-");
}

// The composition of the runtime with its journal and evidence stores below `dataDirectory`, no
// diagnostics, and the wall clock stopped at 1,700,000,000,000 ms.
inline AppOperationCompositionOptionsV1 composedRuntimeOptions(std::string dataDirectory,
                                                               std::shared_ptr<MainExecutor> mainExecutor) {
    AppOperationCompositionOptionsV1 options;
    options.dataDirectory = std::move(dataDirectory);
    options.mainExecutor = std::move(mainExecutor);
    // A fixed time makes what depends on the wall clock repeatable; the harness above gives its
    // runtime the same value.
    options.wallClockMilliseconds = [] { return std::int64_t{1'700'000'000'000}; };
    return options;
}

// Executes a previewed batch as previewed (no decisions).
inline ResultEnvelopeV1 executePreviewed(AppOperationRuntimeV1& runtime, const AppOperationPreviewProjectionV1& projection) {
    return runtime.execute(projection.request.requestID(), projection.plan.planDigest(), {});
}

// Per item: "committed", else its error code ("failed" when it has none).
inline std::map<std::string, std::string> itemStates(const ResultEnvelopeV1& envelope) {
    std::map<std::string, std::string> out;
    // Any state other than committed takes the second branch, so "failed" can also stand for an
    // item that merely has no code. An item ID that occurs twice keeps its last entry.
    for (const auto& item : envelope.items())
        out[item.itemID()] = item.state() == ResultItemStateV1::committed ? "committed" : item.errorCode().value_or("failed");
    return out;
}

// The kind of runtime error `call` throws; none when it returns.
inline std::optional<AppOperationRuntimeErrorV1::Case> errorOf(const std::function<void()>& call) {
    try {
        // Only the runtime's own error type is turned into a value. Any other exception passes
        // through and fails the calling test instead of looking like "no error".
        call();
    } catch (const AppOperationRuntimeErrorV1& error) {
        return error.kind;
    }
    return std::nullopt;
}

} // namespace LQBatchRename::RuntimeTesting
