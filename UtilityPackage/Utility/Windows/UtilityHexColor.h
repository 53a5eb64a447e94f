#pragma once

#include <string_view>

namespace Utility {

// A colour in the sRGB space, each channel and the opacity from 0 to 1.
struct UtilitySRGBColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;

    friend bool operator==(const UtilitySRGBColor&, const UtilitySRGBColor&) = default;
};

// The colour of a configured hexadecimal colour text. Every "#" at either end is dropped (white
// space is kept); the rest is read as an unsigned 64-bit hexadecimal number the way a text scanner
// does: leading white space and line breaks skipped, an optional "0x"/"0X", then digits up to the
// first other character (0 when there are none, the largest value on overflow). When exactly 8
// characters remain after the "#"s went, the number is RRGGBBAA; with any other count it is RRGGBB
// with full opacity (there is no short form: "FFF" is 0x000FFF). Higher bits are ignored. Never
// fails: a text without digits gives black (transparent black with 8 characters).
UtilitySRGBColor utilityColorFromHex(std::string_view text);

} // namespace Utility
