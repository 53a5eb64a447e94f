#pragma once

#include "DesignSystem/Core/DesignColor.h"

#include <string_view>

namespace LQBatchRename {

// The control kit's colour text: every "#" at either end is dropped (nothing else is trimmed);
// exactly six hexadecimal digits then remain, optionally the first of them replaced by a "+" sign,
// and give an opaque colour RRGGBB. Anything else (another length, an opacity pair, the three-digit
// short form, a character that is not a hexadecimal digit, white space) gives opaque black. Never
// fails and reports nothing.
DesignColor workbenchHexColor(std::string_view text);

} // namespace LQBatchRename
