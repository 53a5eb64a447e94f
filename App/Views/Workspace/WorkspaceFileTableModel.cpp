#include "App/Views/Workspace/WorkspaceFileTableModel.h"

#include "App/Views/Workspace/WorkspaceFileRowTexts.h"
#include "App/Views/Workspace/WorkspaceFileTablePolicy.h"
#include "App/Views/Workspace/WorkspaceListDragTypes.h"
#include "App/Views/Workspace/WorkspaceListRowHeight.h"
#include "App/Views/Workspace/WorkspaceRowStatusPresentation.h"
#include "App/Views/Workspace/WorkspaceTableRowIDs.h"
#include "App/Views/Workspace/WorkspaceVirtualizedRowHeightStore.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceListPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceWorkbenchState.h"
#include "App/Workspace/WorkspaceFileManagerRevealing.h"
#include "App/Workspace/WorkspaceFileRow.h"

#include <QMimeData>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

namespace LQBatchRename {

namespace {

using Policy = WorkspaceFileTablePolicy::RowListChange;

// The icon in front of the status text: an asset picture, a design symbol, or none.
std::string statusIcon(const WorkspaceRowStatus& status, WorkspaceListKind kind) {
    const WorkspaceRowStatusPresentation shown = WorkspaceRowStatusLabel::presentation(status, kind);
    if (shown.iconAsset) return *shown.iconAsset;
    return shown.systemSymbol.value_or(std::string());
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

} // namespace

struct WorkspaceFileTableModel::Impl {
    explicit Impl(WorkspaceFileTableSources sources) : sources(sources), workbench(sources.workbench) {}

    WorkspaceFileTableSources sources;
    WorkspaceWorkbenchState& workbench;
    WorkspaceObservationToken observation;
    // The ids the view was told about, in order, but for the last `pendingIDs`: the model's own
    // row count is `shownCount()`.
    WorkspaceTableRowIDs ids;
    // Rows added at the end of the list whose ids are still being copied, a slice per turn: the
    // view model's last rows, which stay as they are until then (before the rows change, the rest
    // is copied at once).
    std::size_t pendingIDs = 0;
    std::uint64_t pendingGeneration = 0;
    WorkspaceFeature feature = WorkspaceFeature::fileRename;
    WorkspaceListKind kind = WorkspaceListKind::rename;
    bool busy = false;

    WorkspaceCharacterWrap wrap;
    WorkspaceListRowHeight measurer{wrap};
    WorkspaceVirtualizedRowHeightStore store;
    // The heights of the other features' lists, kept for a list that comes back with its feature.
    std::map<WorkspaceFeature, WorkspaceVirtualizedRowHeightStore> storesOfOtherFeatures;
    double tableWidth = 0;
    std::optional<WorkspaceMeasuringFont> font;
    // Creation lists: the one height of every row.
    int creationHeight = 1;

    std::shared_ptr<WorkspaceFileManagerRevealing> revealing;

    // A pass measuring rows a few at a time: each row's height at the current layout once measured,
    // `toMeasure` before, `keep` for a row the pass leaves to the store (its contents did not change
    // and the layout is the store's). Until the pass ends, rows not measured yet keep the height they
    // had. Changes of the list made during the pass join it.
    static constexpr double keep = -1;
    static constexpr double toMeasure = std::numeric_limits<double>::quiet_NaN();
    struct Settling {
        std::vector<double> heights;
        std::size_t next = 0; // no row before it is left to measure
        // The pass brings the store to a new layout (every row is measured).
        bool newLayout = false;
        // The view forgot every row's height (a reset): it takes every row's height at the end.
        bool everyRow = false;
        // Rows behind `next` that were measured are in the store already, as long as the store
        // holds the rows where the list has them (no row was added or removed during the pass);
        // `changed` are those whose height the store held differently.
        bool storeInLine = true;
        std::vector<std::size_t> changed;
    };
    std::optional<Settling> settling;
    // The room of the last pass's heights, which the next pass takes over: a pass at a long list's
    // change (a batch or an undo that ends) would otherwise write a new table of every row at once,
    // its pages fresh from the system.
    std::vector<double> spareHeights;
    std::uint64_t settlingGeneration = 0;
    int visibleFirst = 0;
    int visibleHeight = 0;

    // Row `index` measured at the current layout, no lower than `minimum` (the least height).
    double measureAt(std::size_t index, double minimum) {
        return std::max(measurer.measuredHeight(rows()[index], kind, tableWidth, *font), minimum);
    }

    const std::vector<WorkspaceFileRow>& rows() const { return workbench.rows(); }

    double lineHeight() const { return font ? std::ceil(font->lineHeight) : 0; }
    double minimumHeight() const {
        return std::max(WorkspaceTaskListLayout::minimumRowHeight(kind, lineHeight()), 1.0);
    }
    WorkspaceVirtualizedRowHeightStore::Layout layout() const {
        return {kind, tableWidth, minimumHeight(), font ? font->key : WorkspaceFontKey{}};
    }
    WorkspaceVirtualizedRowHeightStore::Measure measure() {
        return [this](const WorkspaceFileRow& row) { return measurer.measuredHeight(row, kind, tableWidth, *font); };
    }
    bool canMeasure() const { return font && tableWidth > 0; }

