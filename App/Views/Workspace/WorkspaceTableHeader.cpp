/*
 * Lays out, paints and handles the mouse for the task list's column titles. Width changes of the
 * table's viewport, feature changes and section count changes all end in setViewportWidth(), which
 * recomputes the column slots when needed and applies them as section sizes. Painting and hit
 * testing both read those slots through sectionTitle(), so what is drawn and what can be clicked
 * agree. A sort takes a left press and a release on the same title; the list part then reports its
 * change, and the observer repaints the header.
 */
#include "App/Views/Workspace/WorkspaceTableHeader.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceListPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceWorkbenchState.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTableView>

namespace LQBatchRename {

namespace {

// The length is passed explicitly because a string_view need not end in a null character.
QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A chevron in an 8 × 8 box, pointing up for ascending and down for descending, stroked semibold.
void paintChevron(QPainter& painter, const QRectF& box, WorkspaceListSortDirection direction, const QColor& color) {
    // In an 8 × 8 box at the origin the arms run from x = 1 to x = 7 and between y = 2.5 and y =
    // 5.5, which leaves room for the 1.4 px stroke and its round caps.
    const double left = box.left() + 1;
    const double right = box.right() - 1;
    const double middle = box.center().x();
    const double high = box.top() + 2.5;
    const double low = box.bottom() - 2.5;
    QPainterPath path;
    if (direction == WorkspaceListSortDirection::ascending) {
        path.moveTo(left, low);
        path.lineTo(middle, high);
        path.lineTo(right, low);
    } else {
        path.moveTo(left, high);
        path.lineTo(middle, low);
        path.lineTo(right, high);
    }
    QPen pen(color, 1.4);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

} // namespace

struct WorkspaceTableHeader::Impl {
    Impl(WorkspaceListPart& list, WorkspaceWorkbenchState& workbench) : list(list), workbench(workbench) {}

