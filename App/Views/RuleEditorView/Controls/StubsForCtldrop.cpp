// Stand-in for the workbench dropdown while it is built on its own branch; removed at merge.
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchDropdown.h"
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchDropdownNotifier.h"

#include <QPainter>

namespace LQBatchRename {

FormalWorkbenchDropdown::FormalWorkbenchDropdown(const Clock& clock, QWidget* parent) : QWidget(parent), m_clock(clock) {}
FormalWorkbenchDropdown::~FormalWorkbenchDropdown() = default;
// Painting reads the selection title from the stored content, so a new content has to request a
// repaint.
void FormalWorkbenchDropdown::setContent(FormalWorkbenchDropdownContent content) {
    m_content = std::move(content);
    update();
}
void FormalWorkbenchDropdown::setConfiguration(FormalWorkbenchDropdownConfiguration configuration) {
    m_configuration = std::move(configuration);
}
void FormalWorkbenchDropdown::togglePanel() {}
void FormalWorkbenchDropdown::closePanel() {}
bool FormalWorkbenchDropdown::isMenuOpen() const { return false; }
// Agrees with isMenuOpen(): there is no panel, so a caller must check for null before using the
// result.
QWidget* FormalWorkbenchDropdown::menuPanel() const { return nullptr; }
// Without a configured width the field falls back to 168 × 34, the same numbers as the default
// field size in WorkbenchDropdownMenuLayout.h.
QSize FormalWorkbenchDropdown::sizeHint() const { return {m_configuration.fieldWidth.value_or(168), 34}; }
QSize FormalWorkbenchDropdown::minimumSizeHint() const { return sizeHint(); }
void FormalWorkbenchDropdown::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xF6, 0xF6, 0xF8));
    // Only the left edge moves in by the inset, so the title stays vertically centred over the
    // full height.
    painter.drawText(rect().adjusted(m_configuration.titleLeadingInset, 0, 0, 0), Qt::AlignVCenter, m_content.selectionTitle);
}
void FormalWorkbenchDropdown::enterEvent(QEnterEvent*) {}
void FormalWorkbenchDropdown::leaveEvent(QEvent*) {}
// Qt delivers presses already accepted; as the base class is not called, a press stops here and
// does not travel on to the parent widget.
void FormalWorkbenchDropdown::mousePressEvent(QMouseEvent*) {}
void FormalWorkbenchDropdown::keyPressEvent(QKeyEvent*) {}
void FormalWorkbenchDropdown::wheelEvent(QWheelEvent*) {}
void FormalWorkbenchDropdown::changeEvent(QEvent* event) { QWidget::changeEvent(event); }
void FormalWorkbenchDropdown::openPanel() {}
// Passes the row on unchecked and leaves the stored content alone; the receiver of the signal has
// to update the selection through setContent().
void FormalWorkbenchDropdown::choose(int row) { Q_EMIT activated(row); }
void FormalWorkbenchDropdown::pageByWheel(double) {}
void FormalWorkbenchDropdown::otherMenuWillOpen(const QObject*) {}
void FormalWorkbenchDropdown::refreshAccessibleTexts() {}

} // namespace LQBatchRename

#include "moc_FormalWorkbenchDropdown.cpp"
