#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceFolderNames.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceLocalPreviewComputation.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewWorkerPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <utility>

#include <sched.h>

namespace LQBatchRename {

namespace {

// True when `held` is the only reference left, with everything the other holders did before letting
// go ordered before what the caller does next. Taking and dropping a reference makes the drop an
// acquire-release step on the shared count, which follows each earlier release of it; a plain look at
// use_count() orders nothing, and a bare fence is invisible to the thread checker.
template <typename T>
bool isSoleHolder(const std::shared_ptr<T>& held) {
    if (!held) return false;
    { [[maybe_unused]] const auto probe = held; }
    return held.use_count() == 1;
}

constexpr std::string_view kRulePreviewUpdated = "规则预览已更新；生成操作计划后方可执行";
constexpr std::string_view kIncompleteRules = "请完善规则";
constexpr std::string_view kNoTimeChosen = "请至少勾选一项要修改的时间";

// Rows a worker names at a time (about a millisecond of rules): small enough to share out evenly
// and to notice a cancelled refresh soon.
constexpr std::size_t kComputeChunkRows = 256;
// Rows whose rule inputs a thread copies, or checks, at a time.
constexpr std::size_t kSnapshotChunkRows = 2048;
// How long one turn of a background refresh may spend showing names (with the table's own work
// on them), and the bounds of the rows it shows per turn, which follow the time the last turn took.
constexpr std::chrono::microseconds kApplyTurnBudget{8000};
constexpr std::size_t kFirstApplySliceRows = 2048;
constexpr std::size_t kLeastApplySliceRows = 256;
constexpr std::size_t kMostApplySliceRows = 16384;
constexpr unsigned kMaximumPreviewThreads = 8;
// Rows the check of the new names walks per turn (a few milliseconds).
constexpr std::size_t kNameCheckRows = 2048;
// The first slice of names shown after rows moved (the table measures every row whose name changes).
constexpr std::size_t kFirstMovedRowsSliceRows = 1024;
// The most rows on screen named on the main thread as a rule edit is made (about a millisecond of
// rules); any further rows are named with the others.
constexpr std::size_t kMostRowsOnScreen = 256;

// The outcomes of earlier work, which an invalidation leaves on the rows, and a refresh too while
// a row keeps the name it shows.
bool isTerminalListStatus(const WorkspaceRowStatus& status) {
    switch (status.kind) {
    case WorkspaceRowStatus::Case::failed:
    case WorkspaceRowStatus::Case::skipped:
    case WorkspaceRowStatus::Case::succeeded:
    case WorkspaceRowStatus::Case::cancelled: return true;
    default: return false;
    }
}

// Numbering and imported names depend on a row's place in the list.
bool namesFollowPlaces(const WorkspaceRuleDraft& draft) {
    return draft.appliesSequence() || draft.selectedTab == WorkspaceRuleTab::importRule;
}

bool isRefusedName(std::string_view name) { return WorkspaceRuleDraft::filenameValidationMessage(name).has_value(); }

// A preview name the file system would refuse calls for the restriction handling when the rules
// (or the user) made it, not when it is the row's unchanged name, and only when it is new.
bool isNewRestrictedName(std::string_view name, std::string_view originalName, bool hasManualName,
                         const std::string* previousPreview) {
    if (!isRefusedName(name)) return false;
    if (name == originalName && !hasManualName) return false;
    return previousPreview == nullptr || *previousPreview != name;
}

// The cores the process may run on (its affinity, which a container or a launcher may narrow),
// else the machine's.
unsigned coresThisProcessMayUse() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
        if (const int count = CPU_COUNT(&allowed); count > 0) return static_cast<unsigned>(count);
    }
    return std::thread::hardware_concurrency();
}

BatchRenameCore::RuleDate ruleDate(Clock::TimePoint time) { return std::chrono::floor<std::chrono::milliseconds>(time); }

} // namespace

struct WorkspacePreviewPart::LocalPreviewWorkers {
    LocalPreviewWorkers(const std::shared_ptr<BatchRenameCore::WorkerThreadStarting>& starter, std::size_t threads)
        : pool(starter, threads) {}
    WorkspacePreviewWorkerPool pool;
    // The rule inputs of the last long list named, kept for the next edit of the rules: while the
    // rows stay what they were, checking each row against its input (WorkspaceFileRow::ruleInputIs)
    // costs far less than copying the inputs again. Changed only while no computation holds them
    // (see forgetRuleInputsOfRemovedRows).
    std::shared_ptr<WorkspaceLocalPreviewComputation::Inputs> inputs;
    // The rows' edit count the inputs were last found current at.
    std::uint64_t inputsEditCount = 0;
    // The result slots of the last computation no thread holds any more, used again by the next
    // one: a fresh 100,000-row buffer would be made, and its pages touched, on the main thread.
    std::vector<WorkspaceLocalPreviewComputation::GeneratedName> spareResultSlots;
};

struct WorkspacePreviewPart::LocalPreviewRun {
    WorkspaceFeature feature = WorkspaceFeature::fileRename;
    std::int64_t revision = 0;
    std::shared_ptr<WorkspaceLocalPreviewComputation> computation;
    std::shared_ptr<WorkspacePreviewWorkerPool::Cancellation> cancellation;
    // The one date every row of the refresh sees.
    BatchRenameCore::RuleDate date{};
    // The rows on screen when the edit was made, [visibleFirst, visibleLast): named on the main
    // thread as the edit is made, before the workers have the other rows' inputs.
    std::size_t visibleFirst = 0;
    std::size_t visibleLast = 0;
    bool visibleShown = false;
    bool restComputed = false;
    // Rows [0, applied) show the computed names (and, once `visibleShown`, the visible rows too).
    std::size_t applied = 0;
    std::size_t sliceRows = kFirstApplySliceRows;
    // The rows whose new name calls for the restriction handling, with their names before.
    std::vector<WorkspaceFileRow> restrictedRows;
    std::unordered_map<std::string, std::string> restrictedPreviousPreviews;
    // The names the rows showed before, kept to be freed off the main thread with the computation.
    std::vector<std::string> replacedNames;
    // Some row was given a name the file system would refuse.
    bool namedAnyRefused = false;
    // The rows keep the outcomes they show whatever names they are given (the rows an undo moved
    // back show what it did to them).
    bool keepsOutcomes = false;
    // Named again because the disk changed, not the rules: the status line keeps what it says.
    bool keepsStatusLine = false;
    // A start or preview press waits for these names: its request goes out once they are applied.
    bool sendsPreviewRequest = false;
    // The rows are named after a batch (MovedRowsNaming::keepingStatuses).
    bool keepsStatuses = false;
    // Once every row shows its name: the check of the names, a part per turn.
    std::shared_ptr<NameProblemsCheck> check;
    // The rows' rule inputs the workers copy for this run (when none were kept current): the room
    // made for them on a worker, then each chunk's rows copied before they are named.
    struct RowsCopy {
        std::shared_ptr<WorkspaceLocalPreviewComputation::Inputs> inputs;
        std::size_t count = 0;
        // The gate's generation when the copy began: a change of the rows since ends it.
        std::uint64_t generation = 0;
        bool kept = false; // handed to the kept rule inputs
    };
    std::shared_ptr<RowsCopy> rowsCopy;

