#include "App/Operation/Runtime/OperationCoreAppRuntimeV1.h"

#include "App/Operation/Progress/AppOperationProgressCenterV1.h"
#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Operation/Runtime/ExecutedBatchPlanV1.h"
#include "App/Operation/Runtime/ExecutedOperationRequestV1.h"
#include "Packages/Support/KeptBytes.h"
#include "App/Operation/Runtime/OperationCoreAppRuntimeEvents.h"
#include "App/Operation/Runtime/OperationPlanningSupportV1.h"
#include "App/Workspace/WorkspaceUndoDepth.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/BatchPlanDigestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/CoordinatorJournalItemDescribing.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionEngineV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionKeptEnvelopeV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionRulesV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalSession.h"
#include "Packages/Support/ColdBytes.h"
#include "Infrastructure/Scheduling/FreedMemoryReturning.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <optional>
#include <string_view>
#include <utility>

namespace LQBatchRename {

using namespace BatchRenameCore;

namespace {

// What one character of a journal text takes in its canonical JSON: a quote or a backslash two
// bytes, another control character six, anything else itself.
std::size_t journalTextBytes(std::string_view text) {
    std::size_t bytes = text.size();
    for (const char c : text) {
        if (c == '"' || c == '\\') bytes += 1;
        else if (static_cast<unsigned char>(c) < 0x20) bytes += 5;
    }
    return bytes;
}

// At most what one item adds to its batch's journal: its three records ("item-prepared" with its
// descriptor, "item-executing" and its outcome, each with its sequence, hashes and time, about
// 1,050 bytes without their texts), the item's identifier in the last two and, in its outcome,
// the identity it ended with (as long as the one it started with, give or take a little).
std::size_t journalBytesOfItem(const JournalItemDescriptorV1& item) {
    constexpr std::size_t kRecordsWithoutTexts = 1'280;
    constexpr std::size_t kLongerFinalIdentity = 64;
    return kRecordsWithoutTexts + kLongerFinalIdentity + 3 * journalTextBytes(item.itemID) + journalTextBytes(item.volumeID) +
           2 * journalTextBytes(item.stableIdentity) + journalTextBytes(item.sourceReference) +
           journalTextBytes(item.targetReference) + journalTextBytes(item.finalTargetReference);
}

// The journal's header and its first and last records, with the room the store keeps for closing
// an item and finishing.
constexpr std::size_t kJournalBytesBesideItems = 40 * 1024;

// From this many planned items a preview gives the memory its planning freed back at once.
constexpr std::size_t kLongPreviewItems = 10'000;

// Removes one execution's progress observer however the execution ends.
class ObserverRegistration {
public:
    ObserverRegistration(AppOperationProgressCenterV1& centre, const UUID& requestID,
                         AppOperationRuntimeV1::ProgressCallback callback)
        : m_centre(centre), m_requestID(requestID), m_token(centre.observe(requestID, std::move(callback))) {}
    ~ObserverRegistration() { m_centre.removeObserver(m_requestID, m_token); }
    ObserverRegistration(const ObserverRegistration&) = delete;
    ObserverRegistration& operator=(const ObserverRegistration&) = delete;

private:
    AppOperationProgressCenterV1& m_centre;
    const UUID m_requestID;
    const AppOperationProgressCenterV1::ObserverToken m_token;
};

// Prepares nothing, so releases nothing.
class NothingPrepared final : public AppOperationPreparedStateReleasingV1 {
public:
    void releasePreview(const UUID&) override {}
    void releaseExecuted(const UUID&) override {}
};

// The bytes a set-aside record keeps: the kept plan's (after their size), then the kept request's.
std::string keptBytesOf(const ExecutedBatchPlanV1& plan, const ExecutedOperationRequestV1& request) {
    std::string bytes(8, '\0');
    plan.appendTo(bytes);
    const std::string_view planBytes = std::string_view(bytes).substr(8);
    std::string size;
    KeptBytes::appendSize(size, planBytes.size());
    bytes.replace(0, 8, size);
    request.appendTo(bytes);
    return bytes;
}

} // namespace

OperationCoreAppRuntimeV1::OperationCoreAppRuntimeV1(
    AppOperationPlannerRouterV1 planner, std::shared_ptr<AppOperationRetryPlanningV1> retryPlanner,
    std::shared_ptr<AppOperationUndoHandlingV1> undoHandler, std::shared_ptr<AppOperationRedoPlanningV1> redoPlanner,
    std::shared_ptr<BatchExecutionItemAdaptingV1> itemAdapter,
    std::shared_ptr<OperationJournalIncrementalDurableStore> journalStore,
    std::shared_ptr<const CoordinatorJournalItemDescribing> descriptorProvider, RenameDiagnosticsV1 diagnostics,
    JournalRetentionPolicyV1 retentionPolicy, std::int64_t initialTimestampMilliseconds,
    std::shared_ptr<MainExecutor> mainExecutor, WallClockMilliseconds wallClockMilliseconds,
    std::shared_ptr<AppOperationPreparedStateReleasingV1> preparedState, std::shared_ptr<ColdByteStore> coldStore,
    std::size_t setAsideFromItems)
    : m_planner(std::move(planner)),
      m_retryPlanner(std::move(retryPlanner)),
      m_undoHandler(std::move(undoHandler)),
      m_redoPlanner(std::move(redoPlanner)),
      m_progressCenter(std::make_shared<AppOperationProgressCenterV1>(diagnostics, std::move(mainExecutor))),
      m_diagnostics(diagnostics),
      m_preparedState(preparedState ? std::move(preparedState) : std::make_shared<NothingPrepared>()),
      m_coldStore(std::move(coldStore)),
      m_setAsideFromItems(setAsideFromItems),
      m_journalByteLimit(journalStore ? journalStore->journalByteLimit() : std::nullopt),
      m_descriptorProvider(descriptorProvider),
      m_engine(std::make_unique<BatchExecutionEngineV1>(std::move(itemAdapter), std::move(journalStore),
                                                        std::move(descriptorProvider), m_progressCenter,
                                                        std::move(diagnostics), retentionPolicy,
                                                        initialTimestampMilliseconds, std::move(wallClockMilliseconds))) {
    assert(m_retryPlanner && m_undoHandler && m_redoPlanner);
}

OperationCoreAppRuntimeV1::~OperationCoreAppRuntimeV1() = default;

// MARK: - Records

const DigestV1& OperationCoreAppRuntimeV1::Record::planDigest() const {
    if (setAside) return setAside->planDigest;
    return executedPlan ? executedPlan->planDigest() : plan->planDigest();
}

std::shared_ptr<const BatchPlanV1> OperationCoreAppRuntimeV1::Record::readablePlan() const {
    if (setAside) return readable().plan;
    if (!executedPlan) return plan;
    return std::make_shared<const BatchPlanV1>(executedPlan->plan());
}

const UUID& OperationCoreAppRuntimeV1::Record::requestID() const {
    if (setAside) return setAside->requestID;
    return executedRequest ? executedRequest->requestID() : previewRequest->requestID();
}

RenameDiagnosticOperationV1 OperationCoreAppRuntimeV1::Record::operationKind() const {
    if (setAside) return setAside->operation;
    return executedRequest ? diagnosticOperation(executedRequest->operation(), executedRequest->operationSpec())
                           : diagnosticOperation(previewRequest->operation(), previewRequest->operationSpec());
}

std::shared_ptr<const OperationRequestV1> OperationCoreAppRuntimeV1::Record::readableRequest() const {
    if (setAside) return readable().request;
    if (!executedRequest) return previewRequest;
    return std::make_shared<const OperationRequestV1>(executedRequest->request());
}

OperationCoreAppRuntimeV1::Readable OperationCoreAppRuntimeV1::Record::readable() const {
    if (!setAside) return {readableRequest(), readablePlan()};
    const std::string bytes = setAside->bytes->read();
    KeptBytes::Reader reader(bytes);
    const std::string_view planBytes = reader.text();
    const std::string_view requestBytes = reader.bytes(reader.left());
    const auto keptPlan = ExecutedBatchPlanV1::readFrom(planBytes);
    const auto keptRequest = ExecutedOperationRequestV1::readFrom(requestBytes);
    return {std::make_shared<const OperationRequestV1>(keptRequest.request()),
            std::make_shared<const BatchPlanV1>(keptPlan.plan())};
}

ResultEnvelopeV1 OperationCoreAppRuntimeV1::executedEnvelopeOr(const Record& record,
                                                              AppOperationRuntimeErrorV1 (*refusal)(const UUID&)) const {
    if (record.result) return record.result->envelope();
    if (!record.resultSetAside) throw refusal(record.requestID());
    try {
        const auto kept = m_engine->keptEnvelope(record.requestID());
        if (!kept) throw refusal(record.requestID());
        return kept->envelope();
    } catch (const ColdBytesUnreadable&) {
        throw refusal(record.requestID());
    }
}

OperationCoreAppRuntimeV1::Readable OperationCoreAppRuntimeV1::readableOr(
    const Record& record, AppOperationRuntimeErrorV1 (*refusal)(const UUID&)) {
    try {
        return record.readable();
    } catch (const ColdBytesUnreadable&) {
        throw refusal(record.requestID());
    }
}

std::optional<OperationCoreAppRuntimeV1::Record> OperationCoreAppRuntimeV1::record(const UUID& requestID) const {
    std::scoped_lock lock(m_mutex);
    const auto it = m_records.find(requestID);
    if (it == m_records.end()) return std::nullopt;
    return it->second;
}

RenameDiagnosticOperationV1 OperationCoreAppRuntimeV1::recordOperation(const UUID& requestID) const {
    std::scoped_lock lock(m_mutex);
    const auto it = m_records.find(requestID);
    if (it == m_records.end()) return RenameDiagnosticOperationV1::unknown;
    return it->second.operationKind();
}

std::string OperationCoreAppRuntimeV1::previewFeature(const AppOperationPreviewCommandV1& command) {
    std::string feature(rawValue(command.family));
    if (command.family == AppOperationFamilyV1::attributes && !command.sources.empty() &&
        std::ranges::all_of(command.sources, [](const AppOperationSourceCandidateV1& source) { return source.isDirectory; }))
        feature += ":folders";
    return feature;
}

void OperationCoreAppRuntimeV1::storeRecord(const AppOperationPreviewProjectionV1& projection, const std::string& feature) {
    const UUID& requestID = projection.request.requestID();
    // Made before the lock is taken. The plan shares its items with the caller's projection.
    Record fresh{std::make_shared<const OperationRequestV1>(projection.request), nullptr,
                 std::make_shared<const BatchPlanV1>(projection.plan),
                 nullptr, nullptr, nullptr, false, false, feature};
    std::optional<UUID> replaced;
    Record forgotten; // freed after the lock is released
    {
        std::scoped_lock lock(m_mutex);
        auto [newest, fresher] = m_newestPreviews.try_emplace(feature, requestID);
        if (!fresher && newest->second != requestID) {
            if (const auto it = m_records.find(newest->second); it != m_records.end() && !it->second.submitted) {
                replaced = newest->second;
                forgotten = std::move(it->second);
                m_records.erase(it);
            }
            newest->second = requestID;
        }
        m_records.insert_or_assign(requestID, std::move(fresh));
    }
    if (replaced) m_preparedState->releasePreview(*replaced);
}

void OperationCoreAppRuntimeV1::rememberExecutedLocked(const UUID& requestID, const std::string& feature,
                                                       std::vector<Record>& released, std::vector<Record>& superseded) {
    auto& executed = m_executedByFeature[feature];
    std::erase(executed, requestID);
    executed.push_back(requestID);
    while (executed.size() > kWorkspaceUndoDepth) {
        const UUID oldest = executed.front();
        executed.pop_front();
        releaseLocked(oldest, released);
    }
    for (const UUID& earlier : executed) {
        if (earlier == requestID) continue;
        const auto it = m_records.find(earlier);
        if (it == m_records.end() || it->second.superseded) continue;
        it->second.superseded = true;
        superseded.push_back(it->second);
    }
}

void OperationCoreAppRuntimeV1::setAsideRecords(std::vector<Record>& superseded) noexcept {
    for (const Record& record : superseded) {
        const UUID requestID = record.requestID();
        if (m_coldStore && record.executedPlan && record.executedRequest && !record.setAside) {
            try {
                auto bytes = m_coldStore->keep(keptBytesOf(*record.executedPlan, *record.executedRequest));
                if (bytes) {
                    auto setAside = std::make_shared<const SetAside>(
                        SetAside{std::move(bytes), requestID, record.planDigest(), record.operationKind()});
                    // Let go of after the lock is released.
                    std::shared_ptr<const ExecutedBatchPlanV1> plan;
                    std::shared_ptr<const ExecutedOperationRequestV1> request;
                    std::scoped_lock lock(m_mutex);
                    if (const auto it = m_records.find(requestID); it != m_records.end() &&
                        it->second.executedPlan == record.executedPlan &&
                        it->second.executedRequest == record.executedRequest) {
                        plan = std::exchange(it->second.executedPlan, nullptr);
                        request = std::exchange(it->second.executedRequest, nullptr);
                        it->second.setAside = std::move(setAside);
                    }
                }
            } catch (...) {
                // No memory to write them out: they stay where they are.
            }
        }
        try {
            m_preparedState->setAside(requestID);
        } catch (...) {
            // A store that cannot set its entry aside keeps it in memory; undo reads it all the same.
        }
        try {
            // The result is shared with the engine: both let go of it once the engine has set it aside.
            if (m_coldStore && record.result && m_engine->setAside(requestID, *m_coldStore)) {
                std::shared_ptr<const BatchExecutionKeptEnvelopeV1> result; // let go of after the lock
                std::scoped_lock lock(m_mutex);
                if (const auto it = m_records.find(requestID); it != m_records.end() && it->second.result == record.result) {
                    result = std::exchange(it->second.result, nullptr);
                    it->second.resultSetAside = true;
                }
            }
        } catch (...) {
            // No memory to write it out: it stays where it is.
        }
    }
    superseded.clear();
}

void OperationCoreAppRuntimeV1::rememberUndoneLocked(const UUID& requestID, std::vector<Record>& released) {
    const auto it = m_records.find(requestID);
    if (it == m_records.end()) return;
    const std::string feature = it->second.feature;
    if (const auto executed = m_executedByFeature.find(feature); executed != m_executedByFeature.end()) {
        std::erase(executed->second, requestID);
    }
    const auto [undone, first] = m_undoneByFeature.try_emplace(feature, requestID);
    if (!first && undone->second != requestID) {
        releaseLocked(undone->second, released);
        undone->second = requestID;
    }
}

void OperationCoreAppRuntimeV1::releaseLocked(const UUID& requestID, std::vector<Record>& released) {
    if (const auto it = m_records.find(requestID); it != m_records.end()) {
        released.push_back(std::move(it->second));
        m_records.erase(it);
    }
    m_undoReports.erase(requestID);
}

void OperationCoreAppRuntimeV1::releaseRecords(std::vector<Record>& released) noexcept {
    for (const Record& record : released) {
        const UUID requestID = record.requestID();
        try {
            m_preparedState->releasePreview(requestID);
        } catch (...) {
            // A store that cannot let go keeps its entry; the request is refused all the same.
        }
        m_engine->forget(requestID);
    }
    // What the records held is freed here, on the calling worker. Giving the freed pages back to
    // the system is the host's to time (the workbench does it once its calls have been quiet), so
    // that no thread waits on an arena's lock while a batch's answer is being shown.
    released.clear();
}

void OperationCoreAppRuntimeV1::releaseRefusedProjection(const UUID& requestID) noexcept {
    try {
        m_preparedState->releasePreview(requestID);
    } catch (...) {
        // The port does not throw; a refusal is reported all the same.
    }
}

OperationCoreAppRuntimeV1::Record OperationCoreAppRuntimeV1::claimForExecution(const UUID& requestID,
                                                                               const DigestV1& planDigest) {
    std::scoped_lock lock(m_mutex);
    const auto it = m_records.find(requestID);
    if (it == m_records.end()) throw AppOperationRuntimeErrorV1::missingPreview(requestID);
    if (it->second.planDigest() != planDigest) throw AppOperationRuntimeErrorV1::planDigestChanged(requestID);
    it->second.submitted = true;
    return it->second;
}

// MARK: - Mapping

RenameDiagnosticOperationV1 OperationCoreAppRuntimeV1::diagnosticOperation(const std::string& operation,
                                                                           const std::optional<JSONObject>& operationSpec) {
    return BatchRenameCore::BatchExecutionRulesV1::diagnosticOperation(operation, operationSpec);
}

RenameDiagnosticErrorCodeV1 OperationCoreAppRuntimeV1::diagnosticErrorCode(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const AppOperationRuntimeErrorV1& runtimeError) {
        return RenameDiagnosticErrorCodeV1::fromStableCode(runtimeError.code());
    } catch (...) {
    }
    return RenameDiagnosticErrorCodeV1::fromStableCode("runtime-failure");
}