    // Both are held by reference and read on later paints and clicks, so they must outlive the
    // header.
    WorkspaceListPart& list;
    WorkspaceWorkbenchState& workbench;
    WorkspaceObservationToken sortObservation;
    WorkspaceObservationToken featureObservation;
    WorkspaceFeature feature = WorkspaceFeature::fileRename;
    // The last width asked for, kept so that a change of feature or section count can lay out
    // again without a resize.
    int viewportWidth = 0;
    int tableWidth = 0;
    // Empty until the first layout, which makes the first setViewportWidth() call count as a
    // change whatever width it computes.
    std::optional<WorkspaceListKind> laidOutKind;
    // Indexed by logical section. The header may have more sections than there are slots here, so
    // an index must be checked before use.
    std::vector<WorkspaceListColumnSlot> columns;
    // The sortable section that took the last left press; each new press and each release clears
    // it.
    std::optional<int> pressedSection;
    std::optional<int> hoveredSortable;
    QFont font = designFont(WorkspaceListColumns::headerFontPixelSize);
};

WorkspaceTableHeader::WorkspaceTableHeader(WorkspaceListPart& list, WorkspaceWorkbenchState& workbench,
                                           QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), m_impl(std::make_unique<Impl>(list, workbench)) {
    setObjectName(QStringLiteral("workspace-table-header"));
    setAccessibleName(QStringLiteral("任务列表表头"));
    setSectionResizeMode(QHeaderView::Fixed);
    setMinimumSectionSize(0);
    setStretchLastSection(false);
    setSectionsClickable(false);
    setSectionsMovable(false);
    setHighlightSections(false);
    setSortIndicatorShown(false);
    setFixedHeight(WorkspaceListColumns::headerHeight);
    setMouseTracking(true);
    setFont(m_impl->font);

    m_impl->feature = workbench.selectedFeature();
    // The repaint is asked for separately because titles depend on the feature itself: two
    // features with the same list kind and width leave the layout as it stands, yet may need
    // different titles.
    m_impl->featureObservation = workbench.observe(
        {WorkspacePublishedProperty::selectedFeature}, [this](const WorkspacePropertyChange& change) {
            if (change.phase != WorkspaceChangePhase::didChange) return;
            m_impl->feature = m_impl->workbench.selectedFeature();
            setViewportWidth(m_impl->viewportWidth);
            viewport()->update();
        });
    // Sorting alters the chevrons and their colour but no width, so a repaint is enough.
    m_impl->sortObservation = list.observe([this](const WorkspacePropertyChange& change) {
        if (change.phase == WorkspaceChangePhase::didChange) viewport()->update();
    });
    // The model's columns follow the feature; size the sections whenever their number changes.
    connect(this, &QHeaderView::sectionCountChanged, this, [this] { setViewportWidth(m_impl->viewportWidth); });
    // Fills the columns and the table width at once, so that sizeHint() and columnSlots() have a
    // layout to report before the header is put on a view.
    setViewportWidth(0);
}

// Defined here, where Impl is complete, because unique_ptr cannot delete an incomplete type.
WorkspaceTableHeader::~WorkspaceTableHeader() = default;

WorkspaceTableHeader* WorkspaceTableHeader::install(QTableView& view, WorkspaceListPart& list,
                                                    WorkspaceWorkbenchState& workbench) {
    // The view must be the parent: eventFilter() finds the table through parentWidget().
    auto* header = new WorkspaceTableHeader(list, workbench, &view);
    view.setHorizontalHeader(header);
    view.viewport()->installEventFilter(header);
    // The viewport may already have its size and send no resize event soon, so its present width
    // is applied directly.
    header->setViewportWidth(view.viewport()->width());
    return header;
}

WorkspaceFeature WorkspaceTableHeader::feature() const { return m_impl->feature; }
// The qualified name is needed: inside the class a plain listKind would find this member and hide
// the namespace function.
WorkspaceListKind WorkspaceTableHeader::listKind() const { return LQBatchRename::listKind(m_impl->feature); }
int WorkspaceTableHeader::tableWidth() const { return m_impl->tableWidth; }
const std::vector<WorkspaceListColumnSlot>& WorkspaceTableHeader::columnSlots() const { return m_impl->columns; }

void WorkspaceTableHeader::setViewportWidth(int viewportWidth) {
    m_impl->viewportWidth = std::max(viewportWidth, 0);
    const WorkspaceListKind kind = listKind();
    const int width = WorkspaceListColumns::tableWidth(kind, m_impl->viewportWidth);
    // The kind is compared as well as the width, since two kinds can come to the same width with
    // different columns.
    const bool changed = width != m_impl->tableWidth || m_impl->laidOutKind != kind;
    if (changed) {
        m_impl->tableWidth = width;
        m_impl->laidOutKind = kind;
        m_impl->columns = WorkspaceListColumns::layout(kind, width);
    }
    // Sizes are applied even when the layout stands: sections may have been added since.
    for (int section = 0; section < count(); ++section) {
        const auto index = static_cast<std::size_t>(section);
        // A section without a slot gets width 0, so it takes no room while the model and the
        // layout disagree on the number of columns.
        const int size = index < m_impl->columns.size() ? m_impl->columns[index].sectionWidth : 0;
        if (sectionSize(section) != size) resizeSection(section, size);
    }
    // Emitted last, so a receiver that measures rows finds the slots and section sizes already up
    // to date. A resize that ends at the same table width emits nothing.
    if (changed) Q_EMIT columnLayoutChanged(width);
}

std::optional<WorkspaceTableHeaderTitle> WorkspaceTableHeader::sectionTitle(int logicalIndex) const {
    // The negative test comes first because the cast would turn -1 into a huge index.
    if (logicalIndex < 0 || static_cast<std::size_t>(logicalIndex) >= m_impl->columns.size()) return std::nullopt;
    return workspaceTableHeaderTitle(m_impl->columns[static_cast<std::size_t>(logicalIndex)].column, m_impl->feature,
                                     m_impl->list.listSortColumn(), m_impl->list.listSortDirection());
}

QSize WorkspaceTableHeader::sizeHint() const {
    return {m_impl->tableWidth, WorkspaceListColumns::headerHeight};
}

void WorkspaceTableHeader::paintEvent(QPaintEvent* event) {
    const DesignTheme& theme = designRuntimeTheme(this).colors;
    {
        // This painter lives in its own block so that it has ended before the base class opens
        // another on the same viewport; a paint device takes one active painter at a time.
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), designQColor(theme.surface));
    }
    QHeaderView::paintEvent(event);
    // The rules above and below, inset by the side margins and scrolled with the columns.
    QPainter painter(viewport());
    // Subtracting the scroll offset moves the rules with the columns: with a margin of 10 and an
    // offset of 30 they would start at x = -20. They are drawn after the base class so that the
    // sections do not cover them.
    const int left = WorkspaceListColumns::sideMargin - offset();
    const int width = std::max(m_impl->tableWidth - 2 * WorkspaceListColumns::sideMargin, 0);
    const QColor line = designQColor(theme.line);
    painter.fillRect(QRect(left, 0, width, 1), line);
    painter.fillRect(QRect(left, viewport()->height() - 1, width, 1), line);
}

void WorkspaceTableHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    const auto title = sectionTitle(logicalIndex);
    // A title is returned only for an index within the columns, so this test also guards the slot
    // lookup below. A section of width 0 has an invalid rectangle and is skipped.
    if (!title || !rect.isValid()) return;
    const WorkspaceListColumnSlot& slot = m_impl->columns[static_cast<std::size_t>(logicalIndex)];
    const DesignTheme& theme = designRuntimeTheme(this).colors;

    painter->save();
    painter->setClipRect(rect);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setFont(m_impl->font);
    const int textLeft = rect.x() + slot.offsetInSection() + slot.headerLeadingPadding;
    const int available = std::max(slot.width - slot.headerLeadingPadding, 0);
    const QFontMetrics metrics(m_impl->font);
    const QString text = qText(title->title);
    // Places the chevron after the text. With 80 px available, a title 50 px wide puts it at
    // textLeft + 50 plus the spacing, and one 120 px wide, which is elided, at textLeft + 80 plus
    // the spacing.
    const int textWidth = std::min(metrics.horizontalAdvance(text), available);
    painter->setPen(designQColor(theme.inkMuted));
    painter->drawText(QRect(textLeft, rect.y(), available, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(text, Qt::ElideRight, available));
    if (title->isSortable) {
        const int size = WorkspaceListColumns::sortChevronPixelSize;
        // Dividing by 2.0 keeps the half pixel: a size of 8 in a height of 33 starts 12.5 px down.
        const QRectF box(textLeft + textWidth + WorkspaceListColumns::sortChevronSpacing,
                         rect.y() + (rect.height() - size) / 2.0, size, size);
        paintChevron(*painter, box, title->direction, designQColor(title->isActive ? theme.ink : theme.inkMuted));
    }
    painter->restore();
}

namespace {

// The sortable title under `x` (viewport coordinates): the column after its leading padding.
std::optional<int> sortableSectionAt(const WorkspaceTableHeader& header, int x) {
    // Slots are stored in table coordinates, so the scroll offset is added to the viewport
    // position first.
    const int tableX = x + header.offset();
    const auto& columns = header.columnSlots();
    const auto index = WorkspaceListColumns::sectionAt(columns, tableX);
    if (!index) return std::nullopt;
    const WorkspaceListColumnSlot& slot = columns[*index];
    // The range is half open. A slot at x = 100 with padding 8 and width 50 answers from 108 to
    // 149, so the chevron and the empty space after the title count too.
    if (tableX < slot.x + slot.headerLeadingPadding || tableX >= slot.x + slot.width) return std::nullopt;
    const auto title = header.sectionTitle(static_cast<int>(*index));
    if (!title || !title->isSortable) return std::nullopt;
    return static_cast<int>(*index);
}

} // namespace

void WorkspaceTableHeader::mousePressEvent(QMouseEvent* event) {
    // Sections neither move nor resize; only sortable titles take a press.
    m_impl->pressedSection.reset();
    // The press is only remembered; mouseReleaseEvent() does the sorting. The base class is not
    // called, so its own press handling stays out of it.
    if (event->button() == Qt::LeftButton) m_impl->pressedSection = sortableSectionAt(*this, event->position().toPoint().x());
    event->accept();
}

// Qt sends the second press of a quick pair as a double click. Treating it as a press lets two
// fast clicks toggle the sort twice.
void WorkspaceTableHeader::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void WorkspaceTableHeader::mouseReleaseEvent(QMouseEvent* event) {
    // Copied and cleared before any early return, so a release of any button ends the press and
    // none is left for a later release.
    const auto pressed = m_impl->pressedSection;
    m_impl->pressedSection.reset();
    event->accept();
    if (event->button() != Qt::LeftButton || !pressed) return;
    // Releasing over another section, or off the sortable titles, cancels the click.
    if (sortableSectionAt(*this, event->position().toPoint().x()) != pressed) return;
    // The view model refuses (and says why) while a batch runs.
    m_impl->list.toggleListSort(m_impl->columns[static_cast<std::size_t>(*pressed)].column);
}

void WorkspaceTableHeader::mouseMoveEvent(QMouseEvent* event) {
    const auto hovered = sortableSectionAt(*this, event->position().toPoint().x());
    // The cursor is touched only when the pointer enters or leaves a sortable title, not on every
    // move.
    if (hovered != m_impl->hoveredSortable) {
        m_impl->hoveredSortable = hovered;
        if (hovered) {
            setCursor(Qt::PointingHandCursor);
        } else {
            unsetCursor();
        }
    }
    event->accept();
}

bool WorkspaceTableHeader::viewportEvent(QEvent* event) {
    // The pointer leaves through the viewport, which takes the header's cursor.
    if (event->type() == QEvent::Leave && m_impl->hoveredSortable) {
        // Forgetting the section matters too: otherwise coming back to the same title would look
        // like no change and the hand cursor would not return.
        m_impl->hoveredSortable.reset();
        unsetCursor();
    }
    return QHeaderView::viewportEvent(event);
}

// Watches the table's viewport, where install() puts this filter. The width comes from the event,
// and the resize is passed on, so the table still handles it.
bool WorkspaceTableHeader::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (auto* view = qobject_cast<QTableView*>(parentWidget()); view && watched == view->viewport()) {
            setViewportWidth(static_cast<QResizeEvent*>(event)->size().width());
        }
    }
    return QHeaderView::eventFilter(watched, event);
}

} // namespace LQBatchRename
