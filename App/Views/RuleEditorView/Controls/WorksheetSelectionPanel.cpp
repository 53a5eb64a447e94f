/*
 * Draws and runs a modal question over a host widget: a dimmed overlay, a centred card with a
 * scrolling list of names, and two footer buttons. present() builds the overlay and sizes it to
 * the host; rows are then created as scrolling and resizing bring them into view. A click on a row
 * goes through pick() to the selection state, which remembers it, and the rows are marked again
 * from that state. Buttons and keys both end in answer(), which works once: m_answered shuts out
 * later picks, answers and focus changes before the overlay hides, schedules its deletion and runs
 * one callback.
 */
#include "App/Views/RuleEditorView/Controls/WorksheetSelectionPanel.h"

#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/WorkbenchCursorHover.h"
#include "DesignSystem/Views/WorkbenchKeyboardFocus.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace LQBatchRename {

namespace {

namespace Layout = WorksheetSelectionLayout;

// Some colours are shared: kMutedTextHex colours the cancel caption and the unselected names,
// kOutlineHex the cancel border and the empty radio ring, kRadioAccentHex the selected mark and
// its name. Changing one changes both places.
constexpr std::string_view kTitleHex = "#606266";
constexpr std::string_view kPromptHex = "#909399";
constexpr std::string_view kListFillHex = "#F6F6F7";
constexpr std::string_view kConfirmFillHex = "#637DFF";
constexpr std::string_view kMutedTextHex = "#909399";
constexpr std::string_view kOutlineHex = "#DCDFE6";
constexpr std::string_view kRadioAccentHex = "#79BBFF";

const char* const kTitle = "提示";
// The space above the first row and below the last, and beside the rows.
constexpr int kRowsInset = 10;
constexpr int kRowsSide = 20;
const char* const kPrompt = "发现导入的表格存在多个工作表，请选择其中一个进行导入";

void setTextColor(QLabel& label, std::string_view hex) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, designQColor(hex));
    label.setPalette(palette);
}

// Wraps a widget in a layout of its own because a box layout has one spacing for all its items,
// while each part of the dialog needs different margins. The returned layout has no parent until
// addLayout() takes it over.
QBoxLayout* padded(QWidget* widget, const QMargins& margins) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(margins);
    row->setSpacing(0);
    row->addWidget(widget);
    return row;
}

// The white card; the overlay paints its shadow.
class WorksheetDialogCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), Layout::dialogCornerRadius, Layout::dialogCornerRadius);
        painter.fillPath(shape, designQColor("#FFFFFF"));
    }
};

// The list's rounded #F6F6F7 box; the scroll area inside it draws nothing of its own.
class WorksheetListBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), Layout::listCornerRadius, Layout::listCornerRadius);
        painter.fillPath(shape, designQColor(kListFillHex));
    }
};

} // namespace

// MARK: - Footer button

ModalSessionButton::ModalSessionButton(WorksheetPanelButton kind, QWidget* parent)
    : QAbstractButton(parent), m_kind(kind) {
    const bool confirm = kind == WorksheetPanelButton::confirm;
    setText(QString::fromUtf8(confirm ? "确定" : "取消"));
    setAccessibleName(text());
    setObjectName(confirm ? QStringLiteral("worksheet-selection-confirm") : QStringLiteral("worksheet-selection-cancel"));
    setFont(designFont(14));
    // Only Tab gives a button the focus; a mouse click activates it without moving the focus
    // there.
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(Layout::buttonWidth, Layout::buttonHeight);
    WorkbenchCursorHover::install(this, QCursor(Qt::PointingHandCursor));
}

QSize ModalSessionButton::sizeHint() const { return {Layout::buttonWidth, Layout::buttonHeight}; }

void ModalSessionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool confirm = m_kind == WorksheetPanelButton::confirm;
    QPainterPath shape;
    // The half-pixel inset centres the 1-px outline on the pixel row just inside the widget, so it
    // is neither blurred over two rows nor clipped at the edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.fillPath(shape, confirm ? designQColor(kConfirmFillHex) : designQColor("#FFFFFF"));
    if (!confirm) {
        painter.setPen(QPen(designQColor(kOutlineHex), 1));
        painter.drawPath(shape);
    }
    painter.setPen(confirm ? designQColor("#FFFFFF") : designQColor(kMutedTextHex));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

// MARK: - Row

