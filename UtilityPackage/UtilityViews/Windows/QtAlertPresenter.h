#pragma once

#include "UtilityPackage/Utility/Platform/MsgBox.h"
#include "UtilityPackage/Utility/Windows/WindowPorts.h"

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

namespace Utility {

// The window manager's alerts as application-modal message boxes shown without a nested event
// loop (no exec()): present() returns while the box is up and the answer comes from its finished signal. The first button is
// the default; with more than one, the last answers Escape (with one, that one does). The box is
// named "utility.alert" and deleted once answered. Main thread only.
class QtAlertPresenter final : public UtilityAlertPresenting {
public:
    static constexpr const char* objectNameText = "utility.alert";

    QtAlertPresenter() = default;
    // The window the boxes belong to and stay above (also without a window manager, which would
    // otherwise decide the order); the active window when it answers none.
    explicit QtAlertPresenter(std::function<QWidget*()> owner) : m_owner(std::move(owner)) {}

    void present(const UtilityWindowAlert& alert, Answer answer) override;

    // The box present() opened last, while it is up (for the views' tests and the shell's own use).
    static QMessageBox* openAlert();

private:
    std::function<QWidget*()> m_owner;
};

// The platform message box over the same boxes: one button "确定", the application's "AppLogo"
// (its window icon when there is none) as the icon. It does not wait for the answer: the event loop
// is never nested, and every caller ignores the response, so runModal answers 0 (the first
// button) at once while the box stays up.
class QtMsgBox final : public MsgBox {
public:
    int runModal(const MsgBoxAlert& alert) override;
};

} // namespace Utility
