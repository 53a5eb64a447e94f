/*
 * Draws a wrapped name that can be selected only as a whole. A new text, line limit, width or font
 * goes through applySourceText(), which wraps the source into the displayed text; painting splits
 * that text into lines and measuredHeight() counts them. The selection is a single flag, set by a
 * click or Ctrl+A and cleared by a second click, a changed text or a loss of focus, and copying
 * takes the source, not the displayed text.
 */
#include "App/Views/Workspace/WorkspaceReadOnlySelectableName.h"

#include "App/Views/Workspace/WorkspaceQtMeasuringFont.h"

#include "App/Views/Workspace/WorkspaceCharacterWrap.h"
#include "App/Views/Workspace/WorkspaceClipboard.h"
#include "App/Views/Workspace/WorkspaceTextEditingKeyMonitor.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace LQBatchRename {

namespace {

// Stands between two wrapped lines, so the number of lines is the number of separators plus one.
constexpr QChar kLineSeparator(0x2028);


// Ctrl+A or Ctrl+C: the two shortcuts a read-only name answers.
std::optional<char> ownShortcut(const QKeyEvent& key) {
    const auto letter = WorkspaceTextEditingKeyMonitor::commandLetter(key);
    if (letter == 'a' || letter == 'c') return letter;
    return std::nullopt;
}

} // namespace

bool workspaceNameSelectionEndsOnFocusOut(const QFocusEvent& event) {
    return event.reason() != Qt::PopupFocusReason && event.reason() != Qt::ActiveWindowFocusReason;
}

QColor workspaceNameSelectionFill(const QWidget* widget) {
    QColor fill = designQColor(designRuntimeTheme(widget).colors.accent);
    // Replaces the accent's own alpha instead of multiplying it.
    fill.setAlphaF(0.3F);
    return fill;
}

WorkspaceReadOnlySelectableName::WorkspaceReadOnlySelectableName(QWidget* parent)
    : WorkspaceReadOnlySelectableName(QString(), designQColor("#5F5F64FF"), std::nullopt, parent) {}

WorkspaceReadOnlySelectableName::WorkspaceReadOnlySelectableName(const QString& text, const QColor& ink,
                                                                 std::optional<int> lineLimit, QWidget* parent)
    : QWidget(parent), m_ink(ink), m_lineLimit(lineLimit) {
    // Set before the text, so that the text is first wrapped with the right font.
    setFont(designFont(kFontPixelSize));
    // The focus is taken and given up by the clicks themselves.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::IBeamCursor);
    // With a fixed vertical policy, a layout takes the height from heightForWidth() as exact and
    // neither stretches nor squeezes it.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setText(text);
}

WorkspaceReadOnlySelectableName::~WorkspaceReadOnlySelectableName() = default;

void WorkspaceReadOnlySelectableName::setClipboard(WorkspaceClipboard* clipboard) { m_clipboard = clipboard; }

void WorkspaceReadOnlySelectableName::setText(const QString& text) {
    // The flag lets the very first call through even when the text is empty and so equal to the
    // initial value.
    if (text == m_sourceText && m_hasWrapped) return;
    if (text != m_sourceText) clearSelection();
    m_sourceText = text;
    setAccessibleName(text);
    applySourceText(std::nullopt);
    updateGeometry();
}

void WorkspaceReadOnlySelectableName::setInk(const QColor& ink) {
    if (ink == m_ink) return;
    m_ink = ink;
    update();
}

void WorkspaceReadOnlySelectableName::setLineLimit(std::optional<int> lineLimit) {
    if (lineLimit == m_lineLimit) return;
    m_lineLimit = lineLimit;
    applySourceText(std::nullopt);
    updateGeometry();
}

// Wraps the source for `width`, or for the widget's current width when none is given. The work is
// skipped if text, limit and stable width still match the last wrap: after 200, a stable width of
// 200.4 keeps it and 201 redoes it.
void WorkspaceReadOnlySelectableName::applySourceText(std::optional<double> width) {
    const double proposed = width.value_or(static_cast<double>(this->width()));
    const double stable = WorkspaceCharacterWrap::stableLayoutWidth(proposed, m_lastStableLayoutWidth);
    if (m_hasWrapped && m_sourceText == m_lastWrappedSource && std::abs(stable - m_lastStableLayoutWidth) <= 0.5 &&
        m_lineLimit == m_lastWrappedLimit) {
        return;
    }
    const std::string source = m_sourceText.toStdString();
    const std::string wrapped =
        WorkspaceCharacterWrap::shared().wrapped(source, stable, workspaceMeasuringFont(font()), m_lineLimit);
    // Recorded even if the displayed text turns out the same, so that the next call with these
    // values can skip the wrap.
    m_lastStableLayoutWidth = stable;
    m_lastWrappedSource = m_sourceText;
    m_lastWrappedLimit = m_lineLimit;
    m_hasWrapped = true;
    const QString displayed = QString::fromStdString(wrapped);
    if (displayed == m_displayedText) return;
    m_displayedText = displayed;
    update();
}