ModalSessionRow::ModalSessionRow(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setAccessibleName(title);
    setFont(designFont(14));
    // Rows are chosen by clicking only: the arrow keys never move the choice.
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(Layout::rowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Must stay on: setChecked() has no effect on a button that is not checkable, and the checked
    // state is what assistive tools read.
    setCheckable(true);
    WorkbenchCursorHover::install(this, QCursor(Qt::PointingHandCursor));
}

// The early return lets pick() call this on every built row while only the rows whose state
// changes repaint.
void ModalSessionRow::setSelected(bool selected) {
    if (selected == m_selected) return;
    m_selected = selected;
    setChecked(selected);
    update();
}

QSize ModalSessionRow::sizeHint() const {
    // Measures the uncut name once and keeps the result; -1 stands for not measured yet.
    if (m_fullWidth < 0) m_fullWidth = fontMetrics().horizontalAdvance(QStringLiteral("  ") + text());
    return {Layout::radioSide + m_fullWidth, Layout::rowHeight};
}

// Both cached widths depend on the font. Since shownTitle() never computes a width below 0, -1
// there forces a new cut.
void ModalSessionRow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        m_fullWidth = -1;
        m_shownWidth = -1;
    }
    QAbstractButton::changeEvent(event);
}

// Returns the cached text unless the width left beside the radio mark has changed. Long names are
// first shortened by a character estimate and only then measured, so the cost follows the row's
// width and not the name's length.
const QString& ModalSessionRow::shownTitle() {
    const int available = std::max(0, width() - Layout::radioSide);
    if (available != m_shownWidth) {
        m_shownWidth = available;
        const QString full = QStringLiteral("  ") + text();
        // No character is narrower than a quarter of the font's size: what lies past that many
        // characters cannot show, and is not measured.
        const qsizetype fits = available / std::max(1, font().pixelSize() / 4) + 2;
        // With a 14-px font the divisor is 14 / 4 = 3, so 300 px of room gives 300 / 3 + 2 = 102
        // characters; a name up to that length is measured whole.
        if (full.size() <= fits) {
            m_shown = fontMetrics().elidedText(full, Qt::ElideRight, available);
        } else {
            qsizetype cut = fits;
            // A cut right after a high surrogate would split a character into an invalid half, so
            // the cut moves back by one unit.
            if (full.at(cut - 1).isHighSurrogate()) --cut;
            const QString start = full.left(cut);
            m_shown = fontMetrics().elidedText(start, Qt::ElideRight, available);
            // The start fitted after all: it is still not the whole name.
            if (m_shown == start) m_shown = fontMetrics().elidedText(start + QChar(0x2026), Qt::ElideRight, available);
            // Whatever eliding returned, a shortened name has to end in an ellipsis, or it would
            // pass for the whole name.
            if (!m_shown.endsWith(QChar(0x2026))) m_shown.append(QChar(0x2026));
        }
    }
    return m_shown;
}