// MARK: - Validation

void OperationCoreAppRuntimeV1::validateSourceCandidates(const std::vector<AppOperationSourceCandidateV1>& sources) {
    if (sources.empty()) throw AppOperationRuntimeErrorV1::emptySelection();
    OperationPlanningSupport::requireDistinctItemIDs(sources);
}

void OperationCoreAppRuntimeV1::validatePreview(const AppOperationPreviewProjectionV1& projection,
                                                const UUID& issuedRequestID,
                                                std::optional<std::vector<std::string_view>> expectedItemIDs) {
    const auto& request = projection.request;
    if (request.mode() != OperationModeV1::preview) throw AppOperationRuntimeErrorV1::previewRequestModeRequired();
    if (projection.plan.requestID() != request.requestID() ||
        projection.plan.requestDigest().rawValue() != request.payloadDigest().rawValue())
        throw AppOperationRuntimeErrorV1::requestPlanMismatch(request.requestID());
    // A projection is remembered under its request's ID: one that answers another ID than the one
    // the planner was given would replace the record of that request (an executed one included,
    // and with it the means to undo it).
    if (request.requestID() != issuedRequestID) throw AppOperationRuntimeErrorV1::requestPlanMismatch(request.requestID());
    BatchPlanDigestV1::verify(projection.plan, request);
    if (expectedItemIDs) {
        // The plan's identifiers are distinct once verified: they are the expected set exactly when
        // there are as many of them and each is expected.
        std::ranges::sort(*expectedItemIDs);
        const auto repeated = std::ranges::unique(*expectedItemIDs);
        expectedItemIDs->erase(repeated.begin(), repeated.end());
        const auto& items = projection.plan.items();
        if (items.size() != expectedItemIDs->size() || !std::ranges::all_of(items, [&](const BatchPlanItemV1& item) {
                return std::ranges::binary_search(*expectedItemIDs, std::string_view(item.itemID()));
            })) {
            throw AppOperationRuntimeErrorV1::previewItemSetMismatch();
        }
    }
}

