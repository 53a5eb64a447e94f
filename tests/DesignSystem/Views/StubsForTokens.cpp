// Stand-ins for the design tokens' functions until their implementation is merged: the
// environment default (the light palette) and the Qt conversions the state card draws with.
#include "DesignSystem/Core/DesignRuntimeTheme.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"

namespace LQBatchRename {

namespace {
DesignColor rgb(std::uint32_t value) {
    return DesignColor{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                       static_cast<std::uint8_t>(value), 255};
}
} // namespace

DesignRuntimeTheme::DesignRuntimeTheme(DesignTokens::ColorMode mode, bool reduceMotion)
    : mode(mode),
      colors{rgb(0x637CFF), rgb(0xFFFFFF), rgb(0xF5F5F6), rgb(0xE3E3E5), rgb(0xD74747), rgb(0x5F5F64),
             rgb(0xB0B1B2), rgb(0xE7E7E7), rgb(0x35C979), rgb(0xFFFFFF), rgb(0xFFFFFF), rgb(0xD98B32)},
      reduceMotion(reduceMotion) {}

const DesignRuntimeTheme& DesignRuntimeTheme::environmentDefault() {
    static const DesignRuntimeTheme theme(DesignTokens::ColorMode::light, false);
    return theme;
}

const DesignRuntimeTheme& designRuntimeTheme(const QWidget*) { return DesignRuntimeTheme::environmentDefault(); }

QColor designQColor(DesignColor color) { return QColor(color.red, color.green, color.blue, color.alpha); }

QFont designFont(double pixelSize, QFont::Weight weight) {
    QFont font;
    font.setFamilies({"Noto Sans CJK SC", "WenQuanYi Micro Hei", "sans-serif"});
    font.setPixelSize(static_cast<int>(pixelSize));
    font.setWeight(weight);
    return font;
}

} // namespace LQBatchRename
