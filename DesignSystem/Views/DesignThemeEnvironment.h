#pragma once

#include "DesignSystem/Core/DesignRuntimeTheme.h"

#include <QObject>
#include <QPointer>

#include <optional>

class QWidget;

namespace LQBatchRename {

class SystemAppearance;

// Puts a widget subtree under one runtime theme: resolves the theme from the two preferences and
// the desktop's appearance, gives the root the theme's palette (ink text on the canvas colour,
// filled background), and follows appearance changes. Widgets below read the theme with
// designRuntimeTheme(widget). Owned by the root widget (a child object); the appearance must
// outlive it.
class DesignThemeEnvironment final : public QObject {
    Q_OBJECT
public:
    DesignThemeEnvironment(QWidget& root, SystemAppearance& appearance, DesignThemePreference theme,
                           DesignMotionPreference motion);

    // Re-resolves and applies when either preference changes.
    void setPreferences(DesignThemePreference theme, DesignMotionPreference motion);

    const DesignRuntimeTheme& theme() const { return m_theme; }
    // What the subtree asks the presentation for (designPreferredColorScheme of the preference).
    std::optional<DesignColorScheme> preferredColorScheme() const;

signals:
    // After the theme in force changed (the root's palette is already updated).
    void themeChanged();

private:
    void apply();

    QPointer<QWidget> m_root;
    QPointer<SystemAppearance> m_appearance;
    DesignThemePreference m_themePreference;
    DesignMotionPreference m_motionPreference;
    DesignRuntimeTheme m_theme;
};

// The runtime theme in force for `widget`: that of the nearest DesignThemeEnvironment on the widget
// or an ancestor, else DesignRuntimeTheme::environmentDefault().
const DesignRuntimeTheme& designRuntimeTheme(const QWidget* widget);

} // namespace LQBatchRename
