#pragma once

#include "DesignSystem/Core/DesignThemePreference.h"

#include <QObject>
#include <QPalette>
#include <QPointer>

class QWidget;

namespace LQBatchRename {

class SystemAppearance;

// Puts every window of the application under the theme of the desktop's appearance: each window
// (the application's own and dialogs, not popups or tool tips) gets a DesignThemeEnvironment when
// it first shows as a window, and the ones showing already get theirs at construction; popups, menus
// and tool tips take the same theme's palette as the application's. The
// environments follow the appearance's changes; `setPreferences` re-resolves them all. Installs
// itself as the application's event filter; the appearance must outlive it.
class DesignWindowThemes final : public QObject {
    Q_OBJECT
public:
    explicit DesignWindowThemes(SystemAppearance& appearance, QObject* parent = nullptr);
    ~DesignWindowThemes() override;

    void setPreferences(DesignThemePreference theme, DesignMotionPreference motion);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The application's palette (menus, tool tips, the desktop's own dialogs) is the theme's too.
    void applyToApplication();
    void adopt(QWidget& window);

    QPointer<SystemAppearance> m_appearance;
    DesignThemePreference m_theme = DesignThemePreference::system;
    DesignMotionPreference m_motion = DesignMotionPreference::system;
    // The application's palette before, given back at the end.
    QPalette m_applicationPalette;
};

} // namespace LQBatchRename
