#include "DesignSystem/Views/DesignThemeEnvironment.h"

#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/SystemAppearance.h"

#include <QWidget>

namespace LQBatchRename {

namespace {

DesignRuntimeTheme resolveTheme(const SystemAppearance* appearance, DesignThemePreference theme,
                                DesignMotionPreference motion) {
    const SystemAppearanceState system = appearance ? appearance->current() : SystemAppearanceState{};
    return DesignRuntimeTheme::resolve(theme, motion, system.colorScheme, system.contrast, system.reduceMotion);
}

void paint(QWidget& root, const DesignRuntimeTheme& theme) {
    root.setPalette(designQPalette(theme.colors));
    root.setAutoFillBackground(true);
}

} // namespace

DesignThemeEnvironment::DesignThemeEnvironment(QWidget& root, SystemAppearance& appearance,
                                               DesignThemePreference theme, DesignMotionPreference motion)
    : QObject(&root),
      m_root(&root),
      m_appearance(&appearance),
      m_themePreference(theme),
      m_motionPreference(motion),
      m_theme(resolveTheme(&appearance, theme, motion)) {
    connect(&appearance, &SystemAppearance::changed, this, &DesignThemeEnvironment::apply);
    paint(root, m_theme);
}

void DesignThemeEnvironment::setPreferences(DesignThemePreference theme, DesignMotionPreference motion) {
    if (theme == m_themePreference && motion == m_motionPreference) return;
    m_themePreference = theme;
    m_motionPreference = motion;
    apply();
}

std::optional<DesignColorScheme> DesignThemeEnvironment::preferredColorScheme() const {
    return designPreferredColorScheme(m_themePreference);
}

void DesignThemeEnvironment::apply() {
    const DesignRuntimeTheme theme = resolveTheme(m_appearance.data(), m_themePreference, m_motionPreference);
    if (theme == m_theme) return;
    m_theme = theme;
    if (m_root) paint(*m_root, m_theme);
    emit themeChanged();
}

const DesignRuntimeTheme& designRuntimeTheme(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (const auto* environment = w->findChild<DesignThemeEnvironment*>(QString(), Qt::FindDirectChildrenOnly)) {
            return environment->theme();
        }
    }
    return DesignRuntimeTheme::environmentDefault();
}

} // namespace LQBatchRename