// Draws in logical coordinates on an image of device pixels: at a ratio of 1.5 the 14-unit mark
// gets 21 × 21 pixels, and fractions round up so that nothing is cut off. The accent matters only
// for a selected mark.
QImage ModalSessionRow::radioImage(bool selected, const QColor& accent, qreal devicePixelRatio) {
    const int side = static_cast<int>(std::ceil(Layout::radioSide * devicePixelRatio));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    // A new QImage holds undefined pixels, so it is cleared before the antialiased circles blend
    // into it.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The ring runs from 0.5 to 13.5, so a 1-px outline covers exactly 0 to 14. The white dot
    // below spans 5 to 9 and shares its centre at 7.
    const QRectF ring(0.5, 0.5, 13, 13);
    if (selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawEllipse(ring);
        painter.setBrush(designQColor("#FFFFFF"));
        painter.drawEllipse(QRectF(5, 5, 4, 4));
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(designQColor("#FFFFFF"));
        painter.drawEllipse(ring);
        painter.setPen(QPen(designQColor(kOutlineHex), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(ring);
    }
    return image;
}

void ModalSessionRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int radioTop = (height() - Layout::radioSide) / 2;
    painter.drawImage(QPointF(0, radioTop),
                      radioImage(m_selected, designQColor(kRadioAccentHex), devicePixelRatioF()));
    painter.setFont(font());
    painter.setPen(designQColor(m_selected ? kRadioAccentHex : kMutedTextHex));
    // The text starts right at the mark's edge; the two spaces leading shownTitle() make the gap.
    const QRect textRect = rect().adjusted(Layout::radioSide, 0, 0, 0);
    painter.drawText(textRect, Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, shownTitle());
}

// MARK: - Overlay

WorksheetSelectionPanelView* WorksheetSelectionPanelView::present(QWidget* host, std::vector<std::string> sheetNames,
                                                                  Infrastructure::KeyValueStoring& store,
                                                                  std::function<void()> onCancel,
                                                                  std::function<void(int)> onConfirm) {
    // The overlay is a child of the host and deletes itself after an answer, so the returned
    // pointer must not be kept past that. It is sized before it shows, raised above its siblings,
    // and takes the focus itself, which makes Return confirm at once.
    auto* panel =
        new WorksheetSelectionPanelView(host, std::move(sheetNames), store, std::move(onCancel), std::move(onConfirm));
    panel->layoutOverHost();
    panel->show();
    panel->raise();
    panel->setFocus(Qt::OtherFocusReason);
    return panel;
}

// m_state reads the number of names in the initialiser list, so the names may be moved into the
// member only later, in the body.
WorksheetSelectionPanelView::WorksheetSelectionPanelView(QWidget* host, std::vector<std::string> sheetNames,
                                                         Infrastructure::KeyValueStoring& store,
                                                         std::function<void()> onCancel,
                                                         std::function<void(int)> onConfirm)
    : QWidget(host), m_state(store, static_cast<int>(sheetNames.size())), m_onCancel(std::move(onCancel)),
      m_onConfirm(std::move(onConfirm)), m_host(host) {
    setObjectName(QStringLiteral("worksheet-selection-panel"));
    setAccessibleName(QString::fromUtf8(kTitle));
    setFocusPolicy(Qt::StrongFocus);
    // Clicks on the dimmed area stop here instead of passing on to the host, the overlay's parent.
    setAttribute(Qt::WA_NoMousePropagation);
    // The window's keys wait while the question shows; the overlay is no control to ring.
    setProperty(kWorkbenchModalOverlayProperty, true);
    setProperty(kWorkbenchDrawsOwnFocusProperty, true);

    m_dialog = new WorksheetDialogCard(this);
    m_dialog->setObjectName(QStringLiteral("worksheet-selection-dialog"));

    auto* title = new QLabel(QString::fromUtf8(kTitle), m_dialog);
    title->setFont(designFont(18));
    title->setFixedHeight(24);
    title->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    setTextColor(*title, kTitleHex);

    m_prompt = new QLabel(QString::fromUtf8(kPrompt), m_dialog);
    m_prompt->setFont(designFont(14));
    m_prompt->setWordWrap(true);
    m_prompt->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    setTextColor(*m_prompt, kPromptHex);

    auto* listBox = new WorksheetListBox(m_dialog);
    listBox->setFixedHeight(Layout::listHeight);
    m_list = new QScrollArea(listBox);
    m_list->setObjectName(QStringLiteral("worksheet-selection-list"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The canvas takes the viewport's width, while its fixed height makes the list scroll.
    m_list->setWidgetResizable(true);
    m_list->setFocusPolicy(Qt::NoFocus);
    // QScrollArea::setWidget() turns on background filling for the canvas; the second selector
    // makes it transparent so the rounded box behind stays visible.
    m_list->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* boxLayout = new QVBoxLayout(listBox);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->addWidget(m_list);

    // The rows stand one under the other on a canvas as tall as all of them; each is made when the
    // view first reaches it.
    m_sheetNames = std::move(sheetNames);
    m_rows.assign(m_sheetNames.size(), nullptr);
    m_rowsCanvas = new QWidget;
    // Three names need 2 × 10 + 3 × 30 = 110 px, more than the 90 px of the list, so it already
    // scrolls.
    m_rowsCanvas->setFixedHeight(kRowsInset * 2 + Layout::rowHeight * static_cast<int>(m_sheetNames.size()));
    // Installed before setWidget(), so that the resizing it causes already reaches placeRows().
    m_rowsCanvas->installEventFilter(this);
    m_list->setWidget(m_rowsCanvas);
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { buildRowsInView(); });
    // A resize of the viewport builds the first rows, before any scrolling has happened.
    m_list->viewport()->installEventFilter(this);

    m_cancel = new ModalSessionButton(WorksheetPanelButton::cancel, m_dialog);
    m_confirm = new ModalSessionButton(WorksheetPanelButton::confirm, m_dialog);
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { answer(false); });
    connect(m_confirm, &QAbstractButton::clicked, this, [this] { answer(true); });
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(19, 0, 19, 19);
    footer->setSpacing(12);
    footer->addStretch(1);
    footer->addWidget(m_cancel);
    footer->addWidget(m_confirm);

    auto* column = new QVBoxLayout(m_dialog);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(padded(title, {20, 20, 20, 0}));
    column->addLayout(padded(m_prompt, {20, 12, 20, 0}));
    column->addLayout(padded(listBox, {20, 30, 20, 0}));
    column->addStretch(1);
    column->addLayout(footer);

    if (host) host->installEventFilter(this);
    m_focusWatch =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { keepFocusInside(now); });
}

