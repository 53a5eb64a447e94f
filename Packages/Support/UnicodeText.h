#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace BatchRenameCore::UnicodeText {

// All functions take UTF-8. Pure ASCII input takes a fast path that never touches ICU.

bool isASCII(std::string_view text);
bool isValidUTF8(std::string_view text);

// Canonically composed form. Invalid UTF-8 is returned unchanged.
std::string toNFC(std::string_view text);
// Canonically decomposed form. Invalid UTF-8 is returned unchanged.
std::string toNFD(std::string_view text);

// Equality by canonical equivalence ("é" precomposed equals "e" + combining acute).
bool canonicallyEqual(std::string_view a, std::string_view b);
// A hash consistent with canonicallyEqual.
std::size_t canonicalHash(std::string_view text);
// Total order by the code points of the canonically composed forms (byte order for ASCII).
bool canonicalLess(std::string_view a, std::string_view b);

// Extended grapheme clusters, as a user counts characters.
std::size_t graphemeCount(std::string_view text);
// Length in UTF-16 code units.
std::size_t utf16Length(std::string_view text);
// Number of Unicode scalars.
std::size_t scalarCount(std::string_view text);

// Functors for unordered containers keyed by canonically equivalent text.
struct CanonicalHash {
    std::size_t operator()(std::string_view text) const { return canonicalHash(text); }
};
struct CanonicalEqual {
    bool operator()(std::string_view a, std::string_view b) const { return canonicallyEqual(a, b); }
};
struct CanonicalLess {
    bool operator()(std::string_view a, std::string_view b) const { return canonicalLess(a, b); }
};

} // namespace BatchRenameCore::UnicodeText
