#include "App/Workspace/MainWorkspaceViewModel/WorkspaceListPart.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "App/Workspace/WorkspaceLocalizedStandardOrder.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/WorkerThreadStarting.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <system_error>
#include <thread>
#include <utility>

namespace LQBatchRename {

namespace {

using WorkspaceListPartPhase = WorkspaceOperationPhase;

// The text a row is sorted by under a name column.
std::string sortText(const WorkspaceFileRow& row, WorkspaceListColumn column) {
    switch (column) {
    case WorkspaceListColumn::newName: return row.previewName;
    case WorkspaceListColumn::filePath: return row.sourceURL();
    default: return row.originalName;
    }
}

} // namespace

WorkspaceListPart::WorkspaceListPart(WorkspaceListHost& host) : m_host(host) {}

// MARK: - Published state

void WorkspaceListPart::setListSortColumn(std::optional<WorkspaceListColumn> value) {
    announceThroughPart(m_changes, m_host, WorkspacePublishedProperty::listSortColumn, WorkspaceChangePhase::willChange);
    m_listSortColumn = value;
    announceThroughPart(m_changes, m_host, WorkspacePublishedProperty::listSortColumn, WorkspaceChangePhase::didChange);
}

void WorkspaceListPart::setListSortDirection(WorkspaceListSortDirection value) {
    announceThroughPart(m_changes, m_host, WorkspacePublishedProperty::listSortDirection, WorkspaceChangePhase::willChange);
    m_listSortDirection = value;
    announceThroughPart(m_changes, m_host, WorkspacePublishedProperty::listSortDirection, WorkspaceChangePhase::didChange);
}

// MARK: - Sorting

void WorkspaceListPart::toggleListSort(WorkspaceListColumn column) {
    if (!allowsListNameSort(m_host.selectedFeature()) || !supportsListNameSort(column)) return;
    if (m_host.isBusy()) {
        m_host.replaceStatusMessage("当前正在处理，无法排序");
        return;
    }
    if (!m_listSortColumn || *m_listSortColumn != column) {
        setListSortColumn(column);
        setListSortDirection(WorkspaceListSortDirection::ascending);
    } else {
        setListSortDirection(toggled(m_listSortDirection));
    }
    applyListNameSortIfNeeded();
    m_host.raiseSourceRevision();
    m_host.clearActivePlanBinding();
    m_host.preview().scheduleLocalPreviewRefresh(m_host.sourceRevision());
    std::string message = "已按「";
    message += title(column, m_host.selectedFeature());
    message += "」";
    message += m_listSortDirection == WorkspaceListSortDirection::ascending ? "升序" : "降序";
    message += "排列";
    m_host.replaceStatusMessage(std::move(message));
}

bool WorkspaceListPart::applyListNameSortIfNeeded() {
    if (!allowsListNameSort(m_host.selectedFeature())) return false;
    if (!m_listSortColumn || !supportsListNameSort(*m_listSortColumn)) return false;
    // The workbench's rows: the reference stays valid across its edits.
    const auto& listed = m_host.rows();
    if (listed.size() < 2) return false;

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
    while (ordered < listed.size() && !goesBefore(listed[ordered], listed[ordered - 1])) ++ordered;
    if (ordered == listed.size()) return false;

    // The rest is sorted by one collation key per row (a stable sort of positions by key, then
    // id), then merged into the part in order. The order is a strict total order over distinct
    // ids, so this gives the same list as sorting the whole.
    const std::size_t rest = listed.size() - ordered;
    std::vector<std::string> keys(rest);
    {
        // Collation keys cost about a microsecond each: a long rest is shared with up to three
        // worker threads, joined before the rows are touched again.
        auto makeKeys = [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                keys[i] = WorkspaceLocalizedStandardOrder::sortKey(sortText(listed[ordered + i], column));
            }
        };
        constexpr std::size_t keysPerWorker = 4096;
        const std::size_t workers = std::min<std::size_t>(3, rest / keysPerWorker);
        const std::size_t chunk = rest / (workers + 1);
        std::vector<std::jthread> threads;
        for (std::size_t w = 0; w < workers && m_host.environment().workerThreads; ++w) {
            try {
                threads.push_back(m_host.environment().workerThreads->start([&makeKeys, w, chunk] {
                    makeKeys(w * chunk, (w + 1) * chunk);
                }));
            } catch (const std::system_error&) {
                break; // this thread makes the keys no worker took
            }
        }
        makeKeys(threads.size() * chunk, rest);
    }
    std::vector<std::size_t> order(listed.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto restBegin = order.begin() + static_cast<std::ptrdiff_t>(ordered);
    std::stable_sort(restBegin, order.end(), [&](std::size_t a, std::size_t b) {
        const int byKey = keys[a - ordered].compare(keys[b - ordered]);
        if (byKey != 0) return ascending ? byKey < 0 : byKey > 0;
        return listed[a].id() < listed[b].id();
    });
    std::inplace_merge(order.begin(), restBegin, order.end(),
                       [&](std::size_t a, std::size_t b) { return goesBefore(listed[a], listed[b]); });

    bool sameIDs = true;
    for (std::size_t i = 0; i < order.size() && sameIDs; ++i) sameIDs = listed[order[i]].id() == listed[i].id();
    if (sameIDs) return false;

    m_host.editRows(WorkspaceRowsChange{}, [&](std::vector<WorkspaceFileRow>& rows) {
        std::vector<WorkspaceFileRow> sorted;
        sorted.reserve(rows.size());
        for (std::size_t index : order) sorted.push_back(std::move(rows[index]));
        rows = std::move(sorted);
    });
    return true;
}

// MARK: - Reordering

bool WorkspaceListPart::moveRow(const std::string& itemID, const std::optional<std::string>& before) {
    if (m_host.isBusy()) {
        m_host.replaceStatusMessage("当前正在处理，无法调整顺序");
        return false;
    }
    const auto& listed = m_host.rows();
    const auto moved = std::find_if(listed.begin(), listed.end(), [&](const auto& row) { return row.id() == itemID; });
    if (moved == listed.end()) {
        m_host.replaceStatusMessage("调整顺序失败：找不到要移动的项");
        return false;
    }
    if (before && *before == itemID) {
        m_host.replaceStatusMessage("顺序未变化");
        return true;
    }

    const auto from = static_cast<std::size_t>(moved - listed.begin());
    const std::string movedName = moved->originalName;
    // The place in the list without the moved row: in front of the target, else at the end.
    std::size_t to = listed.size() - 1;
    if (before) {
        for (std::size_t index = 0; index < listed.size(); ++index) {
            if (index != from && listed[index].id() == *before) {
                to = index < from ? index : index - 1;
                break;
            }
        }
    }
    const std::size_t first = std::min(from, to);
    const WorkspaceRowsChange change{WorkspaceRowsChange::Kind::updated, first, std::max(from, to) - first + 1};
    m_host.editRows(change, [&](std::vector<WorkspaceFileRow>& rows) {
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
    m_host.raiseSourceRevision();
    m_host.clearActivePlanBinding();

    auto status = m_host.operationStatus();
    status.message = "已调整「" + movedName + "」的顺序";
    status.phase = WorkspaceListPartPhase::of(WorkspaceListPartPhase::Case::editing);
    status.total = static_cast<std::int64_t>(listed.size());
    m_host.setOperationStatus(std::move(status));
    m_host.preview().scheduleLocalPreviewRefresh(m_host.sourceRevision());
    return true;
}

void WorkspaceListPart::beginReorder(const std::string&, const std::string& itemName) {
    if (m_host.isBusy()) return;
    beginReorder(itemName);
}

void WorkspaceListPart::beginReorder(const std::string& itemName) {
    if (m_host.isBusy()) return;
    m_host.replaceStatusMessage("正在调整「" + itemName + "」的顺序，松手放到目标位置");
}

void WorkspaceListPart::cancelReorder() {
    if (m_host.isBusy()) return;
    m_host.replaceStatusMessage("已取消调整顺序");
}

// MARK: - Removing, selecting and clearing

void WorkspaceListPart::remove(const std::string& rowID) {
    if (m_host.isBusy()) return;
    // A copy: the caller's text may be the row's own id, which the removal moves.
    const std::string itemID = rowID;
    const auto& listed = m_host.rows();
    std::size_t first = listed.size();
    std::size_t matches = 0;
    for (std::size_t index = 0; index < listed.size(); ++index) {
        if (listed[index].id() != itemID) continue;
        if (matches++ == 0) first = index;
    }
    if (matches == 0) return;

    const WorkspaceRowsChange change =
        matches == 1 ? WorkspaceRowsChange{WorkspaceRowsChange::Kind::removed, first, 1} : WorkspaceRowsChange{};
    m_host.editRows(change, [&](std::vector<WorkspaceFileRow>& rows) {
        std::erase_if(rows, [&](const WorkspaceFileRow& row) { return row.id() == itemID; });
    });
    if (matches == 1) m_host.preview().forgetRuleInputsOfRemovedRows(first, 1);
    m_host.preview().forgetManualPreviewName(itemID);
    m_host.raiseSourceRevision();
    m_host.clearActivePlanBinding();

    if (!isCreationFeature(m_host.selectedFeature())) {
        m_host.preview().refreshLocalPreviewAfterRemoval();
        return;
    }
    m_host.creation().creationRowsRemoved({itemID});
}

void WorkspaceListPart::removeSelected() {
    // One pass to find them, one to remove them: the cost stays linear in the rows.
    const auto& listed = m_host.rows();
    std::vector<std::string> removedIDs;
    std::size_t first = 0;
    std::size_t last = 0;
    for (std::size_t index = 0; index < listed.size(); ++index) {
        if (!listed[index].isSelected) continue;
        if (removedIDs.empty()) first = index;
        last = index;
        removedIDs.push_back(listed[index].id());
    }
    if (removedIDs.empty()) return;
    // Removing rows a batch runs on waits for its answer.
    if (m_host.holdsWorkbenchForBatch() && m_host.refuseEditWhileOperationRuns()) return;

    const bool contiguous = last - first + 1 == removedIDs.size();
    const WorkspaceRowsChange change = contiguous
                                           ? WorkspaceRowsChange{WorkspaceRowsChange::Kind::removed, first, removedIDs.size()}
                                           : WorkspaceRowsChange{};
    m_host.editRows(change, [](std::vector<WorkspaceFileRow>& rows) {
        std::erase_if(rows, [](const WorkspaceFileRow& row) { return row.isSelected; });
    });
    if (contiguous) m_host.preview().forgetRuleInputsOfRemovedRows(first, removedIDs.size());
    for (const auto& id : removedIDs) m_host.preview().forgetManualPreviewName(id);
    m_host.raiseSourceRevision();
    m_host.clearActivePlanBinding();
    if (isCreationFeature(m_host.selectedFeature())) {
        m_host.creation().creationRowsRemoved(removedIDs);
        return;
    }
    m_host.preview().refreshLocalPreviewAfterRemoval();
}

void WorkspaceListPart::toggleSelection(const std::string& itemID) {
    const auto& listed = m_host.rows();
    const auto it = std::find_if(listed.begin(), listed.end(), [&](const auto& row) { return row.id() == itemID; });
    if (it == listed.end()) return;
    const auto index = static_cast<std::size_t>(it - listed.begin());
    m_host.editRows(WorkspaceRowsChange{WorkspaceRowsChange::Kind::updated, index, 1},
                    [index](std::vector<WorkspaceFileRow>& rows) { rows[index].isSelected = !rows[index].isSelected; });
}

std::int64_t WorkspaceListPart::selectedCount() const {
    const auto& rows = m_host.rows();
    return std::count_if(rows.begin(), rows.end(), [](const WorkspaceFileRow& row) { return row.isSelected; });
}

void WorkspaceListPart::clear() {
    if (m_host.isBusy()) return;
    // The other features keep their lists while this one is emptied: only the grants that no
    // other list and no chosen destination needs are given up.
    m_host.releaseWhatOnlyTheListHeld();
    // The rows are freed on a worker: at 100,000 rows that alone is longer than a frame.
    auto released = std::make_shared<std::vector<WorkspaceFileRow>>();
    m_host.editRows(WorkspaceRowsChange{}, [&](std::vector<WorkspaceFileRow>& rows) { released->swap(rows); });
    if (released->size() >= WorkspacePreviewPart::backgroundLocalPreviewRowThreshold) {
        m_host.preview().releaseOffMainThread(std::move(released));
    }
    rememberListDocumentOffset(0);
    m_host.dropManualPreviewNamesExceptOtherFeatures();
    m_host.raiseSourceRevision();
    m_host.clearActivePlanBinding();
    WorkspaceOperationStatus status;
    status.phase = WorkspaceListPartPhase::of(WorkspaceListPartPhase::Case::empty);
    status.message = "添加文件或文件夹以开始";
    m_host.setOperationStatus(std::move(status));
}

// MARK: - Scroll offsets

double WorkspaceListPart::listDocumentOffset(WorkspaceFeature feature) const {
    if (const auto it = m_listOffsetsByFeature.find(feature); it != m_listOffsetsByFeature.end()) return it->second;
    return feature == m_host.selectedFeature() ? m_listDocumentOffsetFromTop : 0;
}

void WorkspaceListPart::rememberListDocumentOffset(double offset, std::optional<WorkspaceFeature> feature) {
    const WorkspaceFeature target = feature.value_or(m_host.selectedFeature());
    const double clamped = std::isnan(offset) || offset < 0 ? 0 : offset;
    m_listOffsetsByFeature.insert_or_assign(target, clamped);
    if (target == m_host.selectedFeature()) m_listDocumentOffsetFromTop = clamped;
}

void WorkspaceListPart::persistListDocumentOffset(double offset, WorkspaceFeature feature) {
    rememberListDocumentOffset(offset, feature);
    m_host.storeSessionListDocumentOffset(feature, m_listOffsetsByFeature.at(feature));
}

std::optional<double> WorkspaceListPart::rememberedListDocumentOffset(WorkspaceFeature feature) const {
    if (const auto it = m_listOffsetsByFeature.find(feature); it != m_listOffsetsByFeature.end()) return it->second;
    return std::nullopt;
}

} // namespace LQBatchRename