// Focus moves while the children go away; the watch must not reach a half-destroyed overlay.
WorksheetSelectionPanelView::~WorksheetSelectionPanelView() { disconnect(m_focusWatch); }

// Returns null for an index outside the list. The reference into m_rows stores the new row in its
// slot, so each index gets one widget.
ModalSessionRow* WorksheetSelectionPanelView::row(int index) {
    if (index < 0 || index >= static_cast<int>(m_rows.size())) return nullptr;
    ModalSessionRow*& row = m_rows[static_cast<std::size_t>(index)];
    if (row == nullptr) {
        row = new ModalSessionRow(QString::fromStdString(m_sheetNames[static_cast<std::size_t>(index)]), m_rowsCanvas);
        row->setObjectName(QStringLiteral("worksheet-selection-row-%1").arg(index));
        // pick() marks only rows that exist, so a row made later has to read the current choice
        // here.
        row->setSelected(index == m_state.selectedIndex());
        row->setGeometry(kRowsSide, kRowsInset + index * Layout::rowHeight,
                         std::max(0, m_rowsCanvas->width() - 2 * kRowsSide), Layout::rowHeight);
        connect(row, &QAbstractButton::clicked, this, [this, index] { pick(index); });
        // A child added to a parent that is already visible stays hidden until shown explicitly.
        row->show();
    }
    return row;
}

std::size_t WorksheetSelectionPanelView::builtRowCount() const {
    return static_cast<std::size_t>(std::count_if(m_rows.begin(), m_rows.end(), [](const auto* row) { return row != nullptr; }));
}

// Turns the scroll position into row indices, less the inset above the first row. At position 0
// with a 90-px view, top is -10 and bottom 80, giving rows 0 to 80 / 30 = 2. Rows already made are
// left as they are.
void WorksheetSelectionPanelView::buildRowsInView() {
    if (m_rows.empty()) return;
    const int top = m_list->verticalScrollBar()->value() - kRowsInset;
    const int bottom = top + m_list->viewport()->height();
    const int first = std::max(0, top / Layout::rowHeight);
    const int last = std::min(static_cast<int>(m_rows.size()) - 1, std::max(first, bottom / Layout::rowHeight));
    for (int index = first; index <= last; ++index) row(index);
}

// Only the width follows the canvas; a row's position depends on its index alone. Rows not yet
// made take the current width in row().
void WorksheetSelectionPanelView::placeRows() {
    const int width = std::max(0, m_rowsCanvas->width() - 2 * kRowsSide);
    for (std::size_t index = 0; index < m_rows.size(); ++index) {
        if (m_rows[index]) m_rows[index]->resize(width, Layout::rowHeight);
    }
}

void WorksheetSelectionPanelView::layoutOverHost() {
    if (!m_host) return;
    // The overlay is the host's child, so the host's own rectangle covers it exactly. For a host
    // 1000 px wide the dialog is 260 wide and starts at (1000 - 260) / 2 = 370.
    setGeometry(m_host->rect());
    const int width = worksheetSelectionDialogWidth(m_host->width());
    m_dialog->setFixedSize(width, Layout::dialogHeight);
    m_dialog->move((this->width() - width) / 2, (height() - Layout::dialogHeight) / 2);
    update();
}

bool WorksheetSelectionPanelView::event(QEvent* event) {
    // Keys typed while the question shows are the overlay's: the window's shortcuts do not fire.
    if (event->type() == QEvent::ShortcutOverride && !m_answered) {
        // Accepting the override makes Qt deliver the key as an ordinary key press instead of
        // matching it against shortcuts. Overrides that a focused footer button leaves unaccepted
        // pass up to here too.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

// Only reacts to resizes and lets the events continue to their widgets.
bool WorksheetSelectionPanelView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host && event->type() == QEvent::Resize) layoutOverHost();
    if (watched == m_rowsCanvas && event->type() == QEvent::Resize) placeRows();
    if (watched == m_list->viewport() && event->type() == QEvent::Resize) buildRowsInView();
    return QWidget::eventFilter(watched, event);
}

