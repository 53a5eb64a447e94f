#pragma once

#include <cstdint>
#include <string_view>

namespace LQBatchRename::Infrastructure {

// The four bytes of a colour written as hexadecimal text, red first.
struct HexColorBytes {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;

    friend bool operator==(const HexColorBytes&, const HexColorBytes&) = default;
};

// The program's one reading of a hexadecimal colour text (configured colours of the shell and the
// design system's colours alike). Every "#" at either end is dropped (those inside stay); the rest
// is read as an unsigned 64-bit hexadecimal number the way a text scanner does: leading white space
// and line breaks skipped, an optional "0x"/"0X", then digits up to the first other character (0
// when there are none, the largest value on overflow). When exactly 8 characters (Unicode code
// points; a stray byte counts as one) remain after the "#"s went, the number is RRGGBBAA; with any
// other count it is RRGGBB with full opacity (no short form: "FFF" is 0x000FFF). Higher bits are
// ignored. Never fails: a text without digits gives black (transparent black with 8 characters).
HexColorBytes readHexColorText(std::string_view text);

} // namespace LQBatchRename::Infrastructure
