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

// Reads a design colour text; it never fails:
// 1. every "#" is removed from both ends (those inside stay);
// 2. the remainder is read as an unsigned 64-bit hexadecimal number from its start (leading white
//    space skipped, an optional "0x" prefix, as many hexadecimal digits as follow; a value too large
//    for 64 bits saturates); when no digit can be read the value is 0;
// 3. a remainder of exactly eight characters is RRGGBBAA, any other length RRGGBB with opacity 1
//    (only the lowest 24 bits count; no shorthand expansion, "FFF" is 0x000FFF).
// Characters are the Unicode code points of the UTF-8 text; a stray byte counts as one.
DesignColor designHex(std::string_view text);

} // namespace LQBatchRename
