#pragma once

#include <string_view>

namespace BatchRenameCore {

// An identifier and nothing else: 1 to 256 bytes of ASCII letters, digits, "-", ".", ":" and "_".
// Journals hold such values where an identifier belongs, never raw paths or free text.
bool isOpaqueJournalValue(std::string_view text);

} // namespace BatchRenameCore