// MARK: - Preview

AppOperationPreviewProjectionV1 OperationCoreAppRuntimeV1::preview(const AppOperationPreviewCommandV1& command) {
    const UUID requestID = UUID::random();
    const auto operation = LQBatchRename::diagnosticOperation(command.family);
    const auto sourceCounts = RuntimeEvents::notStartedCounts(static_cast<std::int64_t>(command.sources.size()));
    m_diagnostics.emit(RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::runtimePreviewStarted,
                                                .requestID = requestID,
                                                .operation = operation,
                                                .outcome = RenameDiagnosticOutcomeV1::started,
                                                .counts = sourceCounts}));
    std::optional<AppOperationPreviewProjectionV1> planned;
    try {
        validateSourceCandidates(command.sources);
        planned = m_planner.makePreview(command, requestID);
        // Views of the command's identifiers, which outlive the check.
        std::optional<std::vector<std::string_view>> expectedItemIDs;
        if (command.family != AppOperationFamilyV1::createFiles && command.family != AppOperationFamilyV1::createFolders) {
            expectedItemIDs.emplace();
            expectedItemIDs->reserve(command.sources.size());
            for (const auto& source : command.sources) expectedItemIDs->push_back(source.itemID);
        }
        validatePreview(*planned, requestID, std::move(expectedItemIDs));
    } catch (...) {
        const auto error = std::current_exception();
        releaseRefusedProjection(requestID);
        m_diagnostics.emit(RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::runtimePreviewFailed,
                                                    .requestID = requestID,
                                                    .operation = operation,
                                                    .outcome = RenameDiagnosticOutcomeV1::failed,
                                                    .errorCode = diagnosticErrorCode(error),
                                                    .counts = sourceCounts,
                                                    .rawErrno = RenameDiagnosticEventV1::nativeErrno(error)}));
        throw;
    }
    storeRecord(*planned, previewFeature(command));
    // A long list's planning freed tens of MB on the planning threads (what was read of each
    // source, each item's grant and entry); they go back to the system now, before the batch's
    // record and the workbench's application of the plan are made on top of them.
    if (planned->plan.items().size() >= kLongPreviewItems) Infrastructure::returnFreedMemoryToSystem();
    m_diagnostics.emit(RenameDiagnosticEventV1(
        {.stage = RenameDiagnosticStageV1::runtimePreviewCompleted,
         .requestID = planned->request.requestID(),
         .operation = operation,
         .outcome = RenameDiagnosticOutcomeV1::planned,
         .counts = RuntimeEvents::notStartedCounts(static_cast<std::int64_t>(planned->plan.items().size()))}));
    // The record and the caller share the plan's items.
    return std::move(*planned);
}

