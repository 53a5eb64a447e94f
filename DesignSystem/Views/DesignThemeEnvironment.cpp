/*
 * Resolves a runtime theme from two preferences and the desktop's appearance, paints it on a root
 * widget and answers which theme a widget is under. A change of either input runs through apply(),
 * which stores the new theme, repaints the root and then signals. Lookups climb the parent chain
 * to the nearest environment object and otherwise fall back to one process-wide slot, which has no
 * lock. Widgets given their colours once are kept current by a small event filter.
 */
#include "DesignSystem/Views/DesignThemeEnvironment.h"

#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/SystemAppearance.h"

#include <QEvent>
#include <QWidget>

namespace LQBatchRename {

namespace {

DesignRuntimeTheme resolveTheme(const SystemAppearance* appearance, DesignThemePreference theme,
                                DesignMotionPreference motion) {
    // The pointer is null once the appearance is destroyed; a default-constructed state then
    // stands in for the desktop's.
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
    // By now the base class has made this a child of the root and m_theme is resolved, so a lookup
    // set off by the palette change already finds this theme.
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
    // Preferences that resolve to an equal theme end here without repaint or signal, yet they are
    // already stored, so preferredColorScheme() reports the new one.
    if (theme == m_theme) return;
    // Stored before painting: setPalette() sends palette changes at once, and the followers below
    // read theme() while handling them.
    m_theme = theme;
    if (m_root) paint(*m_root, m_theme);
    emit themeChanged();
}

namespace {
std::optional<DesignRuntimeTheme>& designApplicationThemeSlot() {
    static std::optional<DesignRuntimeTheme> theme;
    return theme;
}
} // namespace

void setDesignApplicationTheme(std::optional<DesignRuntimeTheme> theme) { designApplicationThemeSlot() = std::move(theme); }

const DesignRuntimeTheme& designRuntimeTheme(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        // Only direct children count, otherwise an environment deeper in the subtree would answer
        // for its ancestors. The reference returned is the environment's own member, so it changes
        // with apply() and lasts only as long as that object.
        if (const auto* environment = w->findChild<DesignThemeEnvironment*>(QString(), Qt::FindDirectChildrenOnly)) {
            return environment->theme();
        }
    }
    if (designApplicationThemeSlot()) return *designApplicationThemeSlot();
    return DesignRuntimeTheme::environmentDefault();
}

QColor designAppearanceQColor(const QWidget* widget, std::string_view lightHex, DesignColorUse use) {
    return designQColor(designAppearanceColor(designHex(lightHex), designRuntimeTheme(widget).mode, use));
}

QColor designAppearanceQColor(const QWidget* widget, const QColor& light, DesignColorUse use) {
    const QColor rgb = light.toRgb();
    const DesignColor color{static_cast<std::uint8_t>(rgb.red()), static_cast<std::uint8_t>(rgb.green()),
                            static_cast<std::uint8_t>(rgb.blue()), static_cast<std::uint8_t>(rgb.alpha())};
    return designQColor(designAppearanceColor(color, designRuntimeTheme(widget).mode, use));
}

namespace {

// Re-applies a widget's given colours when the mode in force for it changes: a theme's change
// reaches every widget below the window as a palette change, a move under another window as a
// parent change.
class DesignAppearanceFollower final : public QObject {
public:
    DesignAppearanceFollower(QWidget& widget, std::function<void()> apply)
        : QObject(&widget), m_widget(&widget), m_apply(std::move(apply)), m_mode(designRuntimeTheme(&widget).mode) {
        widget.installEventFilter(this);
        m_apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Show is checked too because setDesignApplicationTheme() sends no event of its own.
        if (watched == m_widget &&
            (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange ||
             event->type() == QEvent::Show)) {
            const DesignTokens::ColorMode mode = designRuntimeTheme(m_widget).mode;
            if (mode != m_mode) {
                // Recorded before the callback runs: a callback that sets the palette brings a
                // PaletteChange straight back here, and with the old mode still stored it would
                // call itself without end.
                m_mode = mode;
                m_apply();
            }
        }
        return false;
    }

private:
    QWidget* m_widget;
    std::function<void()> m_apply;
    DesignTokens::ColorMode m_mode;
};

} // namespace

void designFollowAppearance(QWidget& widget, std::function<void()> apply) {
    // The widget owns the follower as a child. A second call for the same widget adds another
    // follower and does not replace the first.
    new DesignAppearanceFollower(widget, std::move(apply));
}

} // namespace LQBatchRename
