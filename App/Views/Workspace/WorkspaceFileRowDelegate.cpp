/*
 * Draws the cells of the task-list table and turns mouse, hover and tooltip events on them into
 * actions, name selection or an inline edit of the new name. Painting, hit testing, tooltips and
 * editor placement start from one geometry calculation per cell, so what is drawn and what reacts
 * stay aligned. Hover, pressed button and open edit are remembered by row id and shared by these
 * paths. An edit starts with a click, runs through the view's persistent editor back into
 * createEditor, and ends through one closure that clears the edit state before it tells anyone.
 * Scrolling drops the hover, press and selection state but leaves an open edit alone.
 */
#include "App/Views/Workspace/WorkspaceFileRowDelegate.h"

#include "App/Views/Workspace/WorkspaceQtMeasuringFont.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"

#include "App/Views/Workspace/WorkspaceCharacterWrap.h"
#include "App/Views/Workspace/WorkspaceFileRowCellLayout.h"
#include "App/Views/Workspace/WorkspaceFileRowTexts.h"
#include "App/Views/Workspace/WorkspaceFileTableModel.h"
#include "App/Views/Workspace/WorkspaceInlineNameEditor.h"
#include "App/Views/Workspace/WorkspaceListColumns.h"
#include "App/Views/Workspace/WorkspaceNameEditSession.h"
#include "App/Views/Workspace/WorkspaceNativeReorder.h"
#include "App/Views/Workspace/WorkspaceRowAffordancePainters.h"
#include "App/Views/Workspace/WorkspaceRowStatusPresentation.h"
#include "App/Views/Workspace/WorkspaceTableNameSelection.h"
#include "App/Views/Workspace/WorkspaceTaskListView.h"
#include "App/Workspace/WorkspaceFileRow.h"
#include "DesignSystem/Views/DesignAssets.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace LQBatchRename {

namespace {

namespace Layout = WorkspaceFileRowCellLayout;
using Column = WorkspaceListColumn;
using Kind = WorkspaceListKind;

// Used twice and must stay the same in both places: the wrapping stops after this many lines, and
// the text height counts no more than this many.
constexpr int lineLimit = 5;
const QColor pressedFill(0xED, 0xEF, 0xFF);
// The last number is the alpha: 51 of 255 is 20 % opacity, so a pressed row's fill shows through
// the line.
const QColor separatorColour(176, 176, 176, 51);
const QColor selectionFill(0x72, 0x89, 0xFE, 0x40);
constexpr std::string_view badgeSymbol = "pencil.circle.fill";

QRectF qRect(const WorkspaceRowRect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

bool isExecuting(const WorkspaceFileRow& row) { return row.status.kind == WorkspaceRowStatus::Case::executing; }

// The parts of a cell the pointer can be over.
enum class Part { none, grip, nameField, badge, text, status, revealButton, removeButton };

// Where a part sits in the table, to tell hover and press targets apart.
struct PartKey {
    // The row's id, not its number: rows can move between two events, and updateCell looks up the
    // current number when it repaints.
    std::string rowID;
    int column = -1;
    Part part = Part::none;
    friend bool operator==(const PartKey&, const PartKey&) = default;
};

// What one cell shows where, worked out the same way for painting, hit testing and tooltips.
struct CellGeometry {
    Column column = Column::sort;
    WorkspaceRowRect section; // the header section's part of the row
    WorkspaceRowRect cell;    // the column itself (the side margins left out)
    // A name, path or time text: its field, the text's rectangle and the text as wrapped.
    WorkspaceRowRect field;
    WorkspaceRowRect text;
    // The text before wrapping. Tooltips show it, a click hands it to the name selection, and
    // shownLines compares the wrapped lines against it to find out whether something was cut.
    std::string source;
    std::string wrapped;
    bool hasText = false;
    bool oneLine = false; // creation lists: one line cut at the tail
    std::optional<WorkspaceRowRect> badge;
};

} // namespace

// Holds the delegate's state and the work behind its overrides. The const overrides can change
// this state because they reach it through a pointer, which is how createEditor records the open
// edit.
struct WorkspaceFileRowDelegate::Impl {
    WorkspaceFileTableModel* model = nullptr;
    // The view and its viewport, kept as plain objects: while the view is being destroyed it is no
    // longer an item view, and its viewport still sends events; itemView() answers null then.
    QPointer<QObject> viewObject;
    QPointer<QObject> viewport;
    WorkspaceTableNameSelection* nameSelection = nullptr;

    // The order of these three members matters: they are initialised in the order of declaration,
    // and the measuring font is made from `font`, the line height from the measuring font.
    QFont font = WorkspaceRowAffordances::listFont();
    WorkspaceMeasuringFont measuringFont;
    double lineHeight;

    // A row is highlighted when either source says so: this id, set from outside, or the query
    // below, which is asked by row number while painting.
    std::optional<std::string> pressedRowID;
    std::function<bool(int)> pressedRowQuery;
    std::optional<PartKey> hovered;
    // The button a left press landed on, kept until the release. It is left empty when the row's
    // actions were disabled at the press, so the release then does nothing.
    std::optional<PartKey> pressedButton;

