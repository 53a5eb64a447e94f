#include "DesignSystem/Views/DesignWindowThemes.h"

#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"
#include "DesignSystem/Views/SystemAppearance.h"

#include <QApplication>
#include <QEvent>
#include <QToolTip>
#include <QWidget>

namespace LQBatchRename {

namespace {

// A window that is its own surface: the application's windows and dialogs. Popups, menus and tool
// tips take the palette of the window they open from.
bool isThemedWindow(const QWidget& widget) {
    if (!widget.isWindow()) return false;
    const Qt::WindowType type = widget.windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet;
}

DesignThemeEnvironment* environmentOf(const QWidget& window) {
    return window.findChild<DesignThemeEnvironment*>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

DesignWindowThemes::DesignWindowThemes(SystemAppearance& appearance, QObject* parent)
    : QObject(parent), m_appearance(&appearance), m_applicationPalette(QApplication::palette()) {
    if (qApp) qApp->installEventFilter(this);
    connect(&appearance, &SystemAppearance::changed, this, &DesignWindowThemes::applyToApplication);
    applyToApplication();
    // The windows showing now; one shown later takes its theme then.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && isThemedWindow(*window)) adopt(*window);
    }
}

DesignWindowThemes::~DesignWindowThemes() {
    if (qApp) qApp->removeEventFilter(this);
    setDesignApplicationTheme(std::nullopt);
    QApplication::setPalette(m_applicationPalette);
    QToolTip::setPalette(m_applicationPalette);
}

void DesignWindowThemes::setPreferences(DesignThemePreference theme, DesignMotionPreference motion) {
    m_theme = theme;
    m_motion = motion;
    applyToApplication();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (DesignThemeEnvironment* environment = environmentOf(*window)) environment->setPreferences(theme, motion);
    }
}

bool DesignWindowThemes::eventFilter(QObject* watched, QEvent* event) {
    // A window takes its theme when it shows. Polishing comes too early to tell: a caption or a row
    // made without a parent is polished while it is still a window of its own (measuring it polishes
    // it) and is put into its panel afterwards, where a theme's fill would draw it as a box of the
    // window's canvas over the panel.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (isThemedWindow(*widget)) adopt(*widget);
    }
    return false;
}

void DesignWindowThemes::applyToApplication() {
    if (!m_appearance) return;
    const SystemAppearanceState system = m_appearance->current();
    const DesignRuntimeTheme theme =
        DesignRuntimeTheme::resolve(m_theme, m_motion, system.colorScheme, system.contrast, system.reduceMotion);
    setDesignApplicationTheme(theme);
    const QPalette palette = designQPalette(theme.colors);
    QApplication::setPalette(palette);
    QToolTip::setPalette(palette);
}

void DesignWindowThemes::adopt(QWidget& window) {
    if (!m_appearance || environmentOf(window)) return;
    auto* environment = new DesignThemeEnvironment(window, *m_appearance, m_theme, m_motion);
    // A translucent window draws its own rounded surface: the theme gives it colours, not a fill.
    if (window.testAttribute(Qt::WA_TranslucentBackground)) {
        window.setAutoFillBackground(false);
        connect(environment, &DesignThemeEnvironment::themeChanged, &window,
                [w = &window] { w->setAutoFillBackground(false); });
    }
}

} // namespace LQBatchRename