    // Hands what the run holds to the workers' pool to be freed there, but for the computation's
    // result slots when no worker holds the computation any more: they are kept for the next run.
    void release(LocalPreviewWorkers& workers) {
        auto& pool = workers.pool;
        if (isSoleHolder(computation)) {
            if (!workers.spareResultSlots.empty()) {
                using Slots = std::vector<WorkspaceLocalPreviewComputation::GeneratedName>;
                pool.dispose(std::make_shared<Slots>(std::move(workers.spareResultSlots)));
            }
            workers.spareResultSlots = computation->releaseResultSlots();
        }
        pool.dispose(std::move(computation));
        if (!replacedNames.empty()) pool.dispose(std::make_shared<std::vector<std::string>>(std::move(replacedNames)));
        replacedNames.clear();
    }
};

// Workers copying rows hold the gate shared while they read the rows; a change of the rows raises the
// generation and takes the gate once, so no copy reads a row while it changes and none reads it after.
struct WorkspacePreviewPart::RowsReadingGate {
    std::shared_mutex mutex;
    std::atomic<std::uint64_t> generation{0};
};

struct WorkspacePreviewPart::MovedRowsNamingSteps {
    // What the workers make: the rows' rule inputs and their names.
    struct Shared {
        std::shared_ptr<WorkspaceLocalPreviewComputation::Inputs> inputs;
        // Jobs finished so far (made room for the inputs, then named the rows); a job that threw
        // sets `failed` instead.
        std::atomic<int> finished{0};
        std::atomic<bool> failed{false};
    };
    enum class Stage { makingRoom, naming, showing, done };

    MovedRowsNaming naming = MovedRowsNaming::keepingOutcomes;
    Stage stage = Stage::makingRoom;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::shared_ptr<WorkspacePreviewWorkerPool::Cancellation> cancellation;
    std::shared_ptr<LocalPreviewRun> run;
    // The rows' edit count when the workers began reading them.
    std::uint64_t editCount = 0;
    std::size_t rowCount = 0;

    ~MovedRowsNamingSteps() {
        if (cancellation) cancellation->cancel();
    }
};

WorkspacePreviewPart::WorkspacePreviewPart(WorkspacePreviewHost& host)
    : m_host(host), m_rowsReadingGate(std::make_shared<RowsReadingGate>()),
      m_lifetime(std::make_shared<WorkspacePreviewPart*>(this)) {}

WorkspacePreviewPart::~WorkspacePreviewPart() { m_scheduledPreviewRefresh.cancel(); }

void WorkspacePreviewPart::setActivePlan(std::optional<WorkspacePlanBinding> value) {
    publishThroughHost(m_changes, m_host, WorkspacePublishedProperty::activePlan, m_activePlan, std::move(value));
}

// MARK: - Plan invalidation

void WorkspacePreviewPart::invalidateAuthoritativePlan(const std::string& reason) {
    if (!m_activePlan) {
        m_host.clearActivePlanBinding();
        return;
    }
    m_host.clearActivePlanBinding();
    reopenRowsForPreview();
    auto status = m_host.operationStatus();
    status.phase = WorkspaceOperationPhase::of(rows().empty() ? WorkspaceOperationPhase::Case::empty
                                                              : WorkspaceOperationPhase::Case::editing);
    status.message = reason;
    status.retryEligibleItemIDs.clear();
    m_host.setOperationStatus(std::move(status));
}

void WorkspacePreviewPart::reopenRowsForPreview() {
    std::size_t first = rows().size();
    std::size_t last = 0;
    for (std::size_t i = 0; i < rows().size(); ++i) {
        const auto& status = rows()[i].status;
        if (isTerminalListStatus(status) || status.kind == WorkspaceRowStatus::Case::awaitingPreview) continue;
        first = std::min(first, i);
        last = i + 1;
    }
    if (first >= last) return;
    editPreviewNamesOfRows({WorkspaceRowsChange::Kind::updated, first, last - first}, [&](std::vector<WorkspaceFileRow>& rows) {
        for (std::size_t i = first; i < last; ++i) {
            if (!isTerminalListStatus(rows[i].status)) rows[i].status = WorkspaceRowStatus::awaitingPreview();
        }
    });
}

std::map<std::string, WorkspaceRowStatus> WorkspacePreviewPart::preservedTerminalListStatuses() const {
    std::map<std::string, WorkspaceRowStatus> statuses;
    for (const auto& row : rows()) {
        if (isTerminalListStatus(row.status)) statuses.emplace(row.id(), row.status);
    }
    return statuses;
}

// MARK: - Local preview

void WorkspacePreviewPart::refreshLocalPreview() {
    supersedeLocalPreviewRun();
    if (rows().empty()) {
        WorkspaceOperationStatus fresh; // phase empty, no counters, "添加文件或文件夹以开始"
        m_host.setOperationStatus(std::move(fresh));
        return;
    }
    const WorkspaceFeature feature = m_host.selectedFeature();
    if (isCreationFeature(feature)) {
        m_host.rebuildCreationPreviewRows();
        return;
    }
    if (isAttributeFeature(feature) || isExtractionFeature(feature)) {
        reopenRowsForPreview();
        auto status = m_host.operationStatus();
        status.phase = WorkspaceOperationPhase::of(WorkspaceOperationPhase::Case::editing);
        status.total = static_cast<std::int64_t>(rows().size());
        const std::string count = std::to_string(rows().size());
        if (isExtractionFeature(feature)) {
            status.message = "已加载 " + count + " 项，确认提取设置后即可开始提取";
        } else if (!m_host.attributeDraft().hasMutation()) {
            status.message = std::string(kNoTimeChosen);
        } else {
            status.message = "已加载 " + count + " 项，确认时间后即可开始修改";
        }
        m_host.setOperationStatus(std::move(status));
        m_host.applyListNameSortIfNeeded();
        return;
    }
    if (!m_host.ruleDraft().isValid()) {
        showNamesWithoutRules();
        return;
    }
    // Numbering and imported names follow the rows' places: the list takes its sorted order
    // before they are given (a sort by the new names sorts again once they are).
    if (!m_namingAfterSort) m_host.applyListNameSortIfNeeded();

    const bool parallel = rows().size() >= backgroundLocalPreviewRowThreshold && localPreviewWorkers() != nullptr;
    auto run = makeLocalPreviewRun(parallel);
    auto& computation = *run->computation;
    if (parallel) {
        localPreviewWorkers()->pool.run(computation.count(), kComputeChunkRows,
                                        [&computation](std::size_t first, std::size_t last) {
                                            computation.compute(first, last);
                                        });
    } else {
        computation.computeAll();
    }
    applyLocalPreviewNames(*run, 0, computation.count());
    finishRenameLocalPreview(*run);
    if (parallel) run->release(*localPreviewWorkers());
}

