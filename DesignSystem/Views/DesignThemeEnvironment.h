#pragma once

#include "DesignSystem/Core/DesignAppearanceColor.h"
#include "DesignSystem/Core/DesignRuntimeTheme.h"

#include <QColor>

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <string_view>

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
// or an ancestor, else the application's (a widget being built before it joins its window, a
// popup), else DesignRuntimeTheme::environmentDefault().
const DesignRuntimeTheme& designRuntimeTheme(const QWidget* widget);

// The theme every window of the application is under (DesignWindowThemes sets it); none gives
// widgets outside any environment the environment default again.
void setDesignApplicationTheme(std::optional<DesignRuntimeTheme> theme);

// A colour chosen for the light appearance (a design hexadecimal text, or a QColor) as the
// appearance in force for `widget` draws it (designAppearanceColor of its theme's mode).
QColor designAppearanceQColor(const QWidget* widget, std::string_view lightHex, DesignColorUse use);
QColor designAppearanceQColor(const QWidget* widget, const QColor& light, DesignColorUse use);
inline QColor designAppearanceQColor(const QWidget* widget, const char* lightHex, DesignColorUse use) {
    return designAppearanceQColor(widget, std::string_view(lightHex), use);
}

// Runs `apply` now and again whenever the appearance in force for `widget` changes: its window's
// theme changes, or the widget comes under another window's theme. For colours a widget is given
// once (its palette's roles) rather than reads while it paints.
void designFollowAppearance(QWidget& widget, std::function<void()> apply);

} // namespace LQBatchRename
