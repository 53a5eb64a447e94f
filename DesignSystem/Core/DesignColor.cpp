/*
 * Turns a colour text into a DesignColor by copying the four channels the shared reader returns.
 */
#include "DesignSystem/Core/DesignColor.h"

#include "Packages/Support/HexColorText.h"

namespace LQBatchRename {

DesignColor designHex(std::string_view text) {
    const auto bytes = Infrastructure::readHexColorText(text);
    return DesignColor{bytes.red, bytes.green, bytes.blue, bytes.alpha};
}

} // namespace LQBatchRename