    std::size_t shownCount() const { return ids.size() + pendingIDs; }

    // Copies the ids of the next `most` rows still pending.
    void copyPendingIDs(std::size_t most) {
        const std::size_t count = std::min(most, pendingIDs);
        const std::size_t first = ids.size();
        const auto& all = rows();
        ids.insert(first, count, [&](std::size_t i) { return std::string_view(all[first + i].id()); });
        pendingIDs -= count;
    }
    void copyAllPendingIDs() {
        ++pendingGeneration;
        if (pendingIDs > 0) copyPendingIDs(pendingIDs);
    }
    // Copies the pending ids a slice per turn of `owner`'s event loop.
    void copyPendingIDsLater(QObject* owner) {
        const std::uint64_t generation = ++pendingGeneration;
        QTimer::singleShot(0, owner, [this, owner, generation] {
            if (generation != pendingGeneration || pendingIDs == 0) return;
            copyPendingIDs(idsCopiedPerTurn);
            if (pendingIDs > 0) copyPendingIDsLater(owner);
        });
    }
    // Every id the view was told about, valid until the rows or the ids change.
    std::vector<std::string_view> shownIDs() const {
        std::vector<std::string_view> all = ids.views();
        all.reserve(shownCount());
        for (std::size_t i = ids.size(); i < shownCount(); ++i) all.emplace_back(rows()[i].id());
        return all;
    }

    // The view model's row ids now, valid until its rows change.
    std::vector<std::string_view> currentIDs() const {
        std::vector<std::string_view> next;
        next.reserve(rows().size());
        for (const auto& row : rows()) next.emplace_back(row.id());
        return next;
    }
};

WorkspaceFileTableModel::WorkspaceFileTableModel(WorkspaceFileTableSources sources, QObject* parent)
    : QAbstractTableModel(parent), m_impl(std::make_unique<Impl>(sources)) {
    WorkspaceWorkbenchState& workbench = sources.workbench;
    m_impl->feature = workbench.selectedFeature();
    m_impl->kind = LQBatchRename::listKind(m_impl->feature);
    m_impl->busy = workbench.isBusy();
    m_impl->ids.assign(m_impl->currentIDs());
    m_columns = LQBatchRename::columns(m_impl->kind);
    // The rows, the columns of the feature, and the busy state the rows are drawn in.
    static constexpr WorkspacePropertySet shown{WorkspacePublishedProperty::rows,
                                                WorkspacePublishedProperty::selectedFeature,
                                                WorkspacePublishedProperty::isBusy};
    m_impl->observation = workbench.observe(shown, [this](const WorkspacePropertyChange& change) {
        if (change.phase == WorkspaceChangePhase::willChange) {
            // The rows whose ids are still to be copied are read before they change.
            if (change.property == WorkspacePublishedProperty::rows ||
                change.property == WorkspacePublishedProperty::selectedFeature) {
                m_impl->copyAllPendingIDs();
            }
            return;
        }
        if (change.phase != WorkspaceChangePhase::didChange) return;
        if (change.property == WorkspacePublishedProperty::rows) {
            applyRowsChange(change.rows);
        } else if (change.property == WorkspacePublishedProperty::selectedFeature) {
            applyFeature();
        }
        applyBusy();
    });
}

WorkspaceFileTableModel::~WorkspaceFileTableModel() = default;

int WorkspaceFileTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_impl->shownCount());
}

int WorkspaceFileTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

const WorkspaceFileRow* WorkspaceFileTableModel::row(int index) const {
    const auto& ids = m_impl->ids;
    if (index < 0 || static_cast<std::size_t>(index) >= m_impl->shownCount()) return nullptr;
    const auto at = static_cast<std::size_t>(index);
    const auto& rows = m_impl->rows();
    // A row whose id is still to be copied is where the view was told it is.
    if (at >= ids.size()) return at < rows.size() ? &rows[at] : nullptr;
    if (at < rows.size() && rows[at].id() == ids[at]) return &rows[at];
    // Only while a change is being announced do the view model's rows and the rows the view knows
    // differ: the row is found by its id (none once it is gone).
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const WorkspaceFileRow& candidate) {
        return candidate.id() == ids[at];
    });
    return found == rows.end() ? nullptr : &*found;
}

const WorkspaceFileTableSources& WorkspaceFileTableModel::sources() const { return m_impl->sources; }
WorkspaceListKind WorkspaceFileTableModel::listKind() const { return m_impl->kind; }
WorkspaceFeature WorkspaceFileTableModel::feature() const { return m_impl->feature; }
bool WorkspaceFileTableModel::isBusy() const { return m_impl->busy; }

WorkspaceListColumn WorkspaceFileTableModel::column(int section) const {
    if (section < 0 || static_cast<std::size_t>(section) >= m_columns.size()) return WorkspaceListColumn::sort;
    return m_columns[static_cast<std::size_t>(section)];
}

bool WorkspaceFileTableModel::isManualOverride(int index) const {
    const WorkspaceFileRow* shown = row(index);
    return shown && m_impl->sources.preview.manualPreviewName(shown->id()).has_value();
}