void WorkspacePreviewPart::refreshLocalPreviewKeepingOutcomes() {
    m_keepingOutcomes = true;
    refreshLocalPreview();
    m_keepingOutcomes = false;
}

void WorkspacePreviewPart::showNamesWithoutRules() {
    const WorkspaceRowsChange change{WorkspaceRowsChange::Kind::updated, 0, rows().size()};
    editPreviewNamesOfRows(change, [&](std::vector<WorkspaceFileRow>& rows) {
        for (auto& row : rows) {
            const auto manual = m_manualPreviewNames.find(row.id());
            std::string name = manual != m_manualPreviewNames.end() ? manual->second : row.originalName;
            // The outcome of the last batch stays only while the row shows the name it was for.
            if (!isTerminalListStatus(row.status) || (name != row.previewName && !m_keepingOutcomes)) {
                row.status = WorkspaceRowStatus::awaitingPreview();
            }
            row.previewName = std::move(name);
        }
    });
    auto status = m_host.operationStatus();
    status.phase = WorkspaceOperationPhase::of(WorkspaceOperationPhase::Case::editing);
    std::optional<std::string> message;
    if (m_host.ruleDraft().selectedTab == WorkspaceRuleTab::custom && !m_host.ruleDraft().customName.empty()) {
        message = WorkspaceRuleDraft::filenameValidationMessage(m_host.ruleDraft().customName);
    }
    status.message = message.value_or(std::string(kIncompleteRules));
    m_host.setOperationStatus(std::move(status));
    m_host.applyListNameSortIfNeeded();
}

std::shared_ptr<WorkspacePreviewPart::LocalPreviewRun> WorkspacePreviewPart::makeLocalPreviewRun(bool parallel) {
    auto run = std::make_shared<LocalPreviewRun>();
    run->feature = m_host.selectedFeature();
    run->keepsOutcomes = m_keepingOutcomes;
    run->keepsStatusLine = m_keepingStatusLine;
    run->revision = m_host.sourceRevision();
    std::shared_ptr<const WorkspaceLocalPreviewComputation::Inputs> inputs;
    std::vector<WorkspaceLocalPreviewComputation::GeneratedName> resultSlots;
    if (parallel) {
        inputs = longListRuleInputs();
        resultSlots = std::move(m_localPreviewWorkers->spareResultSlots);
    } else {
        WorkspaceLocalPreviewComputation::Inputs copied;
        copied.reserve(rows().size());
        for (const auto& row : rows()) copied.push_back(row.ruleInput());
        inputs = std::make_shared<const WorkspaceLocalPreviewComputation::Inputs>(std::move(copied));
    }
    // One date for the whole refresh: every row sees the same moment.
    run->date = ruleDate(m_host.environment().clock->now());
    run->computation = std::make_shared<WorkspaceLocalPreviewComputation>(
        m_host.ruleDraft(), m_host.processor(), run->date, std::move(inputs), 0, std::move(resultSlots));
    return run;
}

std::shared_ptr<const WorkspaceLocalPreviewComputation::Inputs> WorkspacePreviewPart::currentKeptRuleInputs() {
    auto& workers = *localPreviewWorkers();
    if (!workers.inputs) return nullptr;
    if (workers.inputsEditCount == m_host.rowsEditCount()) return workers.inputs;
    if (workers.inputs->size() != rows().size()) return nullptr;
    // A few milliseconds at 100,000 rows.
    for (std::size_t i = 0; i < rows().size(); ++i) {
        if (!rows()[i].ruleInputIs((*workers.inputs)[i])) return nullptr;
    }
    workers.inputsEditCount = m_host.rowsEditCount();
    return workers.inputs;
}

std::shared_ptr<const WorkspaceLocalPreviewComputation::Inputs> WorkspacePreviewPart::longListRuleInputs() {
    auto& workers = *localPreviewWorkers();
    // No row was set or edited since the inputs were found current, but for their preview names.
    if (workers.inputs && workers.inputsEditCount == m_host.rowsEditCount()) return workers.inputs;
    workers.inputsEditCount = m_host.rowsEditCount();
    if (workers.inputs && workers.inputs->size() == rows().size()) {
        // Checked here, whatever the length: a worker descheduled while it holds part of the rows
        // would hold up the keystroke far longer than the check takes (a few milliseconds at
        // 100,000 rows).
        bool changed = false;
        for (std::size_t i = 0; i < rows().size() && !changed; ++i) changed = !rows()[i].ruleInputIs((*workers.inputs)[i]);
        if (!changed) return workers.inputs;
    }
    // The rows' inputs are copied while the main thread waits, so that the workers never read a
    // row the main thread may change.
    const auto& rows = this->rows();
    auto inputs = std::make_shared<WorkspaceLocalPreviewComputation::Inputs>(rows.size());
    workers.pool.run(rows.size(), kSnapshotChunkRows, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) (*inputs)[i] = rows[i].ruleInput();
    });
    workers.pool.dispose(std::move(workers.inputs));
    workers.inputs = std::move(inputs);
    return workers.inputs;
}

void WorkspacePreviewPart::adoptLongListRuleInputs(std::shared_ptr<std::vector<BatchRenameCore::RuleInput>> inputs) {
    auto* workers = localPreviewWorkers();
    if (workers == nullptr || !inputs || inputs->size() != rows().size()) return;
    workers->pool.dispose(std::move(workers->inputs));
    workers->inputs = std::move(inputs);
    workers->inputsEditCount = m_host.rowsEditCount();
}

bool WorkspacePreviewPart::keepsCurrentRuleInputs() {
    if (!m_localPreviewWorkers || !m_localPreviewWorkers->inputs || m_localPreviewWorkers->pool.threadCount() == 0) return false;
    return currentKeptRuleInputs() != nullptr;
}

std::shared_ptr<const std::vector<BatchRenameCore::RuleInput>> WorkspacePreviewPart::keptRuleInputs() const {
    return m_localPreviewWorkers ? m_localPreviewWorkers->inputs : nullptr;
}

void WorkspacePreviewPart::refreshKeptRuleInputsOfRows(const std::vector<std::size_t>& indices,
                                                         std::uint64_t editCountBefore) {
    if (!m_localPreviewWorkers || !m_localPreviewWorkers->inputs) return;
    auto& workers = *m_localPreviewWorkers;
    if (workers.inputsEditCount != editCountBefore || m_host.rowsEditCount() != editCountBefore + 1) return;
    if (workers.inputs->size() != rows().size()) return;
    // Inputs a computation still holds stay as they are: they are made afresh next time.
    if (!isSoleHolder(workers.inputs)) return;
    for (const std::size_t i : indices) (*workers.inputs)[i] = rows()[i].ruleInput();
    workers.inputsEditCount = m_host.rowsEditCount();
}

void WorkspacePreviewPart::applyLocalPreviewNames(LocalPreviewRun& run, std::size_t first, std::size_t last) {
    applyComputedNames(run, *run.computation, 0, first, last);
}