    // The open editor (a plain object pointer, for the same reason as the view's).
    QPointer<QObject> editorObject;
    // Set together with editorObject and editingIndex in createEditor and cleared together with
    // them. The id decides whether the row counts as being edited; the persistent index finds the
    // cell again if rows moved meanwhile.
    std::optional<std::string> editingRowID;
    QPersistentModelIndex editingIndex;

    // Null when no editor is open and also while one is being destroyed, because the cast fails
    // once the derived part of the object is gone.
    WorkspaceInlineNameEditor* editor() const { return qobject_cast<WorkspaceInlineNameEditor*>(editorObject.data()); }

    Impl() : measuringFont(workspaceMeasuringFont(font)), lineHeight(measuringFont.lineHeight) {}

    Kind kind() const { return model->listKind(); }

    // The column layout at the model's table width, kept until the kind or the width changes.
    mutable std::vector<WorkspaceListColumnSlot> laidOutColumns;
    // Empty until the first call, which makes the comparison in columnLayout fail and the first
    // layout run. The width is rounded to whole pixels, so changes below that may not cause a new
    // layout.
    mutable std::optional<std::pair<Kind, int>> laidOutFor;
    // Returns a reference to the cached vector; a later call with another kind or width overwrites
    // its contents, so don't keep it.
    const std::vector<WorkspaceListColumnSlot>& columnLayout() const {
        const std::pair<Kind, int> key{kind(), static_cast<int>(std::lround(model->tableWidth()))};
        if (laidOutFor != key) {
            laidOutColumns = WorkspaceListColumns::layout(key.first, key.second);
            laidOutFor = key;
        }
        return laidOutColumns;
    }

    bool isPressed(int row, const std::string& id) const {
        return (pressedRowID && *pressedRowID == id) || (pressedRowQuery && pressedRowQuery(row));
    }

    // The column rectangle inside a header section: the side margin of the first and last sections
    // comes from the column layout.
    CellGeometry geometry(const QModelIndex& index, const QRect& sectionRect, const WorkspaceFileRow& row) const {
        CellGeometry g;
        g.column = model->column(index.column());
        g.section = {static_cast<double>(sectionRect.x()), static_cast<double>(sectionRect.y()),
                     static_cast<double>(sectionRect.width()), static_cast<double>(sectionRect.height())};
        g.cell = g.section;
        const auto& laidOut = columnLayout();
        if (index.column() >= 0 && index.column() < static_cast<int>(laidOut.size())) {
            const auto& slot = laidOut[static_cast<std::size_t>(index.column())];
            g.cell.x += slot.offsetInSection();
            // The margin is taken from the laid-out slot but subtracted from the real section.
            // With a slot 100 wide in a section of 112, a header section now 120 wide gives a
            // column of 120 − 12 = 108. A section narrower than the margin gives 0, not a negative
            // width.
            g.cell.width = std::max(g.section.width - (slot.sectionWidth - slot.width), 0.0);
        }
        const Kind listKind = kind();
        // Fills g.wrapped from g.source, so the source must be final before this is called.
        auto wrapIn = [&](const WorkspaceRowRect& field, double inset) {
            g.wrapped = WorkspaceCharacterWrap::shared().wrapped(g.source, Layout::wrapWidth(field, inset), measuringFont,
                                                                lineLimit);
        };
        // Reads g.wrapped, so it has to run after wrapIn. The result is rounded up to keep the
        // last line whole: 3 lines of 16.5 make 49.5 and give 50.
        auto textHeight = [&] {
            const auto lines = std::min<std::ptrdiff_t>(lineCount(g.wrapped), lineLimit);
            return std::ceil(static_cast<double>(lines) * lineHeight);
        };
        switch (g.column) {
        case Column::originalName:
        case Column::fileName:
        case Column::newName: {
            g.source = g.column == Column::newName ? row.previewName : row.originalName;
            g.hasText = true;
            if (listKind == Kind::create) {
                g.oneLine = true;
                // Creation labels have no inset or chrome of their own, so field and text are the
                // same rectangle and g.wrapped stays empty.
                g.field = g.text = Layout::creationLabelRect(textColumn(g), lineHeight);
                break;
            }
            // The field's width does not depend on its height: wrap first, then size the field.
            const WorkspaceRowRect probe = Layout::nameFieldRect(g.cell, listKind, lineHeight);
            wrapIn(probe, Layout::nameFieldInset);
            const double height = textHeight();
            g.field = Layout::nameFieldRect(g.cell, listKind, height);
            g.text = Layout::textRect(g.field, Layout::nameFieldInset, height);
            // The badge rectangle exists just for a manually named row of a rename list. Painting
            // and hit testing both check for it, so no other condition is needed there.
            if (g.column == Column::newName && listKind == Kind::rename && model->isManualOverride(index.row())) {
                g.badge = Layout::badgeRect(g.field);
            }
            break;
        }
        case Column::filePath:
        case Column::path:
        case Column::createdAt:
        case Column::modifiedAt: {
            g.hasText = true;
            if (g.column == Column::createdAt) {
                g.source = row.createdAtLabel();
            } else if (g.column == Column::modifiedAt) {
                g.source = row.modifiedAtLabel();
            } else {
                g.source = WorkspaceFileRowTexts::pathText(row, listKind);
            }
            if (listKind == Kind::create) {
                g.oneLine = true;
                g.field = g.text = Layout::creationLabelRect(textColumn(g), lineHeight);
                break;
            }
            const bool isTime = g.column == Column::createdAt || g.column == Column::modifiedAt;
            g.field = isTime ? Layout::timeFieldRect(g.cell) : Layout::pathFieldRect(g.cell);
            if (isTime) {
                // The broken text replaces the source itself, so the wrapping, the tooltip, the
                // selected text and the cut test in shownLines all work from the same string.
                g.source = WorkspaceCharacterWrap::shared().brokenAtSpacesWhenLong(
                    g.source, Layout::wrapWidth(g.field, 0), measuringFont);
            }
            wrapIn(g.field, 0);
            g.text = Layout::textRect(g.field, 0, textHeight());
            break;
        }
        // These columns hold no text; painting and hit testing use g.cell directly.
        case Column::sort:
        case Column::status:
        case Column::operate: break;
        }
        return g;
    }