int WorkspaceFileTableModel::rowOf(const std::string& rowID) const {
    const std::size_t found = m_impl->ids.find(rowID);
    if (found != WorkspaceTableRowIDs::npos) return static_cast<int>(found);
    const auto& rows = m_impl->rows();
    for (std::size_t i = m_impl->ids.size(); i < m_impl->shownCount() && i < rows.size(); ++i) {
        if (rows[i].id() == rowID) return static_cast<int>(i);
    }
    return -1;
}

QVariant WorkspaceFileTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.parent().isValid()) return {};
    const WorkspaceFileRow* shown = row(index.row());
    if (!shown) return {};
    const WorkspaceListColumn shownColumn = column(index.column());
    const WorkspaceListKind kind = m_impl->kind;
    switch (role) {
    case Qt::DisplayRole:
        if (shownColumn == WorkspaceListColumn::status) return qs(shown->status.statusColumnLabel(kind));
        return qs(WorkspaceListRowHeight::measuredText(*shown, kind, shownColumn));
    case Qt::ToolTipRole:
        if (shownColumn == WorkspaceListColumn::status) return qs(WorkspaceRowStatusLabel::detail(shown->status, kind));
        if (shownColumn == WorkspaceListColumn::sort || shownColumn == WorkspaceListColumn::operate) return {};
        return qs(WorkspaceListRowHeight::measuredText(*shown, kind, shownColumn));
    case Qt::AccessibleTextRole: {
        // Each cell says what it shows; the row's summary is its description.
        const auto buttons = WorkspaceFileTablePolicy::rowButtons(shown->status, kind, m_impl->busy);
        return qs(WorkspaceFileRowTexts::cellAccessibilityText(
            *shown, kind, shownColumn, index.row(), isManualOverride(index.row()),
            {buttons.revealVisible && buttons.revealEnabled, buttons.removeEnabled}));
    }
    case Qt::AccessibleDescriptionRole:
        return qs(WorkspaceFileRowTexts::accessibilityLabel(*shown, kind, isManualOverride(index.row())));
    case accessibilityIdentifierRole:
        return QString::fromLatin1(kind == WorkspaceListKind::create ? "creation-row" : "workspace-virtualized-row");
    case WorkspaceTaskListView::rowIDRole: return qs(shown->id());
    case statusTextRole: return qs(shown->status.statusColumnLabel(kind));
    case statusTooltipRole: return qs(WorkspaceRowStatusLabel::detail(shown->status, kind));
    case statusIconRole: return qs(statusIcon(shown->status, kind));
    case manualOverrideRole: return isManualOverride(index.row());
    case revealVisibleRole: return WorkspaceFileTablePolicy::rowButtons(shown->status, kind, m_impl->busy).revealVisible;
    case revealEnabledRole: return WorkspaceFileTablePolicy::rowButtons(shown->status, kind, m_impl->busy).revealEnabled;
    case removeEnabledRole: return WorkspaceFileTablePolicy::rowButtons(shown->status, kind, m_impl->busy).removeEnabled;
    case editableRole: return WorkspaceFileTablePolicy::isNameEditable(kind, shown->status, m_impl->busy);
    default: return {};
    }
}

QVariant WorkspaceFileTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // A row's header names the row to a screen reader: the item it lists.
    if (orientation == Qt::Vertical) {
        if (role != Qt::AccessibleTextRole) return {};
        const WorkspaceFileRow* shown = row(section);
        return shown ? qs(shown->originalName) : QVariant();
    }
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
    if (section < 0 || static_cast<std::size_t>(section) >= m_columns.size()) return {};
    return QString::fromUtf8(title(m_columns[static_cast<std::size_t>(section)], m_impl->feature));
}

Qt::ItemFlags WorkspaceFileTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    // Rows are not selectable items; the new name of a rename row is edited in place through the
    // row delegate's editor while that is allowed.
    Qt::ItemFlags result = Qt::ItemIsEnabled;
    if (!m_impl->busy) result |= Qt::ItemIsDragEnabled;
    const WorkspaceFileRow* shown = row(index.row());
    if (shown && column(index.column()) == WorkspaceListColumn::newName &&
        WorkspaceFileTablePolicy::isNameEditable(m_impl->kind, shown->status, m_impl->busy)) {
        result |= Qt::ItemIsEditable;
    }
    return result;
}

WorkspaceFileRowActions WorkspaceFileTableModel::actions(const QModelIndex& index) {
    const WorkspaceFileRow* shown = index.isValid() ? row(index.row()) : nullptr;
    return actions(shown ? shown->id() : std::string{});
}