void WorkspacePreviewPart::applyComputedNames(LocalPreviewRun& run, WorkspaceLocalPreviewComputation& computed,
                                              std::size_t computedFirst, std::size_t first, std::size_t last) {
    // Row `i` of the list is entry `i - computedFirst` of `computed`.
    struct {
        WorkspaceLocalPreviewComputation& names;
        std::size_t offset;
        const WorkspaceLocalPreviewComputation::GeneratedName& result(std::size_t i) const { return names.result(i - offset); }
        std::optional<std::string> takeName(std::size_t i) { return names.takeName(i - offset); }
    } computation{computed, computedFirst};
    const bool manualNamesWin = computed.draft().selectedTab != WorkspaceRuleTab::importRule;
    run.replacedNames.reserve(run.computation ? run.computation->count() : last - first);
    const auto manualName = [&](const WorkspaceFileRow& row) -> const std::string* {
        if (m_manualPreviewNames.empty()) return nullptr;
        const auto found = m_manualPreviewNames.find(row.id());
        return found != m_manualPreviewNames.end() ? &found->second : nullptr;
    };
    // Only the rows whose name or status changes are published (all of them after a rule edit;
    // after a removal, the renumbered rows only).
    const auto changes = [&](const WorkspaceFileRow& row, std::size_t i) {
        if (!isTerminalListStatus(row.status) && row.status.kind != WorkspaceRowStatus::Case::awaitingPreview) return true;
        const std::string* manual = manualName(row);
        if (manual && manualNamesWin) return *manual != row.previewName;
        const auto& generated = computation.result(i).name;
        return (generated ? *generated : row.originalName) != row.previewName;
    };
    std::size_t changedFirst = first;
    while (changedFirst < last && !changes(rows()[changedFirst], changedFirst)) ++changedFirst;
    std::size_t changedLast = last;
    while (changedLast > changedFirst && !changes(rows()[changedLast - 1], changedLast - 1)) --changedLast;
    // The name row `i` is given now, with what the run keeps of it.
    const auto nameRow = [&](const WorkspaceFileRow& row, std::size_t i) {
        const std::string* manual = manualName(row);
        std::string name;
        bool refused = false;
        if (manual && manualNamesWin) {
            name = *manual;
            refused = isRefusedName(name);
        } else if (auto generated = computation.takeName(i)) {
            refused = computation.result(i).isRefused;
            name = std::move(*generated);
        } else {
            name = row.originalName;
            refused = isRefusedName(name);
        }
        run.namedAnyRefused = run.namedAnyRefused || refused;
        if (refused && isNewRestrictedName(name, row.originalName, manual != nullptr, &row.previewName)) {
            run.restrictedPreviousPreviews.emplace(row.id(), row.previewName);
            run.restrictedRows.push_back(row);
            run.restrictedRows.back().previewName = name;
        }
        return name;
    };
    if (changedFirst == changedLast) {
        // Every row keeps what it shows: nothing to announce, and the names given are freed with
        // the run.
        for (std::size_t i = first; i < last; ++i) run.replacedNames.push_back(nameRow(rows()[i], i));
        return;
    }
    const auto nameRows = [&](std::vector<WorkspaceFileRow>& rows) {
        for (std::size_t i = first; i < last; ++i) {
            WorkspaceFileRow& row = rows[i];
            std::string name = nameRow(row, i);
            // The outcome of the last batch stays only while the row shows the name it was for.
            if (!isTerminalListStatus(row.status) || (name != row.previewName && !run.keepsOutcomes)) {
                row.status = WorkspaceRowStatus::awaitingPreview();
            }
            std::swap(row.previewName, name);
            run.replacedNames.push_back(std::move(name));
        }
    };
    editPreviewNamesOfRows({WorkspaceRowsChange::Kind::updated, changedFirst, changedLast - changedFirst}, nameRows);
}

void WorkspacePreviewPart::finishRenameLocalPreview(LocalPreviewRun& run) {
    showRenamePreviewStatus(run);
    if (run.computation->count() == rows().size()) markNameProblems(run.keepsOutcomes);
    sortAfterRenamePreview();
}

void WorkspacePreviewPart::showRenamePreviewStatus(LocalPreviewRun& run) {
    // Every row shows the name this run gave it: none is refused while no row is edited.
    if (!run.namedAnyRefused && run.computation->count() == rows().size()) {
        m_noRefusedPreviewNameEditCount = m_host.rowsEditCount();
    }
    reportGeneratedFilenameRestrictions(run.restrictedRows, run.restrictedPreviousPreviews);
    if (run.keepsStatusLine) return;
    // A press waiting for these names still has its plan to come: the status line keeps saying so
    // (and its cancel stays open) until the request goes out.
    if (run.sendsPreviewRequest) return;
    auto status = m_host.operationStatus();
    status.phase = WorkspaceOperationPhase::of(WorkspaceOperationPhase::Case::editing);
    status.total = static_cast<std::int64_t>(rows().size());
    // Without a refused name among the rows the run named (all of them), none is restricted.
    const bool restricted = run.namedAnyRefused && hasRestrictedGeneratedNames();
    status.message = restricted ? m_host.currentFilenameValidationMessage() : std::string(kRulePreviewUpdated);
    m_host.setOperationStatus(std::move(status));
}

void WorkspacePreviewPart::sortAfterRenamePreview() {
    if (m_namingAfterSort || !m_host.applyListNameSortIfNeeded() || !namesFollowPlaces(m_host.ruleDraft())) return;
    // The sort moved rows whose names follow their places: they are named once more where they
    // are now, and the list keeps this order, so that every row shows the name a start gives it.
    m_namingAfterSort = true;
    refreshLocalPreview();
    m_namingAfterSort = false;
}

void WorkspacePreviewPart::editPreviewNamesOfRows(const WorkspaceRowsChange& change,
                                                    const std::function<void(std::vector<WorkspaceFileRow>&)>& edit) {
    const std::uint64_t before = m_host.rowsEditCount();
    m_host.editRowPreviewNames(change, edit);
    // Only when no observer edited the rows meanwhile.
    const std::uint64_t after = m_host.rowsEditCount();
    if (m_localPreviewWorkers && m_localPreviewWorkers->inputsEditCount == before && after == before + 1) {
        m_localPreviewWorkers->inputsEditCount = after;
    }
}

// MARK: - Background refresh of long lists

WorkspacePreviewPart::LocalPreviewWorkers* WorkspacePreviewPart::localPreviewWorkers() {
    if (!m_localPreviewWorkers) {
        const unsigned hardware = coresThisProcessMayUse();
        // One core is left to the main thread, so that the workers naming the rows never hold up
        // the turn that hands them the work or the turns that show their names.
        const std::size_t threads = std::clamp(hardware <= 1 ? 1u : hardware - 1, 1u, kMaximumPreviewThreads);
        m_localPreviewWorkers = std::make_shared<LocalPreviewWorkers>(m_host.environment().workerThreads, threads);
    }
    return m_localPreviewWorkers->pool.threadCount() > 0 ? m_localPreviewWorkers.get() : nullptr;
}

