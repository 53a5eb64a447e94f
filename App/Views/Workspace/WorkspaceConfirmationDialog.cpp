/*
 * A window-modal question with two self-painted buttons, plus the functions that pick its texts
 * and colours. Clicks, Return, Enter, Escape and QDialog's own accept and reject all end in
 * answer(), which lets the first one through, closes the sheet and queues the chosen action.
 * runAnswerAction() then queues the sheet's deletion and runs that action. Since the sheet deletes
 * itself, it must be created with new, and callers should not keep a bare pointer past the answer.
 */
#include "App/Views/Workspace/WorkspaceConfirmationDialog.h"

#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesktopSurface.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

namespace LQBatchRename {

namespace {
constexpr double kButtonCornerRadius = 6;
constexpr double kDialogCornerRadius = 10;
// Serves as both the outline and the title colour of the cancel button.
constexpr std::string_view kCancelOutlineHex = "#747579";

QString workspaceConfirmationDialogQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Changes a copy of the label's palette, so its other colours stay; WindowText is the role a
// QLabel draws its text with.
void setTextColor(QLabel& label, std::string_view hex) {
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, designQColor(hex));
    label.setPalette(palette);
}
} // namespace

WorkspaceConfirmationTexts workspaceClearListConfirmationTexts() {
    // Filled by position: title, message, then the identifiers of the sheet, the cancel button and
    // the confirm button. All are strings, so a wrong order would still compile.
    return {"清空列表", "是否清空列表中所有文件？", "clear-list-confirmation", "clear-list-cancel", "clear-list-confirm"};
}

WorkspaceConfirmationTexts workspaceUndoConfirmationTexts(WorkspaceFeature feature) {
    // Title and message start empty and are set in both branches below.
    WorkspaceConfirmationTexts texts{{}, {}, "undo-file-name-confirmation", "undo-file-name-cancel",
                                     "undo-file-name-confirm"};
    if (isAttributeFeature(feature)) {
        texts.title = "撤回时间属性";
        texts.message = "确认要撤回时间属性修改吗？";
    } else {
        texts.title = "撤回命名";
        texts.message = "确认要撤回文件命名吗？";
    }
    return texts;
}

// The returned views point at string literals, so they stay valid for the whole run. The cancel
// fill goes from white to grey on hover, the confirm fill to a darker blue.
std::string_view workspaceConfirmationButtonBackgroundHex(WorkspaceConfirmationButtonKind kind, bool hovered) {
    if (kind == WorkspaceConfirmationButtonKind::confirm) return hovered ? "#3F58E0" : "#4A64F0";
    return hovered ? "#E3E3E3" : "#FFFFFF";
}

std::string_view workspaceConfirmationButtonForegroundHex(WorkspaceConfirmationButtonKind kind) {
    return kind == WorkspaceConfirmationButtonKind::confirm ? "#FFFFFF" : kCancelOutlineHex;
}

std::string_view workspaceConfirmationButtonTitle(WorkspaceConfirmationButtonKind kind) {
    return kind == WorkspaceConfirmationButtonKind::confirm ? "确定" : "取消";
}

// MARK: - Button

WorkspaceConfirmationActionButton::WorkspaceConfirmationActionButton(Kind kind, const QString& accessibilityIdentifier,
                                                                     QWidget* parent)
    : QAbstractButton(parent), m_kind(kind) {
    const QString title = workspaceConfirmationDialogQt(workspaceConfirmationButtonTitle(kind));
    setText(title);
    setAccessibleName(title);
    setObjectName(accessibilityIdentifier);
    setFont(designFont(14));
    // Reached with Tab but not by clicking, so a mouse click does not bring up the focus ring.
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_Hover);
}

// Painting uses this same method, so a caller that asks for the colour gets the one that is drawn.
QColor WorkspaceConfirmationActionButton::backgroundColor() const {
    return designQColor(workspaceConfirmationButtonBackgroundHex(m_kind, m_hovered));
}