WorkspaceFileRowActions WorkspaceFileTableModel::actions(const std::string& rowID) {
    QPointer<WorkspaceFileTableModel> self(this);
    // The row, looked up by id when an action runs.
    const auto listed = [self, rowID]() -> const WorkspaceFileRow* {
        if (!self || rowID.empty()) return nullptr;
        const int index = self->rowOf(rowID);
        return index < 0 ? nullptr : self->row(index);
    };
    WorkspaceFileRowActions actions;
    actions.remove = [self, rowID, listed] {
        if (listed()) self->m_impl->sources.list.remove(rowID);
    };
    actions.reveal = [self, listed] {
        const WorkspaceFileRow* shown = listed();
        if (shown && self->m_impl->revealing) self->m_impl->revealing->revealItem(shown->sourceURL());
    };
    actions.commitBaseName = [self, rowID, listed](const std::string& baseName) {
        // A refusal shows its own reason in the notice; nothing here may replace it.
        return listed() && self->m_impl->sources.preview.updateManualPreviewBaseName(rowID, baseName);
    };
    actions.notePendingBaseName = [self, rowID, listed](const std::string& baseName) {
        if (listed()) self->m_impl->sources.preview.notePendingManualPreviewBaseName(rowID, baseName);
    };
    actions.discardPendingBaseName = [self, rowID] {
        // Also for a row that is gone: its pending text must not outlive it.
        if (self && !rowID.empty()) self->m_impl->sources.preview.discardPendingManualPreviewBaseName(rowID);
    };
    actions.restoreOriginalName = [self, rowID, listed] {
        return listed() && self->m_impl->sources.preview.restoreOriginalPreviewName(rowID);
    };
    actions.invalidKeystroke = [self] {
        if (self) self->m_impl->sources.notices.reportFilenameValidationNotice();
    };
    return actions;
}

void WorkspaceFileTableModel::setItemRevealing(std::shared_ptr<WorkspaceFileManagerRevealing> revealing) {
    m_impl->revealing = std::move(revealing);
}

void WorkspaceFileTableModel::setRowLayout(double tableWidth, const WorkspaceMeasuringFont& font, int firstRow,
                                           int viewportHeight) {
    const bool sameFont = m_impl->font && m_impl->font->key == font.key && m_impl->font->lineHeight == font.lineHeight;
    if (sameFont && WorkspaceCharacterWrap::quantisedWidth(tableWidth) ==
                        WorkspaceCharacterWrap::quantisedWidth(m_impl->tableWidth)) {
        m_impl->tableWidth = tableWidth;
        return;
    }
    m_impl->tableWidth = tableWidth;
    m_impl->font = font;
    setVisibleRows(firstRow, viewportHeight);
    cancelSettling();
    if (m_impl->kind == WorkspaceListKind::create || !beginSettling(0, m_impl->rows().size(), true)) remeasure();
}

void WorkspaceFileTableModel::setVisibleRows(int firstRow, int viewportHeight) {
    m_impl->visibleFirst = std::max(firstRow, 0);
    m_impl->visibleHeight = std::max(viewportHeight, 0);
    // The view model names these rows first after a rule edit: at most as many as fit the viewport
    // at the least row height.
    const auto onScreen = static_cast<std::size_t>(std::ceil(m_impl->visibleHeight / m_impl->minimumHeight())) + 1;
    m_impl->sources.preview.setVisibleRowRange(static_cast<std::size_t>(m_impl->visibleFirst),
                                         m_impl->visibleHeight > 0 ? onScreen : 0);
}

bool WorkspaceFileTableModel::beginSettling(std::size_t first, std::size_t count, bool newLayout) {
    const std::size_t total = m_impl->rows().size();
    if (m_impl->visibleHeight <= 0 || total != m_impl->shownCount() || total <= settleChunkRows || !m_impl->canMeasure()) {
        return false;
    }
    Impl::Settling settling;
    settling.newLayout = newLayout;
    settling.heights = std::move(m_impl->spareHeights);
    settling.heights.assign(total, newLayout ? Impl::toMeasure : Impl::keep);
    const std::size_t end = std::min(first + count, total);
    std::fill(settling.heights.begin() + static_cast<std::ptrdiff_t>(std::min(first, total)),
              settling.heights.begin() + static_cast<std::ptrdiff_t>(end), Impl::toMeasure);
    settling.next = newLayout ? 0 : std::min(first, total);
    m_impl->settling = std::move(settling);
    const std::uint64_t generation = ++m_impl->settlingGeneration;
    QTimer::singleShot(0, this, [this, generation] { settleStep(generation); });
    measureVisibleRows();
    return true;
}

void WorkspaceFileTableModel::measureVisibleRows() {
    if (!m_impl->settling) return;
    Impl::Settling& settling = *m_impl->settling;
    const std::size_t count = settling.heights.size();
    if (count == 0) return;
    // The rows on screen and as many again below them, at once.
    QList<int> shown;
    double filled = 0;
    const double minimum = m_impl->minimumHeight();
    for (auto row = std::min(static_cast<std::size_t>(m_impl->visibleFirst), count - 1);
         row < count && filled < 2.0 * m_impl->visibleHeight; ++row) {
        if (std::isnan(settling.heights[row])) {
            settling.heights[row] = m_impl->measureAt(row, minimum);
            shown.push_back(static_cast<int>(row));
        }
        filled += rowHeight(static_cast<int>(row));
    }
    if (!shown.isEmpty()) Q_EMIT rowHeightsChanged(shown);
}