WorkspacePreviewWorkerPool* WorkspacePreviewPart::previewWorkerPool() {
    LocalPreviewWorkers* workers = localPreviewWorkers();
    return workers != nullptr ? &workers->pool : nullptr;
}

void WorkspacePreviewPart::forgetRuleInputsOfRemovedRows(std::size_t first, std::size_t count) {
    if (!m_localPreviewWorkers || !m_localPreviewWorkers->inputs) return;
    auto& inputs = m_localPreviewWorkers->inputs;
    if (first + count > inputs->size()) return;
    // Inputs a computation still holds stay as they are: they are copied afresh next time.
    if (!isSoleHolder(inputs)) return;
    const auto at = [](std::size_t index) { return static_cast<std::ptrdiff_t>(index); };
    inputs->erase(inputs->begin() + at(first), inputs->begin() + at(first + count));
}

void WorkspacePreviewPart::releaseOffMainThread(std::shared_ptr<const void> object) {
    if (auto* workers = localPreviewWorkers()) workers->pool.dispose(std::move(object));
}

void WorkspacePreviewPart::setVisibleRowRange(std::size_t first, std::size_t count) {
    m_visibleRowFirst = first;
    m_visibleRowCount = count;
}

void WorkspacePreviewPart::supersedeLocalPreviewRun() {
    if (!m_localPreviewRun) return;
    // A press waiting for these names ends with them: whatever takes their place shows its own state.
    if (m_localPreviewRun->sendsPreviewRequest) m_host.dropExecuteAfterPreview();
    if (m_localPreviewRun->cancellation) m_localPreviewRun->cancellation->cancel();
    m_localPreviewRun->release(*m_localPreviewWorkers);
    m_localPreviewRun.reset();
}

void WorkspacePreviewPart::putOffLocalPreview() {
    if (!m_localPreviewRun) return;
    m_featuresAwaitingPreview.insert(m_localPreviewRun->feature);
    supersedeLocalPreviewRun();
}

void WorkspacePreviewPart::resumeLocalPreview(WorkspaceFeature opened) {
    if (m_featuresAwaitingPreview.erase(opened) > 0) refreshLocalPreviewAfterEdit();
}

void WorkspacePreviewPart::refreshLocalPreviewAfterEdit() {
    LocalPreviewWorkers* workers = nullptr;
    if (isRenameFeature(m_host.selectedFeature()) && rows().size() >= backgroundLocalPreviewRowThreshold &&
        m_host.ruleDraft().isValid()) {
        workers = localPreviewWorkers();
    }
    if (!workers) {
        refreshLocalPreview();
        return;
    }
    supersedeLocalPreviewRun();
    auto run = std::make_shared<LocalPreviewRun>();
    run->feature = m_host.selectedFeature();
    run->keepsOutcomes = m_keepingOutcomes;
    run->keepsStatusLine = m_keepingStatusLine;
    run->revision = m_host.sourceRevision();
    // One date for the whole refresh: every row sees the same moment.
    run->date = ruleDate(m_host.environment().clock->now());
    run->rowsCopy = std::make_shared<LocalPreviewRun::RowsCopy>();
    run->rowsCopy->count = rows().size();
    // Taken before the rows on screen are read: a change of the rows from here on ends a copy.
    run->rowsCopy->generation = m_rowsReadingGate->generation.load();
    m_localPreviewRun = run;
    // The rows on screen wait neither for the check of the kept rule inputs nor for a copy of them.
    nameRowsOnScreen(*run);
    if (m_localPreviewRun != run) return; // an observer of those names made another refresh
    if (auto inputs = currentKeptRuleInputs()) {
        run->rowsCopy.reset();
        run->computation = std::make_shared<WorkspaceLocalPreviewComputation>(
            m_host.ruleDraft(), m_host.processor(), run->date, std::move(inputs), 0,
            std::move(m_localPreviewWorkers->spareResultSlots));
        startLocalPreviewJobs(run, false);
        return;
    }
    // No rule inputs are kept for these rows: the workers copy them, into room a worker makes
    // (touching 100,000 inputs' pages takes longer than a frame), while the main thread goes on.
    std::weak_ptr<LocalPreviewRun> weakRun = run;
    std::weak_ptr<WorkspacePreviewPart*> lifetime = m_lifetime;
    auto executor = m_host.environment().mainExecutor;
    const auto copy = run->rowsCopy;
    run->cancellation = workers->pool.start(
        1, 1,
        [copy](std::size_t, std::size_t) {
            copy->inputs = std::make_shared<WorkspaceLocalPreviewComputation::Inputs>(copy->count);
        },
        [executor, lifetime, weakRun](bool made) {
            executor->post([lifetime, weakRun, made] {
                const auto self = lifetime.lock();
                const auto run = weakRun.lock();
                if (self && run) (*self)->continueLocalPreviewRun(run, made, LocalPreviewStep::roomMade);
            });
        });
}

void WorkspacePreviewPart::nameRowsOnScreen(LocalPreviewRun& run) {
    const std::size_t count = rows().size();
    run.visibleFirst = std::min(m_visibleRowFirst, count);
    run.visibleLast = std::min(count, run.visibleFirst + std::min(m_visibleRowCount, kMostRowsOnScreen));
    if (run.visibleLast == run.visibleFirst) return;
    // Each row's name depends only on its own input and place: the rows on screen show their final
    // names now; the status line says the preview is updated only once every row is.
    WorkspaceLocalPreviewComputation::Inputs inputs;
    inputs.reserve(run.visibleLast - run.visibleFirst);
    for (std::size_t i = run.visibleFirst; i < run.visibleLast; ++i) inputs.push_back(rows()[i].ruleInput());
    WorkspaceLocalPreviewComputation onScreen(m_host.ruleDraft(), m_host.processor(), run.date, std::move(inputs),
                                              run.visibleFirst);
    onScreen.computeAll();
    applyComputedNames(run, onScreen, run.visibleFirst, run.visibleFirst, run.visibleLast);
    run.visibleShown = true;
}

