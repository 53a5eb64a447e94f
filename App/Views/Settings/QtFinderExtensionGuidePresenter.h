#pragma once

#include "App/Settings/LQBatchRenameFinderExtensionEnableGuide.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QMessageBox;

namespace LQBatchRename {

// Shows the file-manager integration guide as an informational message box, opened with open()
// (no nested event loop): as a sheet of the active window when there is one, else application
// modal. The confirm button is the default (Return), the cancel button the escape button. The
// completion runs exactly once: true for the confirm button, false for the cancel button, Escape,
// the box closed, or the box destroyed with its window.
class QtFinderExtensionGuidePresenter final : public FinderExtensionGuidePresenting {
public:
    // `window` finds the window to attach the box to; by default the application's active window.
    explicit QtFinderExtensionGuidePresenter(std::function<QWidget*()> window = {});

    void present(const FinderExtensionGuideAlert& alert, std::function<void(bool accepted)> completion) override;

    // The box on screen, for tests and for the host; null when none is open.
    QMessageBox* openBox() const { return m_box.data(); }

private:
    std::function<QWidget*()> m_window;
    QPointer<QMessageBox> m_box;
};

} // namespace LQBatchRename
