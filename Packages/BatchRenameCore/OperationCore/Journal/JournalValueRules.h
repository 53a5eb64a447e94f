#pragma once

#include <string_view>

namespace BatchRenameCore {

// An identifier and nothing else: 1 to 256 bytes of ASCII letters, digits, "-", ".", ":" and "_".
// Journals hold such values where an identifier belongs, never raw paths or free text.
bool isOpaqueJournalValue(std::string_view text);

// A relative path that cannot leave its root: not empty, no leading "/", no "\", and no empty,
// "." or ".." piece between slashes.
bool isSafeRelativePath(std::string_view path);

} // namespace BatchRenameCore
