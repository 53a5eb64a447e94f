#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace BatchRenameCore::DenseText {

// How one text of a sequence is held: its first `shared` bytes are those of the text decoded
// before it, then come `own` bytes of its own, then, when the text ends in an identifier written
// as the UUID type writes it (36 characters, every letter upper case or every letter lower case),
// that identifier's 16 bytes. Every text held this way decodes to exactly the bytes it was.
enum class UUIDTail : std::uint8_t { none, upperCase, lowerCase };

struct Entry {
    std::uint32_t shared = 0;
    std::uint32_t own = 0;
    UUIDTail tail = UUIDTail::none;

    // How many bytes the entry's text takes in the store.
    std::size_t storedSize() const { return own + (tail == UUIDTail::none ? 0 : 16); }
};

// How many leading bytes `a` and `b` have in common.
std::size_t sharedPrefixLength(std::string_view a, std::string_view b);

// The entry of `text` after `previous` (pass an empty `previous` for a text that shares nothing).
Entry entryOf(std::string_view text, std::string_view previous);

// Appends what `entry` of `text` holds of it to `store`.
void append(std::string& store, std::string_view text, const Entry& entry);

// `text` holds the text decoded before the entry (at least `entry.shared` bytes of it); it is
// replaced by the entry's text, whose own bytes start at `stored`.
void decode(std::string& text, const Entry& entry, const char* stored);

// Lengths held in a text: seven bits a byte, lowest first; the top bit says another byte follows.
void appendNumber(std::string& store, std::uint32_t value);
std::size_t numberSize(std::uint32_t value);
// Reads the number at `at` and moves `at` past it.
std::uint32_t readNumber(std::string_view store, std::size_t& at);
// The same for bytes that may be damaged: absent when the number runs past the end of `store` or
// does not fit 32 bits (then `at` is left anywhere).
std::optional<std::uint32_t> readCheckedNumber(std::string_view store, std::size_t& at);

} // namespace BatchRenameCore::DenseText
