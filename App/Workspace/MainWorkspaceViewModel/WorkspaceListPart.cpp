#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

#include "App/Workspace/WorkspaceLocalizedStandardOrder.h"
#include "Infrastructure/FileAccess/WorkspaceSecurityScopeStore.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/WorkerThreadStarting.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>

namespace LQBatchRename {

namespace {

using Phase = WorkspaceOperationPhase;

// The text a row is sorted by under a name column.
std::string sortText(const WorkspaceFileRow& row, WorkspaceListColumn column) {
    switch (column) {
    case WorkspaceListColumn::newName: return row.previewName;
    case WorkspaceListColumn::filePath: return row.sourceURL();
    default: return row.originalName;
    }
}

// Restores the flag that silences the settings' reactions, whatever happens in between.
class ApplyingFeatureSessionScope {
public:
    explicit ApplyingFeatureSessionScope(bool& flag) : m_flag(flag), m_previous(flag) { m_flag = true; }
    ~ApplyingFeatureSessionScope() { m_flag = m_previous; }
    ApplyingFeatureSessionScope(const ApplyingFeatureSessionScope&) = delete;
    ApplyingFeatureSessionScope& operator=(const ApplyingFeatureSessionScope&) = delete;

private:
    bool& m_flag;
    bool m_previous;
};

} // namespace

// MARK: - Sorting

void MainWorkspaceViewModel::toggleListSort(WorkspaceListColumn column) {
    if (!allowsListNameSort(m_selectedFeature) || !supportsListNameSort(column)) return;
    if (isBusy()) {
        replaceStatusMessage("当前正在处理，无法排序");
        return;
    }
    if (!m_listSortColumn || *m_listSortColumn != column) {
        setListSortColumn(column);
        setListSortDirection(WorkspaceListSortDirection::ascending);
    } else {
        setListSortDirection(toggled(m_listSortDirection));
    }
    applyListNameSortIfNeeded();
    raiseSourceRevision();
    clearActivePlanBinding();
    m_preview->scheduleLocalPreviewRefresh(m_sourceRevision);
    std::string message = "已按「";
    message += title(column, m_selectedFeature);
    message += "」";
    message += m_listSortDirection == WorkspaceListSortDirection::ascending ? "升序" : "降序";
    message += "排列";
    replaceStatusMessage(std::move(message));
}

bool MainWorkspaceViewModel::applyListNameSortIfNeeded() {
    if (!allowsListNameSort(m_selectedFeature)) return false;
    if (!m_listSortColumn || !supportsListNameSort(*m_listSortColumn)) return false;
    if (m_rows.size() < 2) return false;

    // The direction turns the order of the texts only; equal texts always go by id.
    const auto column = *m_listSortColumn;
    const bool ascending = m_listSortDirection == WorkspaceListSortDirection::ascending;
    auto goesBefore = [&](const WorkspaceFileRow& a, const WorkspaceFileRow& b) {
        const int byText = WorkspaceLocalizedStandardOrder::compare(sortText(a, column), sortText(b, column));
        if (byText != 0) return ascending ? byText < 0 : byText > 0;
        return a.id() < b.id();
    };
    // Imports and preview refreshes call this after every change, mostly on a list in order
    // already or on one with new rows appended to a list in order: one pass over neighbours finds
    // how far the list is in order without building keys.
    std::size_t ordered = 1;
    while (ordered < m_rows.size() && !goesBefore(m_rows[ordered], m_rows[ordered - 1])) ++ordered;
    if (ordered == m_rows.size()) return false;

    // The rest is sorted by one collation key per row (a stable sort of positions by key, then
    // id), then merged into the part in order. The order is a strict total order over distinct
    // ids, so this gives the same list as sorting the whole.
    const std::size_t rest = m_rows.size() - ordered;
    std::vector<std::string> keys(rest);
    {
        // Collation keys cost about a microsecond each: a long rest is shared with up to three
        // worker threads, joined before the rows are touched again.
        auto makeKeys = [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                keys[i] = WorkspaceLocalizedStandardOrder::sortKey(sortText(m_rows[ordered + i], column));
            }
        };
        constexpr std::size_t keysPerWorker = 4096;
        const std::size_t workers = std::min<std::size_t>(3, rest / keysPerWorker);
        const std::size_t chunk = rest / (workers + 1);
        std::vector<std::jthread> threads;
        for (std::size_t w = 0; w < workers && m_environment.workerThreads; ++w) {
            try {
                threads.push_back(m_environment.workerThreads->start([&makeKeys, w, chunk] {
                    makeKeys(w * chunk, (w + 1) * chunk);
                }));
            } catch (const std::system_error&) {
                break; // this thread makes the keys no worker took
            }
        }
        makeKeys(threads.size() * chunk, rest);
    }
    std::vector<std::size_t> order(m_rows.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto restBegin = order.begin() + static_cast<std::ptrdiff_t>(ordered);
    std::stable_sort(restBegin, order.end(), [&](std::size_t a, std::size_t b) {
        const int byKey = keys[a - ordered].compare(keys[b - ordered]);
        if (byKey != 0) return ascending ? byKey < 0 : byKey > 0;
        return m_rows[a].id() < m_rows[b].id();
    });
    std::inplace_merge(order.begin(), restBegin, order.end(),
                       [&](std::size_t a, std::size_t b) { return goesBefore(m_rows[a], m_rows[b]); });

    bool sameIDs = true;
    for (std::size_t i = 0; i < order.size() && sameIDs; ++i) sameIDs = m_rows[order[i]].id() == m_rows[i].id();
    if (sameIDs) return false;

    editRows(WorkspaceRowsChange{}, [&](std::vector<WorkspaceFileRow>& rows) {
        std::vector<WorkspaceFileRow> sorted;
        sorted.reserve(rows.size());
        for (std::size_t index : order) sorted.push_back(std::move(rows[index]));
        rows = std::move(sorted);
    });
    return true;
}

// MARK: - Reordering

bool MainWorkspaceViewModel::moveRow(const std::string& itemID, const std::optional<std::string>& before) {
    if (isBusy()) {
        replaceStatusMessage("当前正在处理，无法调整顺序");
        return false;
    }
    const auto moved = std::find_if(m_rows.begin(), m_rows.end(), [&](const auto& row) { return row.id() == itemID; });
    if (moved == m_rows.end()) {
        replaceStatusMessage("调整顺序失败：找不到要移动的项");
        return false;
    }
    if (before && *before == itemID) {
        replaceStatusMessage("顺序未变化");
        return true;
    }

    const auto from = static_cast<std::size_t>(moved - m_rows.begin());
    const std::string movedName = moved->originalName;
    // The place in the list without the moved row: in front of the target, else at the end.
    std::size_t to = m_rows.size() - 1;
    if (before) {
        for (std::size_t index = 0; index < m_rows.size(); ++index) {
            if (index != from && m_rows[index].id() == *before) {
                to = index < from ? index : index - 1;
                break;
            }
        }
    }
    const std::size_t first = std::min(from, to);
    const WorkspaceRowsChange change{WorkspaceRowsChange::Kind::updated, first, std::max(from, to) - first + 1};
    editRows(change, [&](std::vector<WorkspaceFileRow>& rows) {
        const auto base = rows.begin();
        if (to < from) {
            std::rotate(base + static_cast<std::ptrdiff_t>(to), base + static_cast<std::ptrdiff_t>(from),
                        base + static_cast<std::ptrdiff_t>(from) + 1);
        } else if (to > from) {
            std::rotate(base + static_cast<std::ptrdiff_t>(from), base + static_cast<std::ptrdiff_t>(from) + 1,
                        base + static_cast<std::ptrdiff_t>(to) + 1);
        }
    });
    setListSortColumn(std::nullopt);
    raiseSourceRevision();
    clearActivePlanBinding();

    auto status = m_operationStatus;
    status.message = "已调整「" + movedName + "」的顺序";
    status.phase = Phase::of(Phase::Case::editing);
    status.total = static_cast<std::int64_t>(m_rows.size());
    setOperationStatus(std::move(status));
    m_preview->scheduleLocalPreviewRefresh(m_sourceRevision);
    return true;
}

void MainWorkspaceViewModel::beginReorder(const std::string&, const std::string& itemName) {
    if (isBusy()) return;
    beginReorder(itemName);
}

void MainWorkspaceViewModel::beginReorder(const std::string& itemName) {
    if (isBusy()) return;
    replaceStatusMessage("正在调整「" + itemName + "」的顺序，松手放到目标位置");
}

void MainWorkspaceViewModel::cancelReorder() {
    if (isBusy()) return;
    replaceStatusMessage("已取消调整顺序");
}

// MARK: - Removing and selecting

void MainWorkspaceViewModel::remove(const std::string& itemID) {
    if (isBusy()) return;
    std::size_t first = m_rows.size();
    std::size_t matches = 0;
    for (std::size_t index = 0; index < m_rows.size(); ++index) {
        if (m_rows[index].id() != itemID) continue;
        if (matches++ == 0) first = index;
    }
    if (matches == 0) return;

    const WorkspaceRowsChange change =
        matches == 1 ? WorkspaceRowsChange{WorkspaceRowsChange::Kind::removed, first, 1} : WorkspaceRowsChange{};
    editRows(change, [&](std::vector<WorkspaceFileRow>& rows) {
        std::erase_if(rows, [&](const WorkspaceFileRow& row) { return row.id() == itemID; });
    });
    if (matches == 1) m_preview->forgetRuleInputsOfRemovedRows(first, 1);
    m_preview->forgetManualPreviewName(itemID);
    raiseSourceRevision();
    clearActivePlanBinding();

    if (!isCreationFeature(m_selectedFeature)) {
        m_preview->refreshLocalPreviewAfterRemoval();
        return;
    }
    if (m_creation->creationTab() == WorkspaceCreationTab::importRule) {
        std::vector<std::string> names;
        names.reserve(m_rows.size());
        for (const auto& row : m_rows) names.push_back(row.originalName);
        m_creation->setCreationImportedNames(std::move(names));
    }
    auto status = m_operationStatus;
    status.phase = Phase::of(m_rows.empty() ? Phase::Case::empty : Phase::Case::editing);
    status.total = static_cast<std::int64_t>(m_rows.size());
    status.message =
        m_rows.empty() ? std::string("暂无文件信息") : "已根据工作台生成 " + std::to_string(m_rows.size()) + " 项创建预览";
    setOperationStatus(std::move(status));
}

void MainWorkspaceViewModel::removeSelected() {
    // One pass to find them, one to remove them: the cost stays linear in the rows.
    std::vector<std::string> removedIDs;
    std::size_t first = 0;
    std::size_t last = 0;
    for (std::size_t index = 0; index < m_rows.size(); ++index) {
        if (!m_rows[index].isSelected) continue;
        if (removedIDs.empty()) first = index;
        last = index;
        removedIDs.push_back(m_rows[index].id());
    }
    if (removedIDs.empty()) return;
    // Removing rows a batch runs on waits for its answer.
    if (m_results->holdsWorkbenchForBatch() && refuseEditWhileOperationRuns()) return;

    const bool contiguous = last - first + 1 == removedIDs.size();
    const WorkspaceRowsChange change = contiguous
                                           ? WorkspaceRowsChange{WorkspaceRowsChange::Kind::removed, first, removedIDs.size()}
                                           : WorkspaceRowsChange{};
    editRows(change, [](std::vector<WorkspaceFileRow>& rows) {
        std::erase_if(rows, [](const WorkspaceFileRow& row) { return row.isSelected; });
    });
    if (contiguous) m_preview->forgetRuleInputsOfRemovedRows(first, removedIDs.size());
    for (const auto& id : removedIDs) m_preview->forgetManualPreviewName(id);
    raiseSourceRevision();
    clearActivePlanBinding();
    m_preview->refreshLocalPreviewAfterRemoval();
}

void MainWorkspaceViewModel::toggleSelection(const std::string& itemID) {
    const auto it = std::find_if(m_rows.begin(), m_rows.end(), [&](const auto& row) { return row.id() == itemID; });
    if (it == m_rows.end()) return;
    const auto index = static_cast<std::size_t>(it - m_rows.begin());
    editRows(WorkspaceRowsChange{WorkspaceRowsChange::Kind::updated, index, 1},
             [index](std::vector<WorkspaceFileRow>& rows) { rows[index].isSelected = !rows[index].isSelected; });
}

// MARK: - Clearing and resetting

void MainWorkspaceViewModel::clear() {
    if (isBusy()) return;
    setSourceMutationAuthorizationRequest(std::nullopt);
    m_sourceMutationAuthorizationStrategy = SourceMutationAuthorizationStrategy::undecided;
    m_pendingFinderHandoffRequestID.reset();
    m_extraction->setExtractionResultPresentation(std::nullopt);
    m_creation->setCreationResultPresentation(std::nullopt);
    m_notices->hideSuccessToast();
    // The other features keep their lists while this one is emptied: only the grants that no
    // other list and no chosen destination needs are given up.
    m_importedAccess->releaseAllExcept(grantURLsInUseOutsideTheList());
    // The rows are freed on a worker: at 100,000 rows that alone is longer than a frame.
    auto released = std::make_shared<std::vector<WorkspaceFileRow>>();
    editRows(WorkspaceRowsChange{}, [&](std::vector<WorkspaceFileRow>& rows) { released->swap(rows); });
    if (released->size() >= WorkspacePreviewPart::backgroundLocalPreviewRowThreshold) {
        m_preview->releaseOffMainThread(std::move(released));
    }
    rememberListDocumentOffset(0);
    dropManualPreviewNamesExceptOtherFeatures();
    raiseSourceRevision();
    clearActivePlanBinding();
    WorkspaceOperationStatus status;
    status.phase = Phase::of(Phase::Case::empty);
    status.message = "添加文件或文件夹以开始";
    setOperationStatus(std::move(status));
}

void MainWorkspaceViewModel::resetWorkbench() {
    if (isBusy()) {
        replaceStatusMessage("当前正在处理，无法重置");
        return;
    }
    m_extraction->setExtractionResultPresentation(std::nullopt);
    m_creation->setCreationResultPresentation(std::nullopt);
    m_notices->hideSuccessToast();
    dropManualPreviewNamesExceptOtherFeatures();
    setRuleImportPresentation(std::nullopt);
    m_creation->setCreationImportPresentation(std::nullopt);
    {
        const ApplyingFeatureSessionScope silenced(m_isApplyingFeatureSession);
        if (isAttributeFeature(m_selectedFeature)) {
            setAttributeDraft(WorkspaceAttributeDraft(m_environment.clock->now()));
        } else if (isExtractionFeature(m_selectedFeature)) {
            auto draft = WorkspaceExtractionDraft::defaultFor(m_selectedFeature);
            draft.targetDirectoryPath = m_extractionDraft.targetDirectoryPath;
            draft.targetGrantID = m_extractionDraft.targetGrantID;
            setExtractionDraft(std::move(draft));
        } else if (isCreationFeature(m_selectedFeature)) {
            m_creation->resetCreationWorkbench();
        } else {
            WorkspaceRuleDraft draft;
            draft.selectedTab = m_ruleDraft.selectedTab;
            setRuleDraft(std::move(draft));
        }
    }
    m_preview->invalidateAuthoritativePlan("工作台已重置，请重新预览");
    if (isCreationFeature(m_selectedFeature)) {
        auto status = m_operationStatus;
        status.phase = Phase::of(Phase::Case::empty);
        status.total = 0;
        status.message = "暂无文件信息";
        setOperationStatus(std::move(status));
    } else {
        m_preview->refreshLocalPreview();
        replaceStatusMessage("已重置工作台");
    }
    m_featureSessions.insert_or_assign(m_selectedFeature, captureSession());
}

// MARK: - Home screen

void MainWorkspaceViewModel::returnHome() {
    if (isBusy()) return;
    setIsHomeVisible(true);
}

void MainWorkspaceViewModel::openHomeFeature(WorkspaceFeature feature) {
    // The feature's setter hands the switch to handleFeatureChange with the feature left, which
    // refuses while busy.
    setSelectedFeature(feature);
    setIsHomeVisible(false);
}

bool MainWorkspaceViewModel::isCreationFeature() const { return isCreationFeature(m_selectedFeature); }

bool MainWorkspaceViewModel::showsClearButton() const { return !m_rows.empty() && !isCreationFeature(); }

// MARK: - Scroll offsets

double MainWorkspaceViewModel::listDocumentOffset(WorkspaceFeature feature) const {
    if (const auto it = m_listOffsetsByFeature.find(feature); it != m_listOffsetsByFeature.end()) return it->second;
    return feature == m_selectedFeature ? m_listDocumentOffsetFromTop : 0;
}

void MainWorkspaceViewModel::rememberListDocumentOffset(double offset, std::optional<WorkspaceFeature> feature) {
    const WorkspaceFeature target = feature.value_or(m_selectedFeature);
    const double clamped = std::isnan(offset) || offset < 0 ? 0 : offset;
    m_listOffsetsByFeature.insert_or_assign(target, clamped);
    if (target == m_selectedFeature) m_listDocumentOffsetFromTop = clamped;
}

void MainWorkspaceViewModel::persistListDocumentOffset(double offset, WorkspaceFeature feature) {
    rememberListDocumentOffset(offset, feature);
    if (const auto it = m_featureSessions.find(feature); it != m_featureSessions.end()) {
        it->second.listDocumentOffsetFromTop = m_listOffsetsByFeature.at(feature);
    }
}

// MARK: - Private helpers

std::vector<std::string> MainWorkspaceViewModel::grantURLsInUseOutsideTheList() const {
    std::vector<std::string> urls;
    auto addPath = [&](const std::string& path) {
        if (!path.empty()) urls.push_back(path);
    };
    auto addChosenPaths = [&](const std::string& processingDestination, const std::string& creationOutput,
                              const std::string& creationTemplate, const std::string& creationImportFile,
                              const WorkspaceExtractionDraft& extraction, const WorkspaceRuleDraft& rules) {
        addPath(processingDestination);
        addPath(creationOutput);
        addPath(creationTemplate);
        addPath(creationImportFile);
        addPath(extraction.targetDirectoryPath);
        addPath(rules.importedFilePath);
    };
    addChosenPaths(m_processingDestinationPath, m_creation->creationOutputPath(), m_creation->creationTemplatePath(),
                   m_creation->creationImportFilePath(), m_extractionDraft, m_ruleDraft);
    for (const auto& [feature, session] : m_featureSessions) {
        addChosenPaths(session.processingDestinationPath, session.creationOutputPath, session.creationTemplatePath,
                       session.creationImportFilePath, session.extractionDraft, session.ruleDraft);
        // The stored session of the open feature is an older picture of the list being cleared.
        if (feature == m_selectedFeature || isCreationFeature(feature)) continue;
        for (const auto& row : session.rows) urls.push_back(row.sourceURL());
    }
    return urls;
}

void MainWorkspaceViewModel::dropManualPreviewNamesExceptOtherFeatures() {
    if (m_preview->manualPreviewNames().empty()) return;
    std::unordered_set<std::string_view> kept;
    for (const auto& [feature, session] : m_featureSessions) {
        if (feature == m_selectedFeature) continue;
        for (const auto& row : session.rows) kept.insert(row.id());
    }
    m_preview->forgetManualPreviewNames([&](const std::string& itemID) { return !kept.contains(itemID); });
}

} // namespace LQBatchRename
