#pragma once

namespace BatchRenameCore {

// A character no name the tool writes may hold: the C0 controls, DEL and the punctuation
// < > : " / \ | ? *. Every check of a typed, imported or planned name uses this one set.
constexpr bool isForbiddenFileNameCharacter(char32_t c) {
    if (c <= 0x1F || c == 0x7F) return true;
    switch (c) {
    case '<':
    case '>':
    case ':':
    case '"':
    case '/':
    case '\\':
    case '|':
    case '?':
    case '*': return true;
    default: return false;
    }
}

} // namespace BatchRenameCore