    // The part of the column a text may use, the column layout's text insets left out.
    WorkspaceRowRect textColumn(const CellGeometry& g) const {
        // The width is kept at 1 or more: a column 10 wide with insets of 6 and 6 would otherwise
        // come out at −2.
        const auto insets = WorkspaceListColumns::rowTextInsets(g.column, kind());
        return {g.cell.x + insets.leading, g.cell.y, std::max(g.cell.width - insets.leading - insets.trailing, 1.0),
                g.cell.height};
    }

    // Counts separators plus one, so two separators give 3 and an empty text still counts as one
    // line. That keeps an empty name's field one line tall.
    static std::ptrdiff_t lineCount(const std::string& wrapped) {
        std::ptrdiff_t count = 1;
        for (std::size_t at = wrapped.find(WorkspaceCharacterWrap::lineSeparator); at != std::string::npos;
             at = wrapped.find(WorkspaceCharacterWrap::lineSeparator, at + 1)) {
            ++count;
        }
        return count;
    }

    // Reveal, remove, drag and editing wait while the workbench is busy or the row executes.
    bool rowActionsEnabled(const WorkspaceFileRow& row) const { return !model->isBusy() && !isExecuting(row); }
    // In creation lists the button appears once the row has succeeded. Painting and partAt both
    // ask here, so a button that is not drawn cannot be hovered or clicked.
    bool revealShown(const WorkspaceFileRow& row) const {
        return kind() != Kind::create || row.status.kind == WorkspaceRowStatus::Case::succeeded;
    }
    bool mayEdit(const WorkspaceFileRow& row) const {
        return WorkspaceNameEditSession::mayBegin(kind(), model->isBusy(), row.status);
    }
    // Whether a click on the text selects it: every name, path and time text except in creation
    // lists, and never the new name of a row that executes.
    bool isSelectable(const CellGeometry& g, const WorkspaceFileRow& row) const {
        // oneLine is set for creation lists alone, so it stands for the list kind here.
        if (!g.hasText || g.oneLine) return false;
        return !(g.column == Column::newName && isExecuting(row));
    }

    Part partAt(const CellGeometry& g, const WorkspaceFileRow& row, double x, double y) const {
        switch (g.column) {
        case Column::sort: return g.cell.contains(x, y) ? Part::grip : Part::none;
        case Column::status: return g.cell.contains(x, y) ? Part::status : Part::none;
        case Column::operate:
            if (const auto button = WorkspaceRowButtons::hit(g.cell, x, y)) {
                if (*button == WorkspaceRowButtonKind::remove) return Part::removeButton;
                return revealShown(row) ? Part::revealButton : Part::none;
            }
            return Part::none;
        case Column::originalName:
        case Column::fileName:
        case Column::newName:
            // The badge lies inside the name field, so it has to be tested first; otherwise the
            // field would claim the point and the badge's own tooltip would not appear.
            if (g.badge && g.badge->contains(x, y)) return Part::badge;
            if (!g.oneLine && g.field.contains(x, y)) return Part::nameField;
            return g.field.contains(x, y) ? Part::text : Part::none;
        default: return g.field.contains(x, y) ? Part::text : Part::none;
        }
    }

    QAbstractItemView* itemView() const { return qobject_cast<QAbstractItemView*>(viewObject.data()); }

    // Finds the cell and part under a point in viewport coordinates. Empty when the view is going
    // away, the point is on no row, or the model has no row for the index. A cell hit outside its
    // parts still gives a key, with Part::none.
    std::optional<std::pair<QModelIndex, PartKey>> hit(const QPoint& viewportPoint) const {
        auto* view = itemView();
        if (!view) return std::nullopt;
        const QModelIndex index = view->indexAt(viewportPoint);
        const WorkspaceFileRow* row = index.isValid() ? model->row(index.row()) : nullptr;
        if (!row) return std::nullopt;
        const CellGeometry g = geometry(index, view->visualRect(index), *row);
        return std::pair{index, PartKey{row->id(), index.column(), partAt(g, *row, viewportPoint.x(), viewportPoint.y())}};
    }