void WorksheetSelectionPanelView::pick(int index) {
    if (m_answered) return;
    // Marks are set from the state and not from the argument, because the state ignores an index
    // out of range.
    m_state.pick(index);
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i]) m_rows[i]->setSelected(static_cast<int>(i) == m_state.selectedIndex());
    }
}

// Closes the overlay and reports once. Cancelling writes nothing itself, but a row picked before
// stays remembered, as pick() has already stored it.
void WorksheetSelectionPanelView::answer(bool confirmed) {
    if (m_answered) return;
    // Set before hide(), which moves the focus: keepFocusInside() would otherwise try to pull it
    // back.
    m_answered = true;
    const int index = confirmed ? m_state.confirm() : m_state.selectedIndex();
    // The overlay goes away before its action runs; the action may drop whatever owns the host.
    auto onCancel = std::move(m_onCancel);
    // The callbacks move into locals so they outlive the overlay if the action destroys it; no
    // member is touched once one has started.
    auto onConfirm = std::move(m_onConfirm);
    m_onCancel = nullptr;
    m_onConfirm = nullptr;
    if (m_host) m_host->removeEventFilter(this);
    hide();
    // Deferred because this usually runs inside a button's clicked signal or a key handler, whose
    // objects must survive until it returns.
    deleteLater();
    if (confirmed) {
        if (onConfirm) onConfirm(index);
    } else if (onCancel) {
        onCancel();
    }
}

void WorksheetSelectionPanelView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: // keypad Enter arrives as Key_Enter with the keypad modifier
        event->accept();
        // Return presses the footer button that has the focus ("取消" cancels); elsewhere it confirms.
        answer(QApplication::focusWidget() != m_cancel);
        return;
    case Qt::Key_Escape:
        event->accept();
        answer(false);
        return;
    default:
        // The overlay is modal: no key reaches the view underneath.
        event->accept();
    }
}

// Child widgets hand Tab up to here. From either button both directions lead to the other; from
// the overlay itself Tab goes to confirm and Backtab to cancel. Returning true keeps the focus
// from moving on to the host's widgets.
bool WorksheetSelectionPanelView::focusNextPrevChild(bool next) {
    // Tab moves between "取消" and "确定" only.
    QWidget* current = focusWidget();
    QWidget* target = m_confirm;
    if (current == m_confirm) target = m_cancel;
    else if (current == m_cancel) target = m_confirm;
    else if (!next) target = m_cancel;
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// Takes the focus back when it lands elsewhere in the same window. A null widget means that the
// application has no focus, and other windows may keep theirs. The setFocus() call triggers the
// watch again, which then stops at now == this.
void WorksheetSelectionPanelView::keepFocusInside(QWidget* now) {
    if (m_answered || !isVisible() || now == nullptr || now == this || isAncestorOf(now)) return;
    if (now->window() != window()) return;
    setFocus(Qt::OtherFocusReason);
}

void WorksheetSelectionPanelView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(0, 0, 0, 128));
    // A soft shadow (black at 0.12, radius 12, 4 down) built from widening translucent outlines.
    const QRectF card = QRectF(m_dialog->geometry()).translated(0, 4);
    constexpr int kShadowRadius = 12;
    painter.setPen(Qt::NoPen);
    // The filled shapes overlap, so darkness builds up towards the card: 12 layers at its edge,
    // one at the outermost. With the 4-px shift the shadow reaches 8 px above the card and 16 px
    // below. The card is a child and paints over the middle.
    for (int step = kShadowRadius; step >= 1; --step) {
        QPainterPath ring;
        ring.addRoundedRect(card.adjusted(-step, -step, step, step), Layout::dialogCornerRadius + step,
                            Layout::dialogCornerRadius + step);
        // Each layer has alpha 255 × 0.12 / 12 = 2.55, rounded to 3.
        painter.fillPath(ring, QColor(0, 0, 0, static_cast<int>(std::lround(255 * 0.12 / kShadowRadius))));
    }
}

} // namespace LQBatchRename