bool WorkspaceFileTableModel::joinSettling(const WorkspaceRowsChange& change, bool applied) {
    using Kind = WorkspaceRowsChange::Kind;
    if (!m_impl->settling) return false;
    Impl::Settling& settling = *m_impl->settling;
    auto& heights = settling.heights;
    const auto at = [](std::size_t index) { return static_cast<std::ptrdiff_t>(index); };
    if (applied && change.kind == Kind::updated && change.first + change.count <= heights.size()) {
        std::fill(heights.begin() + at(change.first), heights.begin() + at(change.first + change.count),
                  Impl::toMeasure);
    } else if (applied && change.kind == Kind::inserted && change.first <= heights.size()) {
        heights.insert(heights.begin() + at(change.first), change.count, Impl::toMeasure);
        settling.storeInLine = false;
    } else if (applied && change.kind == Kind::removed && change.first + change.count <= heights.size()) {
        heights.erase(heights.begin() + at(change.first), heights.begin() + at(change.first + change.count));
        settling.storeInLine = false;
    } else {
        return false;
    }
    if (heights.size() != m_impl->rows().size()) return false;
    settling.next = std::min(settling.next, change.first);
    measureVisibleRows();
    return true;
}

bool WorkspaceFileTableModel::isSettling() const { return m_impl->settling.has_value(); }

void WorkspaceFileTableModel::settleRowHeights() {
    while (m_impl->settling) settleStep(m_impl->settlingGeneration, false);
}

bool WorkspaceFileTableModel::cancelSettling() {
    ++m_impl->settlingGeneration;
    const bool was = m_impl->settling.has_value();
    if (was) m_impl->spareHeights = std::move(m_impl->settling->heights);
    m_impl->settling.reset();
    return was;
}

void WorkspaceFileTableModel::settleStep(std::uint64_t generation, bool bounded) {
    if (!m_impl->settling || generation != m_impl->settlingGeneration) return;
    Impl::Settling& settling = *m_impl->settling;
    const auto& rows = m_impl->rows();
    if (rows.size() != settling.heights.size()) {
        // The list changed under the pass in a way it could not join: a new pass over every row.
        const bool newLayout = settling.newLayout;
        cancelSettling();
        if (!beginSettling(0, rows.size(), true)) {
            if (newLayout) remeasure();
            else applyStoreUpdate(m_impl->store.update(rows, m_impl->layout(), m_impl->measure()));
        }
        return;
    }
    // Rows are measured, and handed to the store, for a few milliseconds per turn of the event loop.
    using StepClock = std::chrono::steady_clock;
    const auto deadline = StepClock::now() + settleStepBudget;
    std::size_t handled = 0;
    const double minimum = m_impl->minimumHeight();
    // Rows appended at the end of the list join the store as the pass reaches them, in order.
    if (m_impl->store.count() > rows.size()) settling.storeInLine = false;
    while (settling.next < settling.heights.size()) {
        const std::size_t at = settling.next++;
        double& height = settling.heights[at];
        if (height == Impl::keep) continue;
        if (std::isnan(height)) height = m_impl->measureAt(at, minimum);
        if (settling.storeInLine) {
            if (at == m_impl->store.count()) m_impl->store.reserve(settling.heights.size());
            const auto changed = at < m_impl->store.count()
                                     ? m_impl->store.refreshRow(at, rows[at], m_impl->kind, height)
                                     : m_impl->store.appendRow(at, rows[at], m_impl->kind, height);
            if (!changed) settling.storeInLine = false;
            else if (*changed) settling.changed.push_back(at);
        }
        if (bounded && ++handled % 32 == 0 && StepClock::now() >= deadline) break;
    }
    if (settling.next < settling.heights.size()) {
        QTimer::singleShot(0, this, [this, generation] { settleStep(generation); });
        return;
    }
    Impl::Settling done = std::move(settling);
    m_impl->settling.reset();
    const auto keepRoom = qScopeGuard([&] { m_impl->spareHeights = std::move(done.heights); });
    if (done.storeInLine && m_impl->store.count() == rows.size()) {
        // The store took every row the pass measured as it went.
        if (done.newLayout) m_impl->store.adoptLayout(m_impl->layout());
        if (done.everyRow) {
            if (m_impl->shownCount() > 0) Q_EMIT rowHeightsChanged({});
            return;
        }
        std::sort(done.changed.begin(), done.changed.end());
        done.changed.erase(std::unique(done.changed.begin(), done.changed.end()), done.changed.end());
        applyStoreUpdate(done.changed);
        return;
    }
    // Rows were added or removed during the pass: the store takes the heights in one update, by
    // row; rows the pass left to the store are measured only if they changed after all.
    const WorkspaceFileRow* base = rows.data();
    const double least = m_impl->minimumHeight();
    const auto changed = m_impl->store.update(rows, m_impl->layout(), [&](const WorkspaceFileRow& row) {
        const auto index = static_cast<std::size_t>(&row - base);
        const double height = done.heights[index];
        return height >= 0 ? height : m_impl->measureAt(index, least);
    });
    if (done.everyRow) {
        if (m_impl->shownCount() > 0) Q_EMIT rowHeightsChanged({});
    } else {
        applyStoreUpdate(changed);
    }
}

