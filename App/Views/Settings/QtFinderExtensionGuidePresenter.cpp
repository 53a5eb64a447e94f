/*
 * Turns a guide alert into one heap-allocated message box and reports its outcome through the
 * caller's callback. present() returns without waiting; the box deletes itself on close, and the
 * callback sits in a shared holder that the finished and destroyed handlers both draw from. The
 * QPointer to the latest box turns null by itself once that box is deleted.
 */
#include "App/Views/Settings/QtFinderExtensionGuidePresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

namespace LQBatchRename {

QtFinderExtensionGuidePresenter::QtFinderExtensionGuidePresenter(std::function<QWidget*()> window)
    : m_window(std::move(window)) {}

void QtFinderExtensionGuidePresenter::present(const FinderExtensionGuideAlert& alert,
                                              std::function<void(bool accepted)> completion) {
    // The window is looked up anew for each guide. A given function that returns null leads to the
    // application-modal branch, even if some window is active.
    QWidget* parent = m_window ? m_window() : QApplication::activeWindow();
    auto* box = new QMessageBox(QMessageBox::Information, QString::fromStdString(alert.title),
                                QString::fromStdString(alert.title), QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("settings-finder-extension-guide"));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(QString::fromStdString(alert.message));
    QPushButton* confirm = box->addButton(QString::fromStdString(alert.confirmTitle), QMessageBox::AcceptRole);
    QPushButton* cancel = box->addButton(QString::fromStdString(alert.cancelTitle), QMessageBox::RejectRole);
    confirm->setObjectName(QStringLiteral("settings-finder-extension-guide-confirm"));
    cancel->setObjectName(QStringLiteral("settings-finder-extension-guide-cancel"));
    box->setDefaultButton(confirm);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);

    // Whichever comes first, the box's answer or its destruction, answers; the other does nothing.
    auto pending = std::make_shared<std::function<void(bool)>>(std::move(completion));
    // The holder is emptied before the call, so a callback that closes or destroys the box cannot
    // be run a second time.
    const auto answer = [pending](bool accepted) {
        if (!*pending) return;
        auto call = std::move(*pending);
        *pending = nullptr;
        call(accepted);
    };
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, confirm, answer](int) { answer(box->clickedButton() == confirm); });
    // This runs while the box is being destroyed, so it captures only the answer and touches
    // neither the box nor its buttons.
    QObject::connect(box, &QObject::destroyed, [answer] { answer(false); });
    m_box = box;
    // open() makes the box window modal; without a window it is shown application modal. Neither
    // waits for the answer.
    if (parent != nullptr) {
        box->open();
    } else {
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
    }
}

} // namespace LQBatchRename