    void updateCell(const std::optional<PartKey>& key) const {
        auto* view = itemView();
        if (!key || !view) return;
        // The row may have left the list since the key was stored; a negative number then means
        // there is nothing to repaint.
        const int row = model->rowOf(key->rowID);
        if (row >= 0) view->viewport()->update(view->visualRect(model->index(row, key->column)));
    }

    void setHovered(std::optional<PartKey> key) {
        // "Over no part" is stored as no hover at all, so moving across empty areas compares equal
        // below and causes no repaint.
        if (key && key->part == Part::none) key.reset();
        // A dragged row leaves the name fields and buttons it passes alone.
        if (key && WorkspaceNativeReorderHandle::isDragging()) key.reset();
        if (key == hovered) return;
        // The cell that loses the hover and the one that gains it both need repainting, so this
        // call has to come before the old key is overwritten.
        updateCell(hovered);
        hovered = std::move(key);
        updateCell(hovered);
    }

    bool isHovered(const std::string& rowID, int column, Part part) const {
        return hovered && hovered->rowID == rowID && hovered->column == column && hovered->part == part;
    }

    // The lines a cell's text shows: its wrapped lines while they fit the text box; where more
    // follow, the last line that fits takes the rest cut with "…", so a cut text reads as cut.
    QStringList shownLines(const CellGeometry& g) const {
        QStringList lines;
        const auto separator = WorkspaceCharacterWrap::lineSeparator;
        for (std::size_t start = 0;;) {
            const std::size_t end = g.wrapped.find(separator, start);
            // Without a further separator the length passed is npos, which makes substr take
            // everything to the end.
            const std::string_view line = std::string_view(g.wrapped).substr(start, end == std::string::npos ? end : end - start);
            lines.push_back(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
            if (end == std::string::npos) break;
            start = end + separator.size();
        }
        // Half a pixel of tolerance keeps a line that misses the box by a fraction: a box 33 high
        // with lines of 16.6 gives 33.5 / 16.6 = 2.02 and so 2 lines, where 33 / 16.6 would give
        // 1. At least one line is kept even in a box shorter than a line.
        const auto room = static_cast<qsizetype>(std::max(1.0, std::floor((g.text.height + 0.5) / std::max(lineHeight, 1.0))));
        if (lines.size() > room) lines.resize(room);
        // The wrapping keeps a limited number of lines (and may break at a space): what it left
        // out counts as cut too.
        const auto visible = [](const QString& text) {
            QString kept;
            for (const QChar character : text) {
                if (!character.isSpace()) kept += character;
            }
            return kept;
        };
        const QString source = visible(QString::fromStdString(g.source));
        const QString before = visible(lines.mid(0, lines.size() - 1).join(QString()));
        // Characters are counted without spaces, because wrapping may drop the space at a break.
        // The lines stay as they are when they already show every visible character, or when the
        // lines before the last do not match the start of the source, since then the place to
        // resume from cannot be found.
        if (visible(lines.join(QString())).size() >= source.size() || !source.startsWith(before)) return lines;
        // The rest of the text from where the last shown line starts, spaces kept.
        const QString original = QString::fromStdString(g.source);
        qsizetype from = 0;
        // Walks the source until as many visible characters have passed as the earlier lines show.
        // For "ab cd ef" shown as "ab" and "cd", two are passed, `from` stops at 2, and the
        // trimmed rest "cd ef" is what gets elided.
        for (qsizetype seen = 0; from < original.size() && seen < before.size(); ++from) seen += !original[from].isSpace();
        const QFontMetricsF metrics(font);
        QString last = metrics.elidedText(original.mid(from).trimmed(), Qt::ElideRight, g.text.width);
        // elidedText returns a text that fits without an ellipsis, but this line must read as cut,
        // so one is added. If that makes it too wide, the loop removes the character before the
        // ellipsis, "report…" becoming "repor…", until it fits or the ellipsis stands alone.
        if (!last.endsWith(QChar(0x2026))) last += QChar(0x2026);
        while (last.size() > 1 && metrics.horizontalAdvance(last) > g.text.width) last.remove(last.size() - 2, 1);
        lines.back() = last;
        return lines;
    }

    void paintText(QPainter& painter, const CellGeometry& g) const {
        painter.save();
        painter.setFont(font);
        painter.setPen(WorkspaceRowAffordances::listInk());
        const QRectF box = qRect(g.text);
        // Intersecting keeps the cell's own clip in force; the restore at the end removes this
        // narrower clip again, so the badge painted afterwards is not limited to the text box.
        painter.setClipRect(box, Qt::IntersectClip);
        double y = g.text.y;
        for (const QString& line : shownLines(g)) {
            painter.drawText(QRectF(g.text.x, y, g.text.width, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += lineHeight;
        }
        painter.restore();
    }

    // Works from the cell's current rectangle in the view, so the answer matches what is painted
    // there. Empty for a missing row, a view being destroyed or a column without text.
    QStringList shownLines(const QModelIndex& index) const {
        const WorkspaceFileRow* row = model->row(index.row());
        auto* view = itemView();
        if (!row || !view) return {};
        const CellGeometry g = geometry(index, view->visualRect(index), *row);
        return g.hasText ? shownLines(g) : QStringList();
    }

    // Paints from back to front: pressed fill, separator, then the column's content. For names
    // that means hover chrome, selection fill, text and badge, so changing the order would cover
    // one with another.
    void paintCell(QPainter& painter, const QModelIndex& index, const QRect& sectionRect, const WorkspaceFileRow& row) const {
        const CellGeometry g = geometry(index, sectionRect, row);
        const std::string& id = row.id();
        const Kind listKind = kind();
        const bool enabled = rowActionsEnabled(row);

        // The fill spans the whole section, side margins included, so the highlight runs unbroken
        // across the row. A row being edited is left without it.
        if (isPressed(index.row(), id) && !(editingRowID && *editingRowID == id)) {
            painter.fillRect(sectionRect, pressedFill);
        }
        // The separator under the row runs between the side margins.
        painter.fillRect(QRectF(g.cell.x, g.section.y + g.section.height - 1, g.cell.width, 1), separatorColour);

        switch (g.column) {
        case Column::sort:
            WorkspaceRowAffordances::paintGripDots(painter, qRect(g.cell), enabled);
            return;
        case Column::status:
            WorkspaceRowAffordances::paintStatusLabel(painter, qRect(g.cell),
                                                      WorkspaceRowStatusLabel::presentation(row.status, listKind), font);
            return;
        case Column::operate: {
            // The part passed in must be the one partAt reports for the same button, or the hover
            // look would not follow the pointer.
            const auto paintButton = [&](WorkspaceRowButtonKind button, Part part, bool disabled) {
                const auto look = WorkspaceRowAffordances::rowButtonLook(button, disabled);
                WorkspaceRowAffordances::paintRowIconButton(painter, qRect(WorkspaceRowButtons::rect(button, g.cell)), look,
                                                            isHovered(id, index.column(), part));
            };
            if (revealShown(row)) paintButton(WorkspaceRowButtonKind::reveal, Part::revealButton, !enabled);
            paintButton(WorkspaceRowButtonKind::remove, Part::removeButton, !enabled);
            return;
        }
        default: break;
        }
        if (!g.hasText) return;
        if (g.oneLine) {
            WorkspaceRowAffordances::paintFastListLabel(painter, qRect(g.text), QString::fromStdString(g.source), 1, font);
            return;
        }
        const bool isNameField =
            g.column == Column::originalName || g.column == Column::fileName || g.column == Column::newName;
        if (g.column == Column::newName && editingRowID && *editingRowID == id) return; // the editor covers it
        if (isNameField) {
            // The badge sits within the field but is a part of its own; without the second test
            // the chrome would vanish as the pointer crosses it.
            const bool hover = isHovered(id, index.column(), Part::nameField) || isHovered(id, index.column(), Part::badge);
            WorkspaceRowAffordances::paintFilenameHoverChrome(painter, qRect(g.field), hover);
        }
        if (nameSelection && nameSelection->isSelected(id, index.column())) {
            painter.fillRect(qRect(g.text), selectionFill);
        }
        paintText(painter, g);
        if (g.badge) paintDesignSymbol(painter, qRect(*g.badge), badgeSymbol, WorkspaceRowAffordances::accent());
    }

    // Asks partAt for the part under the point, so a tooltip belongs to what is drawn there.
    // Names, paths and times show their full source whether or not the cell cuts it. An empty
    // answer makes helpEvent hide the tooltip.
    QString toolTip(const QModelIndex& index, const QPoint& point) const {
        const WorkspaceFileRow* row = model->row(index.row());
        auto* view = itemView();
        if (!row || !view) return {};
        const CellGeometry g = geometry(index, view->visualRect(index), *row);
        const bool enabled = rowActionsEnabled(*row);
        switch (partAt(g, *row, point.x(), point.y())) {
        // A grip that cannot drag at the moment offers no hint to drag.
        case Part::grip: return enabled ? QString::fromUtf8(WorkspaceFileRowTexts::gripToolTip.data()) : QString();
        case Part::badge: return QString::fromUtf8(WorkspaceFileRowTexts::manualBadgeToolTip.data());
        case Part::nameField:
        case Part::text: return QString::fromStdString(g.source);
        case Part::status:
            return QString::fromStdString(WorkspaceRowStatusLabel::presentation(row->status, kind()).detail);
        case Part::revealButton:
            return QString::fromUtf8(kind() == Kind::create ? WorkspaceFileRowTexts::creationRevealToolTip.data()
                                                            : WorkspaceFileRowTexts::revealToolTip.data());
        case Part::removeButton: return QString::fromUtf8(WorkspaceFileRowTexts::removeToolTip.data());
        case Part::none: return {};
        }
        return {};
    }
};

WorkspaceFileRowDelegate::WorkspaceFileRowDelegate(WorkspaceFileTableModel& model, QAbstractItemView& view)
    : QStyledItemDelegate(&view), m_impl(std::make_unique<Impl>()) {
    m_impl->model = &model;
    m_impl->viewObject = &view;
    m_impl->viewport = view.viewport();
    m_impl->nameSelection = new WorkspaceTableNameSelection(view);
    WorkspaceRowAffordances::loadStatusLabelFontsAhead(m_impl->font);
    // Without tracking, Qt sends move events just while a button is held, and those are the ones
    // eventFilter passes over, so hover would never show.
    view.setMouseTracking(true);
    view.viewport()->installEventFilter(this);
    // Scrolling puts other cells under a resting pointer without a mouse move, so the stored hover
    // and press would belong to the wrong place.
    const auto clear = [this] { clearTransientInteractionChrome(); };
    connect(view.verticalScrollBar(), &QScrollBar::valueChanged, this, clear);
    connect(view.horizontalScrollBar(), &QScrollBar::valueChanged, this, clear);
    // Reset directly, without setHovered: the stored rows may be gone, and the view redraws itself
    // after a model reset anyway.
    connect(&model, &QAbstractItemModel::modelReset, this, [this] {
        m_impl->hovered.reset();
        m_impl->pressedButton.reset();
    });

    // On the task list's own table: its brief pressed highlight is painted here, its scroll and
    // drag events drop the transient chrome, and its outside-press monitor commits the open edit.
    if (auto* list = qobject_cast<WorkspaceTaskListView*>(&view)) {
        // Both held as plain objects and cast when called: neither answers while being destroyed.
        const QPointer<QObject> listObject(list);
        setPressedRowQuery([listObject](int row) {
            auto* live = qobject_cast<WorkspaceTaskListView*>(listObject.data());
            return live && live->isRowTransientlyPressed(row);
        });
        connect(list, &WorkspaceTaskListView::transientInteractionChromeCleared, this,
                &WorkspaceFileRowDelegate::clearTransientInteractionChrome);
        // The list keeps these callbacks and may call them after the delegate is gone. The guarded
        // pointer then gives null, which answers "no editor" and "nothing to commit, go on".
        const QPointer<QObject> self(this);
        const auto live = [self] { return qobject_cast<WorkspaceFileRowDelegate*>(self.data()); };
        list->setOpenNameEdit({[live]() -> QWidget* { return live() ? live()->openEditor() : nullptr; },
                               [live] { return live() ? live()->commitOpenEdit() : true; }});
    }
}

// Defined here because the unique_ptr has to destroy Impl, which is a complete type in this file
// but not in the header.
WorkspaceFileRowDelegate::~WorkspaceFileRowDelegate() = default;

// Does not call the base class, so the style's own selection and focus look is not drawn. Painting
// is clipped to the cell and the painter's state is put back for the next one.
void WorkspaceFileRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    const WorkspaceFileRow* row = m_impl->model->row(index.row());
    if (!row || !painter) return;
    painter->save();
    painter->setClipRect(option.rect, Qt::IntersectClip);
    m_impl->paintCell(*painter, index, option.rect, *row);
    painter->restore();
}

QSize WorkspaceFileRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return {option.rect.width(), m_impl->model->rowHeight(index.row())};
}

// Returns null, so that no editor opens, for a missing row, a column other than the new name, a
// row that may not be edited now, or while another edit is open. Otherwise it wires the editor to
// the row's actions and records the edit.
QWidget* WorkspaceFileRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                                const QModelIndex& index) const {
    const WorkspaceFileRow* row = m_impl->model->row(index.row());
    if (!row || m_impl->model->column(index.column()) != Column::newName || !m_impl->mayEdit(*row)) return nullptr;
    if (m_impl->editor()) return nullptr; // one edit at a time

    // Copied because the closures below outlive this call, while the row pointer belongs to the
    // model.
    const std::string id = row->id();
    auto* editor = new WorkspaceInlineNameEditor(parent);
    const WorkspaceFileRowActions actions = m_impl->model->actions(id);
    editor->setAnswers({actions.commitBaseName, actions.restoreOriginalName});

    // The signals and closeEditor need a non-const delegate, but Qt declares this override const.
    auto* self = const_cast<WorkspaceFileRowDelegate*>(this);
    QPointer<WorkspaceInlineNameEditor> guarded(editor);
    // The edit is over: the editor goes, whether the view opened it or a click on the name did.
    const auto end = [self, guarded, id] {
        auto& impl = *self->m_impl;
        // Ends an edit once: after the first run editorObject is empty, so a second signal from
        // the same editor stops here.
        if (!guarded || impl.editorObject.data() != guarded.data()) return;
        // The index is copied and all three fields are cleared before the signal and the close.
        // Code that reacts to either already finds no open edit, and the destroyed handler below
        // does not announce the end a second time.
        const QPersistentModelIndex index = impl.editingIndex;
        impl.editorObject.clear();
        impl.editingIndex = QPersistentModelIndex();
        impl.editingRowID.reset();
        Q_EMIT self->editingEnded(QString::fromStdString(id));
        auto* view = impl.itemView();
        // An editor opened by a click is a persistent one and has to be closed as such; one the
        // view opened by itself is closed through the delegate's signal.
        if (view && index.isValid() && view->isPersistentEditorOpen(index)) {
            view->closePersistentEditor(index);
        } else {
            Q_EMIT self->closeEditor(guarded, QAbstractItemDelegate::NoHint);
        }
    };
    connect(editor, &WorkspaceInlineNameEditor::committed, self, [end] { end(); });
    // The pending text is discarded before the edit ends, so whoever listens to editingEnded no
    // longer finds it.
    connect(editor, &WorkspaceInlineNameEditor::cancelled, self, [end, discard = actions.discardPendingBaseName] {
        if (discard) discard();
        end();
    });
    connect(editor, &WorkspaceInlineNameEditor::liveTextChanged, self,
            [note = actions.notePendingBaseName](const QString& text) {
                if (note) note(text.toStdString());
            });
    connect(editor, &WorkspaceInlineNameEditor::keystrokeRefused, self, [invalid = actions.invalidKeystroke] {
        if (invalid) invalid();
    });
    // The view dropped the editor (the row went away, the list was reset): the edit is abandoned
    // without a callback, so the pending text of the row stays with the view model.
    connect(editor, &QObject::destroyed, self, [self, id](QObject* gone) {
        auto& impl = *self->m_impl;
        // After a normal end the row id is already cleared and this does nothing. The pointer test
        // covers a new editor opened on the same row before the old one was deleted: editorObject
        // then points to the new one, whose state must stay.
        if (impl.editingRowID == id && (impl.editorObject.isNull() || impl.editorObject.data() == gone)) {
            impl.editorObject.clear();
            impl.editingIndex = QPersistentModelIndex();
            self->m_impl->editingRowID.reset();
            Q_EMIT self->editingEnded(QString::fromStdString(id));
        }
    });

    // The state is complete before editingBegan goes out, so a listener that asks for the open
    // editor or the edited row gets the new one. Press, selection and hover are dropped first
    // because the editor now covers the cell.
    m_impl->editorObject = editor;
    m_impl->editingIndex = index;
    m_impl->editingRowID = id;
    m_impl->pressedRowID.reset();
    m_impl->nameSelection->clear();
    m_impl->setHovered(std::nullopt);
    Q_EMIT self->editingBegan(QString::fromStdString(id));
    return editor;
}

void WorkspaceFileRowDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    // Filled once, when the editor opens: a refresh of the row while the user types (its preview
    // recomputed, its status changed) must not overwrite the text.
    static constexpr const char* filledProperty = "workspaceEditorFilled";
    auto* nameEditor = qobject_cast<WorkspaceInlineNameEditor*>(editor);
    const WorkspaceFileRow* row = m_impl->model->row(index.row());
    if (!nameEditor || !row || nameEditor->property(filledProperty).toBool()) return;
    // The mark sits on the editor object, so each new editor starts unmarked and is filled afresh.
    nameEditor->setProperty(filledProperty, true);
    auto parts = WorkspacePreviewPart::manualPreviewNameComponents(row->previewName, row->isDirectory());
    nameEditor->begin({std::move(parts.base), std::move(parts.extensionSuffix), row->originalName, row->isDirectory()});
}

void WorkspaceFileRowDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const {
    // The editor reaches the view model through its answers when it commits; nothing is left here.
}

void WorkspaceFileRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                    const QModelIndex& index) const {
    const WorkspaceFileRow* row = m_impl->model->row(index.row());
    if (!editor || !row) return;
    // The editor takes the column's full width and the row's full height, not the name field's, so
    // its size does not depend on how the name wraps. The side margins stay free.
    const CellGeometry g = m_impl->geometry(index, option.rect, *row);
    editor->setGeometry(QRect(static_cast<int>(g.cell.x), option.rect.y(), static_cast<int>(g.cell.width),
                              option.rect.height()));
}

// True means the event was used up here; false leaves it to the view. Presses on buttons and on
// editable new names are used up, while a press that selects text still goes on.
bool WorkspaceFileRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) {
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick) {
        return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    const WorkspaceFileRow* row = m_impl->model->row(index.row());
    if (!row) return false;
    const CellGeometry g = m_impl->geometry(index, option.rect, *row);
    const QPointF point = mouse->position();
    const Part part = m_impl->partAt(g, *row, point.x(), point.y());
    const bool isButton = part == Part::revealButton || part == Part::removeButton;
    const PartKey key{row->id(), index.column(), part};

    if (type == QEvent::MouseButtonRelease) {
        if (mouse->button() != Qt::LeftButton || !m_impl->pressedButton) return false;
        const PartKey pressed = *m_impl->pressedButton;
        m_impl->pressedButton.reset();
        // The release has to land on the same button of the same row, and the row must still allow
        // actions. Pressing remove and letting go over reveal gives different keys: the event is
        // used up and nothing runs.
        if (!(pressed == key) || !m_impl->rowActionsEnabled(*row)) return true;
        // The actions are fetched as a copy before one is called, since removing may take the row
        // out of the model; `row` is not used after that.
        const WorkspaceFileRowActions actions = m_impl->model->actions(row->id());
        if (part == Part::removeButton && actions.remove) actions.remove();
        if (part == Part::revealButton && actions.reveal) actions.reveal();
        return true;
    }
    if (mouse->button() != Qt::LeftButton) return false;
    if (isButton) {
        // A press on a button is the button's; the row neither selects nor drags.
        m_impl->nameSelection->clear();
        // A double click arrives as press, release, double click, release. The double click
        // records no button, so its release finds none and the action runs once.
        if (type == QEvent::MouseButtonPress && m_impl->rowActionsEnabled(*row)) m_impl->pressedButton = key;
        return true;
    }
    if (type == QEvent::MouseButtonDblClick) return false;

    // When the row may not be edited now, this falls through and the new name can still be
    // selected like any other text, unless the row executes.
    if (g.column == Column::newName && (part == Part::nameField || part == Part::badge) && m_impl->mayEdit(*row)) {
        // A single click anywhere on an editable new name opens the editor. It is opened here rather
        // than through the view's edit triggers, which the model's flags do not offer (rows are not
        // editable items), and it takes the focus at once so the whole base name is selected.
        auto* view = m_impl->itemView();
        // With an edit already open the click is used up without opening a second editor.
        if (!view || m_impl->editor()) return true;
        view->openPersistentEditor(index);
        // openPersistentEditor runs createEditor before it returns, so the new editor can be asked
        // for straight away. It is null if createEditor declined.
        if (auto* editor = m_impl->editor()) editor->setFocus(Qt::MouseFocusReason);
        return true;
    }
    if ((part == Part::nameField || part == Part::text) && m_impl->isSelectable(g, *row)) {
        m_impl->nameSelection->nameClicked(row->id(), index.column(), g.source);
        return false;
    }
    // A press on anything that cannot be selected ends the current text selection.
    m_impl->nameSelection->clear();
    return false;
}

