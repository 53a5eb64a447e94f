/*
 * Turns a hexadecimal colour text into channel shares by dividing each byte by 255, so 255 becomes
 * exactly 1.
 */
#include "UtilityPackage/Utility/Windows/UtilityHexColor.h"

#include "Packages/Support/HexColorText.h"

namespace Utility {

UtilitySRGBColor utilityColorFromHex(std::string_view text) {
    const auto bytes = LQBatchRename::Infrastructure::readHexColorText(text);
    return {bytes.red / 255.0, bytes.green / 255.0, bytes.blue / 255.0, bytes.alpha / 255.0};
}

} // namespace Utility
