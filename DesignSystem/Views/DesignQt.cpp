#include "DesignSystem/Views/DesignQt.h"

#include "DesignSystem/Core/DesignAppearanceColor.h"
#include "DesignSystem/Core/DesignTokens.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QThread>

#include <map>
#include <utility>

namespace LQBatchRename {

QColor designQColor(DesignColor color) { return QColor(color.red, color.green, color.blue, color.alpha); }

QColor designQColor(std::string_view hexText) { return designLightQColor(designHex(hexText)); }

QColor designLightQColor(DesignColor lightColor) {
    return designQColor(designAppearanceColor(lightColor, designRuntimeTheme(nullptr).mode, DesignColorUse::fill));
}

const QStringList& designFontFamilies() {
    static const QStringList families{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
                                      QStringLiteral("sans-serif")};
    return families;
}

namespace {

QFont makeDesignFont(int pixelSize, QFont::Weight weight) {
    QFont font;
    font.setFamilies(designFontFamilies());
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace

// Each size and weight is made once on the main thread and kept for the program's life, its text
// engines loaded: copies share it, and so do the fonts a widget or a painter resolves from it. The
// font cache drops, some seconds after it grows, every engine that no live font holds; a font made
// only for a paint or a size hint would then be looked up in fontconfig again, tens of milliseconds,
// the next time that control draws (a control that waited out a long batch without a repaint).
QFont designFont(double pixelSize, QFont::Weight weight) {
    const int pixels = qMax(1, qRound(pixelSize));
    if (qGuiApp == nullptr || QThread::currentThread() != qGuiApp->thread()) return makeDesignFont(pixels, weight);
    static std::map<std::pair<int, int>, QFont> kept;
    const auto [found, made] = kept.try_emplace({pixels, static_cast<int>(weight)});
    if (made) {
        found->second = makeDesignFont(pixels, weight);
        // The metrics share the kept font's data: its engines are loaded into it, and the ones for
        // other scripts join them there when a copy first draws such text.
        (void)QFontMetricsF(found->second).height();
    }
    return found->second;
}

QFont designBodyFont() { return designFont(DesignTokens::Typography::bodySize); }
QFont designControlFont() { return designFont(DesignTokens::Typography::controlSize); }
QFont designTitleFont() { return designFont(DesignTokens::Typography::titleSize); }

QPalette designQPalette(const DesignTheme& theme) {
    QPalette palette;
    const auto set = [&palette](QPalette::ColorRole role, DesignColor color) {
        palette.setColor(QPalette::All, role, designQColor(color));
    };
    set(QPalette::Window, theme.canvas);
    set(QPalette::Base, theme.surface);
    set(QPalette::AlternateBase, theme.canvasDeep);
    set(QPalette::Button, theme.surfaceRaised);
    set(QPalette::WindowText, theme.ink);
    set(QPalette::Text, theme.ink);
    set(QPalette::ButtonText, theme.ink);
    set(QPalette::BrightText, theme.accentInk);
    set(QPalette::PlaceholderText, theme.inkMuted);
    set(QPalette::Highlight, theme.accent);
    set(QPalette::HighlightedText, theme.accentInk);
    set(QPalette::Link, theme.accent);
    set(QPalette::LinkVisited, theme.accent);
    set(QPalette::Mid, theme.line);
    set(QPalette::ToolTipBase, theme.surfaceRaised);
    set(QPalette::ToolTipText, theme.ink);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, designQColor(theme.inkMuted));
    }
    return palette;
}

} // namespace LQBatchRename