void WorkspacePreviewPart::startLocalPreviewJobs(const std::shared_ptr<LocalPreviewRun>& run, bool copiesRows) {
    auto& workers = *localPreviewWorkers();
    auto computation = run->computation;
    std::weak_ptr<LocalPreviewRun> weakRun = run;
    std::weak_ptr<WorkspacePreviewPart*> lifetime = m_lifetime;
    auto executor = m_host.environment().mainExecutor;
    const auto whenComputed = [executor, lifetime, weakRun](LocalPreviewStep step) {
        return [executor, lifetime, weakRun, step](bool computed) {
            // On the worker that named the last rows of the job: the names are applied on the main thread.
            executor->post([lifetime, weakRun, computed, step] {
                const auto self = lifetime.lock();
                const auto run = weakRun.lock();
                if (self && run) (*self)->continueLocalPreviewRun(run, computed, step);
            });
        };
    };
    // Names rows [first, last), their rule inputs copied first when the run copies them. The rows
    // are read only while the gate is held, and not at all once they changed.
    std::shared_ptr<LocalPreviewRun::RowsCopy> copy = copiesRows ? run->rowsCopy : nullptr;
    const std::vector<WorkspaceFileRow>* listed = &rows();
    const auto gate = m_rowsReadingGate;
    const auto name = [computation, copy, listed, gate](std::size_t first, std::size_t last) {
        if (copy) {
            std::shared_lock lock(gate->mutex);
            if (gate->generation.load() != copy->generation) return;
            for (std::size_t i = first; i < last; ++i) (*copy->inputs)[i] = (*listed)[i].ruleInput();
        }
        computation->compute(first, last);
    };
    const std::size_t count = computation->count();
    // The rows on screen are named already (nameRowsOnScreen).
    const std::size_t visibleFirst = run->visibleFirst;
    const std::size_t visibleCount = run->visibleLast - run->visibleFirst;
    if (copy) {
        for (std::size_t i = visibleFirst; i < run->visibleLast; ++i) (*copy->inputs)[i] = rows()[i].ruleInput();
    }
    // The other rows, counted as if the visible ones were left out.
    run->cancellation = workers.pool.start(
        count - visibleCount, kComputeChunkRows,
        [name, visibleFirst, visibleCount](std::size_t first, std::size_t last) {
            if (first < visibleFirst) name(first, std::min(last, visibleFirst));
            if (last > visibleFirst) name(std::max(first, visibleFirst) + visibleCount, last + visibleCount);
        },
        whenComputed(LocalPreviewStep::restComputed));
}

void WorkspacePreviewPart::keepCopiedRuleInputs(LocalPreviewRun& run) {
    if (!run.rowsCopy || run.rowsCopy->kept || !run.restComputed) return;
    run.rowsCopy->kept = true;
    // Copied from the rows as they were (the gate ended any copy the rows changed under); checked
    // against the rows the next time they are used.
    if (run.rowsCopy->generation != m_rowsReadingGate->generation.load()) return;
    auto& workers = *m_localPreviewWorkers;
    workers.pool.dispose(std::move(workers.inputs));
    workers.inputs = run.rowsCopy->inputs;
    workers.inputsEditCount = 0;
}

void WorkspacePreviewPart::stopReadingRows() {
    m_rowsReadingGate->generation.fetch_add(1);
    // Waits for the chunks copying rows now; later chunks find the generation changed.
    { std::unique_lock wait(m_rowsReadingGate->mutex); }
    if (!m_localPreviewRun || !m_localPreviewRun->rowsCopy || m_localPreviewRun->rowsCopy->kept) return;
    // The refresh whose copy stopped starts again once the rows have changed.
    const bool request = std::exchange(m_localPreviewRun->sendsPreviewRequest, false);
    supersedeLocalPreviewRun();
    m_host.postToMain([this, request] {
        if (!m_localPreviewRun) refreshLocalPreviewAfterEdit();
        if (!request) return;
        if (m_localPreviewRun) {
            m_localPreviewRun->sendsPreviewRequest = true;
        } else {
            m_host.sendPreviewRequest();
        }
    });
}

void WorkspacePreviewPart::continueLocalPreviewRun(const std::shared_ptr<LocalPreviewRun>& run, bool computed,
                                                     LocalPreviewStep step) {
    if (m_localPreviewRun != run) return; // a later refresh took its place
    if (!computed) {
        // A worker failed: the rows are named here.
        const bool request = std::exchange(run->sendsPreviewRequest, false);
        refreshLocalPreview();
        if (request) m_host.sendPreviewRequest();
        return;
    }
    if (run->feature != m_host.selectedFeature()) {
        // The open feature changed meanwhile and brought its own rows and names.
        supersedeLocalPreviewRun();
        return;
    }
    if (step == LocalPreviewStep::roomMade) {
        if (run->revision != m_host.sourceRevision() || rows().size() != run->rowsCopy->count ||
            run->rowsCopy->generation != m_rowsReadingGate->generation.load()) {
            supersedeLocalPreviewRun();
            refreshLocalPreviewAfterEdit();
            return;
        }
        run->computation = std::make_shared<WorkspaceLocalPreviewComputation>(
            m_host.ruleDraft(), m_host.processor(), run->date,
            std::shared_ptr<const WorkspaceLocalPreviewComputation::Inputs>(run->rowsCopy->inputs), 0,
            std::move(m_localPreviewWorkers->spareResultSlots));
        startLocalPreviewJobs(run, true);
        return;
    }
    auto& computation = *run->computation;
    if (run->revision != m_host.sourceRevision() || rows().size() != computation.count() ||
        !(computation.draft() == m_host.ruleDraft())) {
        // The rows, their manual names or the rules changed after the names were computed
        // without a refresh taking this one's place: compute them again for what is listed now.
        supersedeLocalPreviewRun();
        refreshLocalPreviewAfterEdit();
        return;
    }
    switch (step) {
    case LocalPreviewStep::roomMade: return;
    case LocalPreviewStep::restComputed:
        run->restComputed = true;
        keepCopiedRuleInputs(*run);
        break;
    case LocalPreviewStep::nextSlice: break;
    }
    publishLocalPreviewSlice(*run, run);
}

void WorkspacePreviewPart::publishLocalPreviewSlice(LocalPreviewRun& run, const std::shared_ptr<LocalPreviewRun>& held) {
    const std::size_t count = run.computation->count();
    if (run.visibleShown && run.applied >= run.visibleFirst && run.applied < run.visibleLast) run.applied = run.visibleLast;
    if (run.applied < count) {
        std::size_t last = std::min(count, run.applied + run.sliceRows);
        if (run.visibleShown && run.applied < run.visibleFirst) last = std::min(last, run.visibleFirst);
        auto& clock = *m_host.environment().clock;
        const auto started = clock.now();
        applyLocalPreviewNames(run, run.applied, last);
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(clock.now() - started);
        // The next turn shows as many rows as fit the turn's time at this turn's pace (a slice cut
        // short by the rows on screen tells too little to go by).
        if (last - run.applied == run.sliceRows) {
            const double scale = took.count() > 0 ? double(kApplyTurnBudget.count()) / double(took.count()) : 2.0;
            run.sliceRows = std::clamp<std::size_t>(static_cast<std::size_t>(double(run.sliceRows) * std::min(scale, 2.0)),
                                                    kLeastApplySliceRows, kMostApplySliceRows);
        }
        run.applied = last;
        if (run.visibleShown && run.applied == run.visibleFirst) run.applied = run.visibleLast;
        if (run.applied < count) {
            m_host.postToMain([this, held] { continueLocalPreviewRun(held, true, LocalPreviewStep::nextSlice); });
            return;
        }
    }
    // Every row shows its name: the status line says so, then the names are checked a part per turn.
    if (!run.check) {
        showRenamePreviewStatus(run);
        if (count == rows().size()) {
            run.check = makeNameProblemsCheck(run.keepsOutcomes);
            m_host.postToMain([this, held] { continueLocalPreviewRun(held, true, LocalPreviewStep::nextSlice); });
            return;
        }
    } else if (!stepNameProblems(*run.check, kNameCheckRows)) {
        m_host.postToMain([this, held] { continueLocalPreviewRun(held, true, LocalPreviewStep::nextSlice); });
        return;
    }
    m_localPreviewRun.reset();
    sortAfterRenamePreview();
    run.release(*m_localPreviewWorkers);
    if (run.sendsPreviewRequest) m_host.sendPreviewRequest();
}

