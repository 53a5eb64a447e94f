// Stand-ins for the design tokens owner's colour reader and Qt conversions, so the settings card
// builds against the agreed headers until the real ones are merged.
#include "DesignSystem/Core/DesignColor.h"
#include "DesignSystem/Views/DesignQt.h"

#include <cstdint>
#include <string>

namespace LQBatchRename {

// Reads RRGGBBAA when eight digits remain after stripping '#', and otherwise takes the low 24 bits
// as opaque RRGGBB. "#D74747" gives 215, 71, 71, 255, and "#35C97980" gives 53, 201, 121 with
// alpha 128. Empty text gives opaque black; text that does not start with a hex number makes
// stoull throw.
DesignColor designHex(std::string_view text) {
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    while (!text.empty() && text.back() == '#') text.remove_suffix(1);
    const std::uint64_t value = text.empty() ? 0 : std::stoull(std::string(text), nullptr, 16);
    if (text.size() == 8) {
        // Each cast keeps the low eight bits, so no masking is needed after the shift.
        return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    }
    return {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value),
            255};
}

QColor designQColor(DesignColor color) { return QColor(color.red, color.green, color.blue, color.alpha); }
QColor designQColor(std::string_view hexText) { return designQColor(designHex(hexText)); }

const QStringList& designFontFamilies() {
    static const QStringList families{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"),
                                      QStringLiteral("sans-serif")};
    return families;
}

QFont designFont(double pixelSize, QFont::Weight weight) {
    QFont font;
    font.setFamilies(designFontFamilies());
    // Qt takes whole pixels; adding 0.5 before the cut rounds to nearest, so 12.4 gives 12 and
    // 12.5 gives 13.
    font.setPixelSize(static_cast<int>(pixelSize + 0.5));
    font.setWeight(weight);
    return font;
}

} // namespace LQBatchRename
