#pragma once

#include <cstdint>
#include <string_view>

namespace LQBatchRename {

// An sRGB colour with opacity, each channel a byte (the component is the byte divided by 255).
// Design colours travel as hexadecimal texts and become colours only through designHex().
struct DesignColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;

    double redComponent() const { return red / 255.0; }
    double greenComponent() const { return green / 255.0; }
    double blueComponent() const { return blue / 255.0; }
    double opacity() const { return alpha / 255.0; }

    friend bool operator==(const DesignColor&, const DesignColor&) = default;
};

// Reads a design colour text with the program's one hexadecimal colour reading
// (Infrastructure::readHexColorText): "#"s dropped at both ends, the number read from the start,
// eight characters RRGGBBAA, any other count RRGGBB with full opacity; it never fails.
DesignColor designHex(std::string_view text);

} // namespace LQBatchRename