// MARK: - Rows that moved on disk

std::function<bool()> WorkspacePreviewPart::nameMovedRowsInSteps(MovedRowsNaming naming) {
    // The batch or undo that moved the rows changed their folders: what was read of them is old
    // (a folder read just before the undo still holds the names the undo took back). They are
    // read again after the check.
    if (m_folderNames) m_folderNames->clear();
    auto steps = std::make_shared<MovedRowsNamingSteps>();
    steps->naming = naming;
    return [this, steps] { return stepMovedRowsNaming(*steps); };
}

bool WorkspacePreviewPart::stepMovedRowsNaming(MovedRowsNamingSteps& steps) {
    using Stage = MovedRowsNamingSteps::Stage;
    const bool keepsStatuses = steps.naming == MovedRowsNaming::keepingStatuses;
    // Named here, at once: any list but a long rename list with valid rules, or one whose naming on
    // the workers went wrong.
    const auto nameAtOnce = [&] {
        steps.stage = Stage::done;
        if (steps.run) {
            steps.run->release(*m_localPreviewWorkers);
            steps.run.reset();
        }
        if (!keepsStatuses) {
            refreshLocalPreviewKeepingOutcomes();
            return true;
        }
        if (!isRenameFeature(m_host.selectedFeature()) || !m_host.ruleDraft().isValid() || rows().empty()) return true;
        auto run = makeLocalPreviewRun(false);
        run->keepsStatuses = true;
        run->computation->computeAll();
        applyNamesKeepingStatuses(*run, 0, run->computation->count());
        markNameProblems();
        return true;
    };
    switch (steps.stage) {
    case Stage::done: return true;
    case Stage::makingRoom: {
        supersedeLocalPreviewRun();
        if (!isRenameFeature(m_host.selectedFeature()) || rows().size() < backgroundLocalPreviewRowThreshold ||
            !m_host.ruleDraft().isValid() || localPreviewWorkers() == nullptr) {
            return nameAtOnce();
        }
        // Numbering and imported names follow the rows' places: the list takes its sorted order first.
        if (!keepsStatuses) m_host.applyListNameSortIfNeeded();
        steps.rowCount = rows().size();
        steps.editCount = m_host.rowsEditCount();
        // Room for 100,000 inputs is made on a worker: touching its pages takes longer than a frame.
        const auto shared = steps.shared;
        const std::size_t count = steps.rowCount;
        steps.cancellation = localPreviewWorkers()->pool.start(
            1, 1,
            [shared, count](std::size_t, std::size_t) {
                shared->inputs = std::make_shared<WorkspaceLocalPreviewComputation::Inputs>(count);
            },
            [shared](bool succeeded) {
                if (!succeeded) shared->failed.store(true, std::memory_order_release);
                shared->finished.fetch_add(1, std::memory_order_release);
            });
        steps.stage = Stage::naming;
        return false;
    }
    case Stage::naming: break;
    case Stage::showing: break;
    }
    auto& shared = *steps.shared;
    if (steps.stage == Stage::naming) {
        const int finished = shared.finished.load(std::memory_order_acquire);
        if (shared.failed.load(std::memory_order_acquire)) return nameAtOnce();
        if (m_host.rowsEditCount() != steps.editCount || rows().size() != steps.rowCount) return nameAtOnce();
        if (finished == 0) return false; // the room is still being made
        if (finished == 1 && !steps.run) {
            // The workers copy each row's rule input and name it in one pass over their share of
            // the rows, which nothing changes until they are done.
            steps.run = std::make_shared<LocalPreviewRun>();
            steps.run->sliceRows = kFirstMovedRowsSliceRows;
            steps.run->feature = m_host.selectedFeature();
            steps.run->keepsOutcomes = !keepsStatuses;
            steps.run->keepsStatuses = keepsStatuses;
            steps.run->revision = m_host.sourceRevision();
            const auto now = m_host.environment().clock->now();
            steps.run->computation = std::make_shared<WorkspaceLocalPreviewComputation>(
                m_host.ruleDraft(), m_host.processor(), ruleDate(now),
                std::shared_ptr<const WorkspaceLocalPreviewComputation::Inputs>(shared.inputs), 0,
                std::move(m_localPreviewWorkers->spareResultSlots));
            const auto computation = steps.run->computation;
            const auto held = steps.shared;
            const std::vector<WorkspaceFileRow>* listed = &rows();
            steps.cancellation = localPreviewWorkers()->pool.start(
                steps.rowCount, kComputeChunkRows,
                [held, computation, listed](std::size_t first, std::size_t last) {
                    for (std::size_t i = first; i < last; ++i) (*held->inputs)[i] = (*listed)[i].ruleInput();
                    computation->compute(first, last);
                },
                [held](bool succeeded) {
                    if (!succeeded) held->failed.store(true, std::memory_order_release);
                    held->finished.fetch_add(1, std::memory_order_release);
                });
            return false;
        }
        if (finished < 2) return false;
        steps.cancellation.reset();
        // The inputs are current for the rows as they are: the next rule edit names from them.
        auto& workers = *m_localPreviewWorkers;
        workers.pool.dispose(std::move(workers.inputs));
        workers.inputs = shared.inputs;
        workers.inputsEditCount = steps.editCount;
        steps.stage = Stage::showing;
    }
    if (rows().size() != steps.rowCount) return nameAtOnce();
    LocalPreviewRun& run = *steps.run;
    if (run.check) {
        // Every row shows its name: the names are checked a part per step.
        if (!stepNameProblems(*run.check, kNameCheckRows)) return false;
        if (!keepsStatuses) {
            m_keepingOutcomes = true;
            sortAfterRenamePreview();
            m_keepingOutcomes = false;
        }
        steps.stage = Stage::done;
        steps.run->release(*m_localPreviewWorkers);
        steps.run.reset();
        return true;
    }
    const std::size_t count = run.computation->count();
    auto& clock = *m_host.environment().clock;
    const auto started = clock.now();
    const std::size_t first = run.applied;
    const std::size_t last = std::min(count, first + run.sliceRows);
    const bool done = applyMovedRowsNames(run, first, last);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(clock.now() - started);
    if (last - first == run.sliceRows) {
        const double scale = took.count() > 0 ? double(kApplyTurnBudget.count()) / double(took.count()) : 2.0;
        run.sliceRows = std::clamp<std::size_t>(static_cast<std::size_t>(double(run.sliceRows) * std::min(scale, 2.0)),
                                                kLeastApplySliceRows, kMostApplySliceRows);
    }
    if (!done) return false;
    // The undo's rows: the status line says the preview is up to date (the undo's outcome follows).
    if (!keepsStatuses) showRenamePreviewStatus(run);
    run.check = makeNameProblemsCheck(!keepsStatuses);
    return false;
}

