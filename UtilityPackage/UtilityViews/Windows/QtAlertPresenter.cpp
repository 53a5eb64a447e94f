/*
 * Builds message boxes that are shown and left to the running event loop. The presenter and the
 * platform message box both go through openBox, which maps the alert's buttons to indexes, reports
 * the clicked one from the finished signal and records the box as the last one opened. The
 * presenter passes on its caller's answer callback, while the platform box passes none and then
 * swaps in its own icon.
 */
#include "UtilityPackage/UtilityViews/Windows/QtAlertPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>

#include <memory>

namespace Utility {

namespace {

// Shared by both classes here. The QPointer turns null when its box is deleted; it does not fall
// back to an older box that is still up.
QPointer<QMessageBox>& lastOpenAlert() {
    static QPointer<QMessageBox> box;
    return box;
}

QMessageBox::Icon iconOf(UtilityWindowAlertStyle style) {
    switch (style) {
    case UtilityWindowAlertStyle::informational:
        return QMessageBox::Information;
    case UtilityWindowAlertStyle::warning:
        return QMessageBox::Warning;
    case UtilityWindowAlertStyle::critical:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

// The box of `alert`, open and application-modal; `answer` is told the button index (or nothing).
QMessageBox* openBox(const UtilityWindowAlert& alert, UtilityAlertPresenting::Answer answer, QWidget* owner = nullptr) {
    // Without an owner or an active window the box has no parent, and WA_DeleteOnClose alone frees
    // it.
    auto* box = new QMessageBox(owner ? owner : QApplication::activeWindow());
    box->setObjectName(QtAlertPresenter::objectNameText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->setIcon(iconOf(alert.style));
    box->setWindowTitle(QString::fromStdString(alert.messageText));
    box->setText(QString::fromStdString(alert.messageText));
    box->setInformativeText(QString::fromStdString(alert.informativeText));
    box->setAccessibleName(QString::fromStdString(alert.messageText));
    // Shared with the finished handler, which outlives this call; positions match alert.buttons,
    // so a position is the answer.
    auto buttons = std::make_shared<std::vector<QAbstractButton*>>();
    for (std::size_t index = 0; index < alert.buttons.size(); ++index) {
        const auto role = index == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        QPushButton* button = box->addButton(QString::fromStdString(alert.buttons[index]), role);
        button->setObjectName(QStringLiteral("utility.alert.button.%1").arg(index));
        buttons->push_back(button);
    }
    if (!buttons->empty()) {
        box->setDefaultButton(static_cast<QPushButton*>(buttons->front()));
        // With three buttons Escape answers index 2; with one, front and back are the same and it
        // answers 0.
        box->setEscapeButton(buttons->back());
    }
    // finished comes once per box; the box goes right after.
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, answer = std::move(answer)](int) {
        // Stays empty when the clicked button is not in the list, as with an alert without
        // buttons, for which QMessageBox adds its own OK.
        std::optional<std::size_t> chosen;
        QAbstractButton* clicked = box->clickedButton();
        for (std::size_t index = 0; index < buttons->size(); ++index) {
            if ((*buttons)[index] == clicked) chosen = index;
        }
        if (answer) answer(chosen);
    });
    lastOpenAlert() = box;
    // show(), not open(): open() would make the box modal to its parent only, and a box without a
    // parent modal to nothing. Neither nests an event loop.
    box->show();
    // Stacked above the windows already up: without a window manager nothing else orders it.
    box->raise();
    return box;
}

} // namespace

void QtAlertPresenter::present(const UtilityWindowAlert& alert, Answer answer) {
    QWidget* owner = m_owner ? m_owner() : nullptr;
    // The owner function may return a widget inside a window; the box is parented to the window
    // around it.
    if (owner && !owner->isWindow()) owner = owner->window();
    openBox(alert, std::move(answer), owner);
}

QMessageBox* QtAlertPresenter::openAlert() { return lastOpenAlert().data(); }

int QtMsgBox::runModal(const MsgBoxAlert& alert) {
    UtilityWindowAlert windowAlert;
    windowAlert.messageText = alert.title;
    windowAlert.informativeText = alert.message;
    windowAlert.buttons = alert.buttons;
    windowAlert.style = alert.style == MsgBoxStyle::critical ? UtilityWindowAlertStyle::critical
                                                             : UtilityWindowAlertStyle::informational;
    // The box pointer stays valid below: deletion needs the box to close, and no event loop runs
    // before the return.
    QMessageBox* box = openBox(windowAlert, {});
    const QString name = QString::fromStdString(alert.iconName);
    QPixmap icon;
    // The PNG is preferred; a file that exists but cannot be loaded leaves the pixmap null and the
    // SVG is tried.
    for (const QString& path : {QStringLiteral(":/assets/%1.png").arg(name), QStringLiteral(":/assets/%1.svg").arg(name)}) {
        if (QFile::exists(path) && icon.load(path)) break;
    }
    if (icon.isNull()) icon = QApplication::windowIcon().pixmap(64, 64);
    // Replaces the style icon set by openBox, which remains if the window icon is null too.
    if (!icon.isNull()) box->setIconPixmap(icon.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return 0;
}

} // namespace Utility