// MARK: - Execute

ResultEnvelopeV1 OperationCoreAppRuntimeV1::execute(const UUID& requestID, const DigestV1& planDigest,
                                                    ProgressCallback onProgress) {
    m_diagnostics.emit(RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::runtimeExecutionStarted,
                                                .requestID = requestID,
                                                .operation = recordOperation(requestID),
                                                .outcome = RenameDiagnosticOutcomeV1::started}));
    try {
        return performExecute(requestID, planDigest, onProgress);
    } catch (...) {
        const auto error = std::current_exception();
        m_diagnostics.emit(RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::runtimeExecutionFailed,
                                                    .requestID = requestID,
                                                    .operation = recordOperation(requestID),
                                                    .outcome = RenameDiagnosticOutcomeV1::failed,
                                                    .errorCode = diagnosticErrorCode(error),
                                                    .rawErrno = RenameDiagnosticEventV1::nativeErrno(error)}));
        throw;
    }
}

ResultEnvelopeV1 OperationCoreAppRuntimeV1::performExecute(const UUID& requestID, const DigestV1& planDigest,
                                                           ProgressCallback& onProgress) {
    Record stored = claimForExecution(requestID, planDigest);

    const Readable readable = readableOr(stored, &AppOperationRuntimeErrorV1::missingPreview);
    const auto& preview = *readable.request;
    const auto request = std::make_shared<const OperationRequestV1>(preview.inMode(OperationModeV1::execute));
    const auto operation = diagnosticOperation(request->operation(), request->operationSpec());

    // Registered before the submission; removed, by this registration's token only, however this
    // execution ends.
    const ObserverRegistration observer(*m_progressCenter, requestID, std::move(onProgress));

    // A batch must fit in its journal before it starts: the store refuses a journal past its size
    // record by record, which would stop the batch midway. Sized from the plan's own texts; an
    // executed request (a replay) runs nothing and is not sized again.
    if (m_journalByteLimit && !stored.executedPlan && !stored.setAside && readable.plan) {
        std::size_t itemBytes = 0;
        for (const auto& item : readable.plan->items()) itemBytes += journalBytesOfItem(m_descriptorProvider->descriptor(item));
        const std::size_t items = readable.plan->items().size();
        if (items > 0 && (*m_journalByteLimit < kJournalBytesBesideItems ||
                          itemBytes > *m_journalByteLimit - kJournalBytesBesideItems)) {
            const std::size_t room = *m_journalByteLimit > kJournalBytesBesideItems ? *m_journalByteLimit - kJournalBytesBesideItems : 0;
            const std::size_t perItem = (itemBytes + items - 1) / items;
            throw AppOperationRuntimeErrorV1::batchTooLargeForJournal(room / perItem);
        }
    }

    // The engine shares the remembered plan; it copies nothing. An executed request's plan is made
    // again from what was kept of it: the engine replays the request's report and never runs it.
    // A replay reads the engine's report back when it was set aside; bytes that cannot be read
    // refuse it as a request the runtime no longer keeps, and nothing runs.
    const auto submission = [&] {
        try {
            return m_engine->submit(request, readable.plan);
        } catch (const ColdBytesUnreadable&) {
            throw AppOperationRuntimeErrorV1::missingPreview(requestID);
        }
    }();
    if (submission.kind() == BatchExecutionSubmissionV1::Case::accepted ||
        submission.kind() == BatchExecutionSubmissionV1::Case::attached) {
        // A cancel that came while the request was on its way here stops it now, at the run's
        // first safe point: before its first item.
        bool cancelledOnTheWay = false;
        {
            std::scoped_lock lock(m_mutex);
            if (const auto it = m_records.find(requestID); it != m_records.end()) {
                it->second.reachedEngine = true;
                cancelledOnTheWay = std::exchange(it->second.cancelledBeforeEngine, false);
            }
        }
        if (cancelledOnTheWay) m_engine->cancel(requestID);
    }
    const auto submissionEvent = [&](RenameDiagnosticOutcomeV1 outcome, std::optional<RenameDiagnosticFlagsV1> flags,
                                     std::optional<RenameDiagnosticErrorCodeV1> code) {
        m_diagnostics.emit(RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::runtimeSubmission,
                                                    .requestID = requestID,
                                                    .operation = operation,
                                                    .outcome = outcome,
                                                    .errorCode = std::move(code),
                                                    .flags = flags}));
    };
    // Shared with the engine, which keeps it until the request leaves the undo depth.
    std::shared_ptr<const BatchExecutionKeptEnvelopeV1> report;
    switch (submission.kind()) {
    case BatchExecutionSubmissionV1::Case::accepted:
        submissionEvent(RenameDiagnosticOutcomeV1::accepted, std::nullopt, std::nullopt);
        report = m_engine->keptEnvelope(submission.handle()->requestID);
        break;
    case BatchExecutionSubmissionV1::Case::attached:
        submissionEvent(RenameDiagnosticOutcomeV1::attached, std::nullopt, std::nullopt);
        report = m_engine->keptEnvelope(submission.handle()->requestID);
        break;
    case BatchExecutionSubmissionV1::Case::replayed:
        submissionEvent(RenameDiagnosticOutcomeV1::replayed, RenameDiagnosticFlagsV1{.replayed = true}, std::nullopt);
        try {
            report = m_engine->keptEnvelope(requestID);
        } catch (const ColdBytesUnreadable&) {
            throw AppOperationRuntimeErrorV1::missingPreview(requestID);
        }
        break;
    case BatchExecutionSubmissionV1::Case::rejected:
        submissionEvent(RenameDiagnosticOutcomeV1::rejected, std::nullopt,
                        RenameDiagnosticErrorCodeV1::fromStableCode("submission-rejected"));
        throw AppOperationRuntimeErrorV1::submissionRejected(*submission.rejection());
    }
    if (!report) throw AppOperationRuntimeErrorV1::missingExecutionResult(requestID);

    // Made before the lock is taken; the full plan is let go of when `stored` goes. A replayed
    // request already holds its kept plan, in memory or set aside.
    const bool kept = stored.executedPlan || stored.setAside;
    auto executed = kept ? stored.executedPlan : std::make_shared<const ExecutedBatchPlanV1>(*stored.plan);
    auto executedRequest = kept ? stored.executedRequest
                                : std::make_shared<const ExecutedOperationRequestV1>(*stored.previewRequest);
    const bool setAsideAtOnce = readable.plan->items().size() >= m_setAsideFromItems;
    std::vector<Record> released;   // freed after the lock is released
    std::vector<Record> superseded; // set aside after it
    {
        std::scoped_lock lock(m_mutex);
        if (const auto it = m_records.find(requestID); it != m_records.end()) {
            it->second.result = report;
            if (!kept) {
                it->second.plan = nullptr;
                it->second.executedPlan = std::move(executed);
                it->second.previewRequest = nullptr;
                it->second.executedRequest = std::move(executedRequest);
            }
            rememberExecutedLocked(requestID, it->second.feature, released, superseded);
            // Set aside with the older ones, though not marked superseded: once a newer request
            // supersedes it, what was read back of it meanwhile is let go of again.
            if (setAsideAtOnce) superseded.push_back(it->second);
        }
    }
    m_preparedState->releaseExecuted(requestID);
    stored = {}; // the full plan goes with it
    releaseRecords(released);
    setAsideRecords(superseded);
    ResultEnvelopeV1 envelope = report->envelope();
    m_diagnostics.emit(RenameDiagnosticEventV1({.stage = RenameDiagnosticStageV1::runtimeExecutionCompleted,
                                                .requestID = requestID,
                                                .operation = operation,
                                                .outcome = RuntimeEvents::outcome(envelope.state()),
                                                .counts = RenameDiagnosticCountsV1(envelope),
                                                .failureReasons = RenameDiagnosticEventV1::failureSummary(envelope)}));
    return envelope;
}