bool WorkspacePreviewPart::applyMovedRowsNames(LocalPreviewRun& run, std::size_t first, std::size_t last) {
    if (run.keepsStatuses) {
        applyNamesKeepingStatuses(run, first, last);
    } else {
        applyLocalPreviewNames(run, first, last);
    }
    run.applied = last;
    return last >= run.computation->count();
}

void WorkspacePreviewPart::applyNamesKeepingStatuses(LocalPreviewRun& run, std::size_t first, std::size_t last) {
    auto& computation = *run.computation;
    const auto& draft = computation.draft();
    const bool importsNames = draft.selectedTab == WorkspaceRuleTab::importRule;
    // The name row `i` shows from now on, or none where it keeps the one it shows.
    std::vector<std::optional<std::string>> names(last - first);
    std::size_t changedFirst = last;
    std::size_t changedLast = first;
    for (std::size_t i = first; i < last; ++i) {
        const WorkspaceFileRow& row = rows()[i];
        using Case = WorkspaceRowStatus::Case;
        const Case kind = row.status.kind;
        // The rows the batch did not rename show the name they were meant to get.
        if (kind == Case::failed || kind == Case::skipped || kind == Case::cancelled || kind == Case::notStarted) continue;
        std::optional<std::string> name;
        if (importsNames && draft.importedNameAt(i) == nullptr) {
            name = row.originalName;
        } else if (const auto manual = importsNames ? m_manualPreviewNames.end() : m_manualPreviewNames.find(row.id());
                   manual != m_manualPreviewNames.end()) {
            name = manual->second;
        } else {
            // Where the rules give no name of their own (a sequence past its range, a stage stopped
            // at its limit), the row keeps the name it shows.
            name = computation.takeName(i);
        }
        if (!name || *name == row.previewName) continue;
        changedFirst = std::min(changedFirst, i);
        changedLast = i + 1;
        names[i - first] = std::move(name);
    }
    if (changedFirst >= changedLast) return;
    // Room for every row's replaced name at once: the list grows no copy of them a slice at a time.
    if (run.replacedNames.capacity() == 0) run.replacedNames.reserve(computation.count());
    editPreviewNamesOfRows({WorkspaceRowsChange::Kind::updated, changedFirst, changedLast - changedFirst},
                           [&](std::vector<WorkspaceFileRow>& rows) {
                               for (std::size_t i = changedFirst; i < changedLast; ++i) {
                                   auto& name = names[i - first];
                                   if (!name) continue;
                                   std::swap(rows[i].previewName, *name);
                                   run.replacedNames.push_back(std::move(*name));
                               }
                           });
}

void WorkspacePreviewPart::refreshLocalPreviewAfterRemoval() {
    // A row's name comes from its own input and, with numbering or imported names, from its place.
    // Without those, and with no refresh under way or waiting, the rows left keep the names they
    // show: only the counters change.
    const auto& draft = m_host.ruleDraft();
    if (!isRenameFeature(m_host.selectedFeature()) || rows().empty() || !draft.isValid() || namesFollowPlaces(draft) ||
        m_nameProblemsShown ||
        m_localPreviewRun || m_scheduledPreviewRefresh.isPending()) {
        refreshLocalPreviewAfterEdit();
        return;
    }
    auto status = m_host.operationStatus();
    status.phase = WorkspaceOperationPhase::of(WorkspaceOperationPhase::Case::editing);
    status.total = static_cast<std::int64_t>(rows().size());
    // No name changed: a list that had no refused name has none now.
    const bool restricted = status.message != kRulePreviewUpdated && hasRestrictedGeneratedNames();
    status.message = restricted ? m_host.currentFilenameValidationMessage() : std::string(kRulePreviewUpdated);
    m_host.setOperationStatus(std::move(status));
}

bool WorkspacePreviewPart::nameLongListThenSendPreviewRequest() {
    if (!isRenameFeature(m_host.selectedFeature()) || rows().size() < backgroundLocalPreviewRowThreshold ||
        !m_host.ruleDraft().isValid() || localPreviewWorkers() == nullptr) {
        return false;
    }
    // The workbench stays busy while the rows are named: the list and the settings wait.
    m_host.showPreviewRequested();
    refreshLocalPreviewAfterEdit();
    if (!m_localPreviewRun) {
        m_host.sendPreviewRequest();
        return true;
    }
    m_localPreviewRun->sendsPreviewRequest = true;
    return true;
}

void WorkspacePreviewPart::scheduleLocalPreviewRefresh(std::int64_t revision) {
    // The task gives way twice before it acts, so a burst of edits in one turn costs one refresh.
    m_scheduledPreviewRefresh = m_host.postCancellableToMain([this, revision] {
        m_scheduledPreviewRefresh = m_host.postCancellableToMain([this, revision] {
            m_scheduledPreviewRefresh = m_host.postCancellableToMain([this, revision] {
                m_scheduledPreviewRefresh.release();
                if (m_host.sourceRevision() != revision) return; // the rows moved on: whoever moved them refreshes
                refreshLocalPreviewAfterEdit();
            });
        });
    });
}

// MARK: - Generated names the file system would refuse

bool WorkspacePreviewPart::hasRestrictedGeneratedNames() const {
    if (m_noRefusedPreviewNameEditCount == m_host.rowsEditCount()) return false; // no row was edited since
    const bool creation = isCreationFeature(m_host.selectedFeature());
    for (const auto& row : rows()) {
        if (!WorkspaceRuleDraft::filenameValidationMessage(row.previewName)) continue;
        // A name that fails but is the item's own, untouched name is not the rules' doing.
        if (creation || row.previewName != row.originalName || m_manualPreviewNames.contains(row.id())) return true;
    }
    return false;
}

void WorkspacePreviewPart::reportGeneratedFilenameRestrictions(
    const std::vector<WorkspaceFileRow>& rows, const std::unordered_map<std::string, std::string>& previousPreviews) {
    const bool found = std::any_of(rows.begin(), rows.end(), [&](const WorkspaceFileRow& row) {
        const auto previous = previousPreviews.find(row.id());
        return isNewRestrictedName(row.previewName, row.originalName, m_manualPreviewNames.contains(row.id()),
                                   previous == previousPreviews.end() ? nullptr : &previous->second);
    });
    if (!found) return;
    clearInsertAndReplaceInputsAfterFilenameRestriction();
    m_host.reportFilenameValidationNotice();
}

void WorkspacePreviewPart::clearInsertAndReplaceInputsAfterFilenameRestriction() {
    const auto tab = m_host.ruleDraft().selectedTab;
    if (tab != WorkspaceRuleTab::insert && tab != WorkspaceRuleTab::replace) return;
    auto draft = m_host.ruleDraft();
    draft.insertText.clear();
    draft.replaceSource.clear();
    draft.replaceReplacement.clear();
    if (!(draft == m_host.ruleDraft())) m_host.setRuleDraft(std::move(draft));
}

} // namespace LQBatchRename