void WorkspaceFileTableModel::applyStoreUpdate(const std::vector<std::size_t>& changedRows) {
    if (changedRows.empty()) return;
    QList<int> heights;
    heights.reserve(static_cast<qsizetype>(changedRows.size()));
    for (const std::size_t row : changedRows) heights.push_back(static_cast<int>(row));
    Q_EMIT rowHeightsChanged(heights);
}

double WorkspaceFileTableModel::tableWidth() const { return m_impl->tableWidth; }
double WorkspaceFileTableModel::minimumRowHeight() const { return m_impl->minimumHeight(); }

int WorkspaceFileTableModel::rowHeight(int index) const {
    if (m_impl->kind == WorkspaceListKind::create) return m_impl->creationHeight;
    if (index >= 0) {
        const auto at = static_cast<std::size_t>(index);
        if (m_impl->settling && at < m_impl->settling->heights.size() && m_impl->settling->heights[at] >= 0) {
            return static_cast<int>(std::ceil(m_impl->settling->heights[at]));
        }
        // The least height is worked out only for rows the store does not hold: the header pass
        // asks for every row.
        if (at < m_impl->store.count()) return static_cast<int>(std::ceil(m_impl->store.height(at, 1)));
    }
    return static_cast<int>(std::ceil(m_impl->minimumHeight()));
}

int WorkspaceFileTableModel::defaultRowHeight() const {
    if (m_impl->kind == WorkspaceListKind::create) return m_impl->creationHeight;
    return static_cast<int>(std::ceil(m_impl->minimumHeight()));
}

std::vector<int> WorkspaceFileTableModel::rowHeights() const {
    std::vector<int> heights(m_impl->shownCount());
    for (std::size_t index = 0; index < heights.size(); ++index) heights[index] = rowHeight(static_cast<int>(index));
    return heights;
}

Qt::DropActions WorkspaceFileTableModel::supportedDropActions() const { return Qt::MoveAction; }
Qt::DropActions WorkspaceFileTableModel::supportedDragActions() const { return Qt::MoveAction; }

QStringList WorkspaceFileTableModel::mimeTypes() const { return {QString::fromLatin1(kWorkspaceReorderRowMimeType)}; }

QMimeData* WorkspaceFileTableModel::mimeData(const QModelIndexList& indexes) const {
    if (m_impl->busy || indexes.isEmpty()) return nullptr;
    const WorkspaceFileRow* shown = row(indexes.front().row());
    if (!shown) return nullptr;
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kWorkspaceReorderRowMimeType), QByteArray::fromStdString(shown->id()));
    return data;
}

namespace {

std::optional<std::string> draggedRowID(const QMimeData* data) {
    const QString type = QString::fromLatin1(kWorkspaceReorderRowMimeType);
    if (!data || !data->hasFormat(type)) return std::nullopt;
    return data->data(type).toStdString();
}

} // namespace

bool WorkspaceFileTableModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int,
                                              const QModelIndex& parent) const {
    if (action != Qt::MoveAction) return false;
    const int proposed = parent.isValid() ? parent.row() : row;
    return WorkspaceFileTablePolicy::reorderDrop(draggedRowID(data), m_impl->busy, m_impl->shownIDs(), proposed)
        .has_value();
}

bool WorkspaceFileTableModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                           const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent)) return false;
    const int proposed = parent.isValid() ? parent.row() : row;
    const auto drop = WorkspaceFileTablePolicy::reorderDrop(draggedRowID(data), m_impl->workbench.isBusy(),
                                                            m_impl->shownIDs(), proposed);
    return drop && m_impl->sources.list.moveRow(drop->sourceID, drop->targetID);
}

