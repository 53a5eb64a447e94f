#pragma once

#include "DesignSystem/Core/DesignThemePreference.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace LQBatchRename {

class SystemAppearance;

// Puts every window of the application under the theme of the desktop's appearance: each window
// (the application's own and dialogs, not popups or tool tips) gets a DesignThemeEnvironment when
// it is first polished, and the ones that exist already get theirs at construction. The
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
    void adopt(QWidget& window);

    QPointer<SystemAppearance> m_appearance;
    DesignThemePreference m_theme = DesignThemePreference::system;
    DesignMotionPreference m_motion = DesignMotionPreference::system;
};

} // namespace LQBatchRename