bool WorkspaceFileRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem&,
                                         const QModelIndex& index) {
    if (!event || !view || event->type() != QEvent::ToolTip) return false;
    const QString text = toolTip(index, event->pos());
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // With the cell's rectangle given, Qt hides the tooltip as soon as the pointer leaves that
    // cell.
    QToolTip::showText(event->globalPos(), text, view->viewport(), view->visualRect(index));
    return true;
}

QString WorkspaceFileRowDelegate::toolTip(const QModelIndex& index, const QPoint& viewportPoint) const {
    return m_impl->toolTip(index, viewportPoint);
}

QStringList WorkspaceFileRowDelegate::shownLines(const QModelIndex& index) const { return m_impl->shownLines(index); }

void WorkspaceFileRowDelegate::setPressedRowID(const std::optional<std::string>& rowID) {
    if (m_impl->pressedRowID == rowID) return;
    m_impl->pressedRowID = rowID;
    // The highlight runs through every column of the old and the new row, so the whole viewport is
    // repainted rather than one cell.
    if (auto* view = m_impl->itemView()) view->viewport()->update();
}

std::optional<std::string> WorkspaceFileRowDelegate::pressedRowID() const { return m_impl->pressedRowID; }

// Asks for no repaint itself; the query is read the next time cells are painted, once for each
// cell, so it should be quick.
void WorkspaceFileRowDelegate::setPressedRowQuery(std::function<bool(int)> query) {
    m_impl->pressedRowQuery = std::move(query);
}

