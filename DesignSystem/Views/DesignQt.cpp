#include "DesignSystem/Views/DesignQt.h"

#include "DesignSystem/Core/DesignAppearanceColor.h"
#include "DesignSystem/Core/DesignTokens.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"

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

QFont designFont(double pixelSize, QFont::Weight weight) {
    QFont font;
    font.setFamilies(designFontFamilies());
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(weight);
    return font;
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
