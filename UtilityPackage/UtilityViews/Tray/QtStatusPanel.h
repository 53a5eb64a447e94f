#pragma once

#include "UtilityPackage/Utility/Tray/UtilityStatusBar.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

namespace LQBatchRename::Views {

// The custom panel of the status icon: a frameless popup of the content size that closes when
// the user clicks outside it, shown below the icon (or at the pointer when the desktop does not
// tell where the icon is), kept on the screen. Its object name is "utility.tray.customPanel".
class QtStatusPanel final : public Utility::UtilityStatusPanel {
public:
    static constexpr const char* objectName = "utility.tray.customPanel";

    // `iconGeometry` tells where the icon is on the screen now (empty when unknown).
    QtStatusPanel(Utility::UtilitySize contentSize, std::function<QRect()> iconGeometry);
    ~QtStatusPanel() override;

    bool isShown() const override;
    void close() override;
    bool setContent(Utility::UtilityTrayPanelHandle content) override;
    void showBelowIcon() override;

    QWidget* window() const { return m_window; }

private:
    QPointer<QWidget> m_window;
    std::function<QRect()> m_iconGeometry;
};

} // namespace LQBatchRename::Views