// Leaves an open editor and its row id untouched, so scrolling does not end an edit.
void WorkspaceFileRowDelegate::clearTransientInteractionChrome() {
    setPressedRowID(std::nullopt);
    m_impl->pressedButton.reset();
    m_impl->setHovered(std::nullopt);
    m_impl->nameSelection->clear();
}

std::optional<std::string> WorkspaceFileRowDelegate::editingRowID() const { return m_impl->editingRowID; }

QWidget* WorkspaceFileRowDelegate::openEditor() const { return m_impl->editor(); }

// True when no editor is open. False means the editor refused the text and stays open, so the
// caller should not carry on as if the edit were over.
bool WorkspaceFileRowDelegate::commitOpenEdit() {
    auto* editor = m_impl->editor();
    return editor ? editor->commit() : true;
}

void WorkspaceFileRowDelegate::cancelOpenEdit() {
    if (auto* editor = m_impl->editor()) editor->cancel();
}

bool WorkspaceFileRowDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_impl->viewport.data()) {
        switch (event->type()) {
        case QEvent::MouseMove: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // While a button is held, in a drag for instance, the hover stays as it was.
            if (mouse->buttons() != Qt::NoButton) break;
            const auto hit = m_impl->hit(mouse->position().toPoint());
            m_impl->setHovered(hit ? std::optional<PartKey>(hit->second) : std::nullopt);
            break;
        }
        case QEvent::Leave: m_impl->setHovered(std::nullopt); break;
        default: break;
        }
        // The filter just watches the viewport; returning true would keep the events from the
        // view.
        return false;
    }
    // The inline editor handles its own keys and focus changes (a refused commit keeps it open), so
    // the stock commit-and-close on focus loss and on Return, Tab or Escape does not apply to it.
    if (qobject_cast<WorkspaceInlineNameEditor*>(watched)) return false;
    return QStyledItemDelegate::eventFilter(watched, event);
}

} // namespace LQBatchRename