// MARK: - Cancel

bool OperationCoreAppRuntimeV1::cancel(const UUID& requestID) {
    const auto operation = recordOperation(requestID);
    const RenameDiagnosticFlagsV1 flags{.cancellationRequested = true};
    const auto event = [&](RenameDiagnosticStageV1 stage, RenameDiagnosticOutcomeV1 outcome,
                           std::optional<RenameDiagnosticErrorCodeV1> code) {
        m_diagnostics.emit(RenameDiagnosticEventV1({.stage = stage,
                                                    .requestID = requestID,
                                                    .operation = operation,
                                                    .outcome = outcome,
                                                    .errorCode = std::move(code),
                                                    .flags = flags}));
    };
    event(RenameDiagnosticStageV1::runtimeCancelStarted, RenameDiagnosticOutcomeV1::started, std::nullopt);
    bool known = false;
    bool beforeEngine = false;
    {
        std::scoped_lock lock(m_mutex);
        if (const auto it = m_records.find(requestID); it != m_records.end()) {
            known = true;
            // Not yet with the engine (its execution is on its way there, or not yet asked): the
            // cancel waits on the record, and the engine is told as it takes the request.
            if (!it->second.reachedEngine && !it->second.hasResult()) {
                it->second.cancelledBeforeEngine = true;
                beforeEngine = true;
            }
        }
    }
    if (!known) {
        event(RenameDiagnosticStageV1::runtimeCancelFailed, RenameDiagnosticOutcomeV1::rejected,
              RenameDiagnosticErrorCodeV1::fromStableCode("preview-state-missing"));
        return false;
    }
    if (beforeEngine) {
        event(RenameDiagnosticStageV1::runtimeCancelCompleted, RenameDiagnosticOutcomeV1::accepted, std::nullopt);
        return true;
    }
    bool accepted = false;
    try {
        accepted = m_engine->cancel(requestID);
    } catch (...) {
        accepted = false; // cancel never throws; an engine that cannot cancel has refused
    }
    if (accepted) {
        event(RenameDiagnosticStageV1::runtimeCancelCompleted, RenameDiagnosticOutcomeV1::accepted, std::nullopt);
        return true;
    }
    event(RenameDiagnosticStageV1::runtimeCancelFailed, RenameDiagnosticOutcomeV1::rejected,
          RenameDiagnosticErrorCodeV1::fromStableCode("cancel-unavailable"));
    return false;
}

// Only a request the engine runs can be held or interrupted; one still on its way there is
// cancelled by the caller instead.
bool OperationCoreAppRuntimeV1::hold(const UUID& requestID) {
    try {
        return m_engine->hold(requestID);
    } catch (...) {
        return false;
    }
}

void OperationCoreAppRuntimeV1::release(const UUID& requestID) {
    try {
        m_engine->release(requestID);
    } catch (...) {
    }
}

bool OperationCoreAppRuntimeV1::interrupt(const UUID& requestID) {
    try {
        return m_engine->interrupt(requestID);
    } catch (...) {
        return false;
    }
}

} // namespace LQBatchRename