void WorkspaceFileTableModel::applyRowsChange(const WorkspaceRowsChange& change) {
    using Kind = WorkspaceRowsChange::Kind;
    auto& ids = m_impl->ids;
    const auto& rows = m_impl->rows();
    // Ids still to be copied were copied when the rows were about to change.
    assert(m_impl->pendingIDs == 0);
    const int columnsLast = std::max(columnCount() - 1, 0);

    // The view model said where; its word is taken when the rows on either side agree.
    const auto idAt = [&](std::size_t index) -> const std::string& { return rows[index].id(); };
    bool applied = false;
    if (change.kind == Kind::inserted && change.count > 0 && change.first <= ids.size() &&
        ids.size() + change.count == rows.size() && (change.first == 0 || ids[change.first - 1] == idAt(change.first - 1)) &&
        (change.first == ids.size() || ids[change.first] == idAt(change.first + change.count))) {
        beginInsertRows({}, static_cast<int>(change.first), static_cast<int>(change.first + change.count - 1));
        // Many rows added at the end (an import) have their ids copied a slice per turn after the
        // first: reading every new row at once takes longer than a frame.
        const bool atEnd = change.first == ids.size() && m_impl->pendingIDs == 0;
        const std::size_t now = atEnd && change.count > idsCopiedPerTurn ? idsCopiedPerTurn : change.count;
        ids.insert(change.first, now, [&](std::size_t i) { return std::string_view(idAt(change.first + i)); });
        m_impl->pendingIDs = change.count - now;
        if (m_impl->pendingIDs > 0) {
            // Room for the rest, at the length of the ids so far (with some to spare).
            const std::size_t length = ids.bytes() / std::max<std::size_t>(ids.size(), 1) + 4;
            ids.reserveMore(m_impl->pendingIDs, m_impl->pendingIDs * length);
        }
        endInsertRows();
        if (m_impl->pendingIDs > 0) m_impl->copyPendingIDsLater(this);
        applied = true;
    } else if (change.kind == Kind::removed && change.count > 0 && change.first + change.count <= ids.size() &&
               rows.size() + change.count == ids.size() &&
               (change.first == 0 || ids[change.first - 1] == idAt(change.first - 1)) &&
               (change.first == rows.size() || ids[change.first + change.count] == idAt(change.first))) {
        beginRemoveRows({}, static_cast<int>(change.first), static_cast<int>(change.first + change.count - 1));
        ids.erase(change.first, change.count);
        endRemoveRows();
        applied = true;
    } else if (change.kind == Kind::updated && rows.size() == ids.size() && change.first + change.count <= ids.size()) {
        bool sameIDs = true;
        for (std::size_t i = change.first; sameIDs && i < change.first + change.count; ++i) sameIDs = ids[i] == idAt(i);
        if (sameIDs) {
            if (change.count > 0) {
                Q_EMIT dataChanged(index(static_cast<int>(change.first), 0),
                                   index(static_cast<int>(change.first + change.count - 1), columnsLast));
            }
            applied = true;
        }
    }

    std::optional<std::pair<std::size_t, std::size_t>> movedSpan;
    bool wasReset = false;
    std::optional<std::pair<std::size_t, std::size_t>> insertedSpan; // first, count
    // How many rows changed their contents only (same ids in the same places).
    std::size_t contentSpan = applied && change.kind == Kind::updated ? change.count : 0;
    if (!applied) {
        const std::vector<std::string_view> next = m_impl->currentIDs();
        const Policy decided = WorkspaceFileTablePolicy::classify(ids.views(), next);
        switch (decided.kind) {
        case Policy::Kind::same:
            if (!ids.empty()) Q_EMIT dataChanged(index(0, 0), index(static_cast<int>(ids.size()) - 1, columnsLast));
            contentSpan = ids.size();
            break;
        case Policy::Kind::inserted:
            beginInsertRows({}, static_cast<int>(decided.first), static_cast<int>(decided.first + decided.count - 1));
            ids.assign(next);
            endInsertRows();
            insertedSpan = std::pair{decided.first, decided.count};
            break;
        case Policy::Kind::removed:
            beginRemoveRows({}, static_cast<int>(decided.first), static_cast<int>(decided.first + decided.count - 1));
            ids.assign(next);
            endRemoveRows();
            break;
        case Policy::Kind::moved: {
            const int source = static_cast<int>(decided.first);
            const int destination = static_cast<int>(decided.destination);
            // Qt's destination is the old index the row goes in front of.
            const int before = destination > source ? destination + 1 : destination;
            beginMoveRows({}, source, source, {}, before);
            ids.assign(next);
            endMoveRows();
            movedSpan = std::pair{std::min(decided.first, decided.destination), std::max(decided.first, decided.destination)};
            // The moved row and the rows it passed may show other contents too.
            Q_EMIT dataChanged(index(static_cast<int>(movedSpan->first), 0),
                               index(static_cast<int>(movedSpan->second), columnsLast));
            break;
        }
        case Policy::Kind::reset:
            beginResetModel();
            ids.assign(next);
            endResetModel();
            wasReset = true;
            break;
        }
    }

    // An emptied list (a clear) lets go of every height at once: the store's keys, a few strings
    // per row, are freed on a worker.
    if (rows.empty() && m_impl->store.count() > 0) {
        m_impl->sources.preview.releaseOffMainThread(m_impl->store.takeEntries());
    }
    if (!m_impl->canMeasure()) return;
    if (m_impl->settling) {
        // A pass under way takes the change in: the changed rows are measured with the others.
        if (!wasReset && joinSettling(change, applied)) return;
        const bool newLayout = m_impl->settling->newLayout;
        cancelSettling();
        if (beginSettling(0, rows.size(), newLayout)) {
            m_impl->settling->everyRow = wasReset;
            return;
        }
        if (newLayout) {
            remeasure();
            return;
        }
    }
    if (wasReset) {
        // The view forgot every row's height with the reset; a long list takes them from a pass.
        if (m_impl->kind != WorkspaceListKind::create && beginSettling(0, rows.size(), true)) {
            m_impl->settling->everyRow = true;
            return;
        }
        if (m_impl->kind == WorkspaceListKind::create) applyCreationHeight(false);
        else m_impl->store.update(rows, m_impl->layout(), m_impl->measure());
        if (!ids.empty()) Q_EMIT rowHeightsChanged({});
        return;
    }
    if (m_impl->kind == WorkspaceListKind::create) {
        if (applyCreationHeight(false)) return;
        // Rows the view has not sized yet take the one height.
        QList<int> inserted;
        const auto insertedRange = [&](std::size_t first, std::size_t count) {
            for (std::size_t row = first; row < first + count; ++row) inserted.push_back(static_cast<int>(row));
        };
        if (applied && change.kind == Kind::inserted) insertedRange(change.first, change.count);
        if (!applied && insertedSpan) insertedRange(insertedSpan->first, insertedSpan->second);
        if (!inserted.isEmpty()) Q_EMIT rowHeightsChanged(inserted);
        return;
    }
    // New contents of many rows of a long list (a rule change): the rows on screen now, the rest later.
    if (contentSpan > settleChunkRows && beginSettling(applied ? change.first : 0, contentSpan, false)) return;
    // Many rows inserted at once (a whole list put in place) are measured the same way.
    const auto inserted = applied && change.kind == Kind::inserted ? std::optional(std::pair{change.first, change.count})
                                                                   : insertedSpan;
    if (inserted && inserted->second > settleChunkRows && beginSettling(inserted->first, inserted->second, false)) {
        // A whole list put in place may be one the store knows (its heights are not news to the
        // store): the view, which has none of them, takes every row's height at the end.
        m_impl->settling->everyRow = inserted->first == 0 && inserted->second == rows.size();
        return;
    }
    const auto changedRows = applied ? m_impl->store.update(rows, change, m_impl->layout(), m_impl->measure())
                                     : m_impl->store.update(rows, m_impl->layout(), m_impl->measure());
    QList<int> heights;
    heights.reserve(static_cast<qsizetype>(changedRows.size()));
    for (const std::size_t row : changedRows) heights.push_back(static_cast<int>(row));
    // Rows the view has not sized yet take their heights, also when the store knew them already (a
    // list put back by a feature switch): the view's new rows have only the least height.
    if (inserted) {
        for (std::size_t row = inserted->first; row < inserted->first + inserted->second; ++row) {
            heights.push_back(static_cast<int>(row));
        }
    }
    // The header keeps sizes by position: the rows a move shifted take their own heights.
    if (movedSpan) {
        for (std::size_t row = movedSpan->first; row <= movedSpan->second; ++row) heights.push_back(static_cast<int>(row));
    }
    if (inserted || movedSpan) {
        std::sort(heights.begin(), heights.end());
        heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
    }
    if (!heights.isEmpty()) Q_EMIT rowHeightsChanged(heights);
}