void WorkspaceConfirmationActionButton::enterEvent(QEnterEvent* event) {
    // The flag is set before update(), which only schedules the repaint that will read it.
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void WorkspaceConfirmationActionButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void WorkspaceConfirmationActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // A pen is centred on its path. The half-pixel inset puts the left edge at x = 0.5, so a 1 px
    // outline covers exactly the pixels from 0 to 1 instead of being blurred over two columns or
    // cut off.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kButtonCornerRadius, kButtonCornerRadius);
    painter.fillPath(shape, backgroundColor());
    if (m_kind == Kind::cancel) {
        painter.setPen(QPen(designQColor(kCancelOutlineHex), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    }
    // Drawn after the outline, so on a focused cancel button the wider ring covers the grey line.
    if (hasFocus()) {
        painter.setPen(QPen(designQColor("#637CFF"), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    }
    painter.setPen(designQColor(workspaceConfirmationButtonForegroundHex(m_kind)));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

// MARK: - Dialog

WorkspaceConfirmationDialog::WorkspaceConfirmationDialog(const WorkspaceConfirmationTexts& texts,
                                                         std::function<void()> onCancel,
                                                         std::function<void()> onConfirm, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_onCancel(std::move(onCancel)),
      m_onConfirm(std::move(onConfirm)) {
    setObjectName(QString::fromStdString(texts.accessibilityIdentifier));
    setAccessibleName(QString::fromStdString(texts.title));
    setWindowTitle(QString::fromStdString(texts.title));
    prepareRoundedSurface(*this, kDialogCornerRadius);
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);
    setSizeGripEnabled(false);

    m_title = new QLabel(QString::fromStdString(texts.title), this);
    m_title->setObjectName(QStringLiteral("confirmation-title"));
    m_title->setFont(designFont(16, QFont::Bold));
    // The text width of 280 is the sheet's 320 less the side margins of 20 each.
    m_title->setFixedWidth(kTextWidth);
    m_title->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    setTextColor(*m_title, "#242424");

    m_message = new QLabel(QString::fromStdString(texts.message), this);
    m_message->setObjectName(QStringLiteral("confirmation-message"));
    m_message->setFont(designFont(14));
    m_message->setFixedWidth(kTextWidth);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    setTextColor(*m_message, "#3D3D3D");

    m_cancel = new WorkspaceConfirmationActionButton(WorkspaceConfirmationButtonKind::cancel,
                                                     QString::fromStdString(texts.cancelAccessibilityIdentifier), this);
    m_confirm = new WorkspaceConfirmationActionButton(
        WorkspaceConfirmationButtonKind::confirm, QString::fromStdString(texts.confirmAccessibilityIdentifier), this);
    // Both buttons go straight to answer(), the same end point as the keys.
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { answer(false); });
    connect(m_confirm, &QAbstractButton::clicked, this, [this] { answer(true); });

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(12);
    // The stretch takes up the free width and keeps both buttons at the right edge.
    buttons->addStretch(1);
    buttons->addWidget(m_cancel, 0, Qt::AlignVCenter);
    buttons->addWidget(m_confirm, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout(this);
    // Of the 176 height, the margins take 24 + 20, the gap below the title 16 and the buttons 32,
    // which leaves 84 for title and message together.
    column->setContentsMargins(20, 24, 20, 20);
    column->setSpacing(0);
    column->addWidget(m_title, 0, Qt::AlignLeading);
    column->addSpacing(16);
    // The message takes the room left above the buttons; a longer one is cut off, never pushed
    // under them, as the sheet keeps its size.
    m_message->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    column->addWidget(m_message, 1, Qt::AlignLeading);
    column->addLayout(buttons);
}

// open() returns at once, so the answer arrives through the callbacks after this method has ended.
// Focus goes to the sheet and not to a button, so keys come to keyPressEvent() and neither button
// starts with a focus ring.
void WorkspaceConfirmationDialog::present() {
    setWindowModality(Qt::WindowModal);
    open();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
}

// QDialog's own Return handling looks for a default QPushButton, and these buttons are not of that
// class, so the confirming keys are handled here.
void WorkspaceConfirmationDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: // keypad Enter arrives as Key_Enter with the keypad modifier
        event->accept();
        answer(true);
        return;
    case Qt::Key_Escape:
        event->accept();
        answer(false);
        return;
    default: QDialog::keyPressEvent(event);
    }
}

void WorkspaceConfirmationDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Asked for at each paint, so the shape follows what the surface reports at that time.
    const double radius = roundedSurfaceRadius(*this, kDialogCornerRadius);
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(shape, designQColor("#FFFFFF"));
}

// QDialog also calls this when the window is closed, so closing the sheet counts as cancel.
// Calling the base version instead would hide the sheet without running its action.
void WorkspaceConfirmationDialog::reject() { answer(false); }

void WorkspaceConfirmationDialog::accept() { answer(true); }

void WorkspaceConfirmationDialog::answer(bool confirmed) {
    // A second click or key press that arrives while the sheet is closing ends here.
    if (m_answered) return;
    m_answered = true;
    // Just the chosen callback is kept. Both members are then cleared, which releases what the
    // other one captured and leaves no moved-from function in an unspecified state.
    m_action = confirmed ? std::move(m_onConfirm) : std::move(m_onCancel);
    m_onConfirm = nullptr;
    m_onCancel = nullptr;
    // This hides the sheet and sends QDialog's finished signals, so listeners to those signals run
    // before the action does.
    QDialog::done(confirmed ? QDialog::Accepted : QDialog::Rejected);
    // The native window and its backing store go with the close, in the same round trips to the
    // display, rather than later beside the action's repaint; the hidden sheet only holds the action.
    destroy();
    // The action runs from the event loop once the answering event has been handled, so the close is
    // done before the action's own work, and the repaint that work causes comes in a later pass. The
    // hidden sheet holds the action until then: when its owner goes first, the sheet and the action go
    // with it.
    QTimer::singleShot(0, this, [this] { runAnswerAction(); });
}

void WorkspaceConfirmationDialog::runAnswerAction() {
    // Moved into a local because the action may delete the sheet; a function still stored in the
    // member would be destroyed while it runs.
    auto action = std::move(m_action);
    m_action = nullptr;
    // The sheet is released on a turn after the action's; the action may drop whatever owns the sheet,
    // so nothing here touches the sheet once the action has run.
    QTimer::singleShot(0, this, &QObject::deleteLater);
    // Calling an empty std::function throws, so a sheet made without a callback for this answer
    // just closes.
    if (action) action();
}

WorkspaceConfirmationDialog* makeWorkspaceClearListConfirmation(std::function<void()> onCancel,
                                                                std::function<void()> onConfirm, QWidget* parent) {
    // Returned without being shown; the caller still has to call present().
    return new WorkspaceConfirmationDialog(workspaceClearListConfirmationTexts(), std::move(onCancel),
                                           std::move(onConfirm), parent);
}

WorkspaceConfirmationDialog* makeWorkspaceUndoConfirmation(WorkspaceFeature feature, std::function<void()> onCancel,
                                                           std::function<void()> onConfirm, QWidget* parent) {
    // The texts are fixed at creation, so a later change of feature does not alter an open sheet.
    return new WorkspaceConfirmationDialog(workspaceUndoConfirmationTexts(feature), std::move(onCancel),
                                           std::move(onConfirm), parent);
}

} // namespace LQBatchRename