// Changes no member, so a layout may ask about widths it never applies. Three lines of 20 px give
// 60; a single line of 17 px is raised to the minimum of 18.
int WorkspaceReadOnlySelectableName::measuredHeight(int width) const {
    if (width <= 0) return kMinimumHeight;
    // The height of the text as wrapped at the stable width for `width`, without changing what
    // is shown (the wrap keeps its own cache).
    const double stable = WorkspaceCharacterWrap::stableLayoutWidth(width, m_lastStableLayoutWidth);
    const auto measuring = workspaceMeasuringFont(font());
    qsizetype lines = 1;
    // The displayed text can be counted only because the setters wrap again before they call
    // updateGeometry(); keep that order.
    if (m_hasWrapped && std::abs(stable - m_lastStableLayoutWidth) <= 0.5) {
        lines = m_displayedText.count(kLineSeparator) + 1;
    } else {
        const std::string wrapped =
            WorkspaceCharacterWrap::shared().wrapped(m_sourceText.toStdString(), stable, measuring, m_lineLimit);
        lines = QString::fromStdString(wrapped).count(kLineSeparator) + 1;
    }
    const double height = static_cast<double>(lines) * std::ceil(measuring.lineHeight);
    return std::max(static_cast<int>(height), static_cast<int>(kMinimumHeight));
}

int WorkspaceReadOnlySelectableName::heightForWidth(int width) const { return measuredHeight(width); }

// Proposes the current width, so the hint follows the layout; before the widget has a width, the
// height is the minimum.
QSize WorkspaceReadOnlySelectableName::sizeHint() const {
    const int width = this->width() > 0 ? this->width() : 0;
    return {width, measuredHeight(width)};
}

// A zero width lets a layout narrow the name freely; it then wraps into more lines.
QSize WorkspaceReadOnlySelectableName::minimumSizeHint() const { return {0, kMinimumHeight}; }

void WorkspaceReadOnlySelectableName::selectAll() {
    if (m_displayedText.isEmpty() || m_selected) return;
    m_selected = true;
    update();
}

bool WorkspaceReadOnlySelectableName::clearSelection() {
    if (!m_selected) return false;
    m_selected = false;
    update();
    return true;
}

// False means the clipboard was left alone, which keyPressEvent uses to pass Ctrl+C on.
bool WorkspaceReadOnlySelectableName::copy() {
    if (m_displayedText.isEmpty() || !m_selected) return false;
    (m_clipboard ? *m_clipboard : systemWorkspaceClipboard()).setText(m_sourceText);
    return true;
}

void WorkspaceReadOnlySelectableName::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setClipRect(rect());
    const QFontMetricsF metrics(font());
    const double lineHeight = std::ceil(metrics.height());
    const QStringList lines = m_displayedText.split(kLineSeparator);
    // Painted before the text, so the ink stays on top; each line is tinted only as wide as its
    // own text.
    if (m_selected) {
        const QColor fill = workspaceNameSelectionFill(this);
        for (qsizetype index = 0; index < lines.size(); ++index) {
            const double lineWidth = metrics.horizontalAdvance(lines[index]);
            painter.fillRect(QRectF(0, static_cast<double>(index) * lineHeight, lineWidth, lineHeight), fill);
        }
    }
    painter.setPen(m_ink);
    painter.setFont(font());
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const double top = static_cast<double>(index) * lineHeight;
        if (top >= height()) break;
        // drawText() takes the baseline, hence the ascent added to the top of the line.
        painter.drawText(QPointF(0, top + metrics.ascent()), lines[index]);
    }
}

void WorkspaceReadOnlySelectableName::resizeEvent(QResizeEvent*) {
    const QString before = m_displayedText;
    applySourceText(static_cast<double>(width()));
    // The height depends on the number of lines alone, so a resize that keeps it asks for no new
    // layout.
    if (m_displayedText.count(kLineSeparator) != before.count(kLineSeparator)) updateGeometry();
}

void WorkspaceReadOnlySelectableName::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    // A click while the whole name is selected clears it and gives the focus up; any other click
    // takes the focus and selects the whole name. There is no caret and no drag selection.
    if (!m_displayedText.isEmpty() && m_selected && hasFocus()) {
        clearSelection();
        clearFocus();
        return;
    }
    // A name that kept its selection while a popup or another window had the focus also comes
    // here: it takes the focus back, and selectAll() leaves it selected.
    setFocus(Qt::MouseFocusReason);
    selectAll();
}

void WorkspaceReadOnlySelectableName::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a quick pair is a click like any other.
    mousePressEvent(event);
}

void WorkspaceReadOnlySelectableName::keyPressEvent(QKeyEvent* event) {
    const auto letter = ownShortcut(*event);
    if (letter == 'a') {
        selectAll();
        event->accept();
        return;
    }
    // With nothing selected, Ctrl+C falls through to the base class, and a parent widget may still
    // handle it.
    if (letter == 'c' && copy()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool WorkspaceReadOnlySelectableName::event(QEvent* event) {
    // Accepting the override makes Qt deliver the key to keyPressEvent as a normal press instead
    // of firing a shortcut.
    if (event->type() == QEvent::ShortcutOverride && ownShortcut(*static_cast<QKeyEvent*>(event))) {
        // The name's own Ctrl+A and Ctrl+C come before any application shortcut.
        event->accept();
        return true;
    }
    if (event->type() == QEvent::FocusOut && workspaceNameSelectionEndsOnFocusOut(*static_cast<QFocusEvent*>(event))) clearSelection();
    return QWidget::event(event);
}

void WorkspaceReadOnlySelectableName::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        // Text, limit and width are unchanged by a new font, so without this reset
        // applySourceText() would keep the old wrap.
        m_hasWrapped = false;
        applySourceText(std::nullopt);
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

} // namespace LQBatchRename