bool WorkspaceFileTableModel::applyCreationHeight(bool force) {
    const auto& rows = m_impl->rows();
    std::optional<double> first;
    if (!rows.empty()) first = m_impl->measurer.height(rows.front(), m_impl->kind, m_impl->tableWidth, *m_impl->font);
    const int height = static_cast<int>(
        std::ceil(WorkspaceFileTablePolicy::creationRowHeight(first, m_impl->minimumHeight())));
    if (!force && height == m_impl->creationHeight) return false;
    m_impl->creationHeight = height;
    if (m_impl->shownCount() > 0) Q_EMIT rowHeightsChanged({});
    return true;
}

void WorkspaceFileTableModel::remeasure() {
    if (!m_impl->canMeasure()) return;
    if (m_impl->kind == WorkspaceListKind::create) {
        applyCreationHeight(true);
        return;
    }
    m_impl->store.update(m_impl->rows(), m_impl->layout(), m_impl->measure());
    if (m_impl->shownCount() > 0) Q_EMIT rowHeightsChanged({});
}

void WorkspaceFileTableModel::applyFeature() {
    const WorkspaceFeature feature = m_impl->workbench.selectedFeature();
    if (feature == m_impl->feature) return;
    const WorkspaceListKind kind = LQBatchRename::listKind(feature);
    // The heights of the list being left are kept for its return; the new feature's own come back
    // once the rows still listed (the left feature's, until the view model replaces them) are dealt
    // with, so that dealing with them cannot drop the new feature's heights.
    auto& stores = m_impl->storesOfOtherFeatures;
    stores.insert_or_assign(m_impl->feature, std::exchange(m_impl->store, {}));
    m_impl->feature = feature;
    if (kind == m_impl->kind) {
        if (!m_columns.empty()) Q_EMIT headerDataChanged(Qt::Horizontal, 0, static_cast<int>(m_columns.size()) - 1);
    } else {
        cancelSettling();
        beginResetModel();
        m_impl->kind = kind;
        m_columns = LQBatchRename::columns(kind);
        m_impl->copyAllPendingIDs();
        m_impl->ids.assign(m_impl->currentIDs());
        endResetModel();
        Q_EMIT listKindChanged();
        // A long list is measured by a pass, the rows on screen first; the view takes every row's
        // height at its end.
        if (m_impl->kind != WorkspaceListKind::create && beginSettling(0, m_impl->rows().size(), true)) {
            m_impl->settling->everyRow = true;
        } else {
            remeasure();
        }
    }
    if (const auto kept = stores.find(feature); kept != stores.end()) {
        m_impl->store = std::move(kept->second);
        stores.erase(kept);
    }
}

void WorkspaceFileTableModel::applyBusy() {
    const bool busy = m_impl->workbench.isBusy();
    if (busy == m_impl->busy) return;
    m_impl->busy = busy;
    if (m_impl->shownCount() > 0) {
        Q_EMIT dataChanged(index(0, 0), index(static_cast<int>(m_impl->shownCount()) - 1, std::max(columnCount() - 1, 0)));
    }
}

} // namespace LQBatchRename
