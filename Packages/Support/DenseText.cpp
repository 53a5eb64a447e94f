/*
 * Packs texts into a byte store by leaving out what each shares with the text before it and by
 * keeping a trailing UUID as 16 bytes instead of 36 characters. entryOf works out the split,
 * append stores the remaining bytes, and decode rebuilds the text from the entry and those bytes.
 * The entry itself is not written by append, so the caller has to keep it. Decoding depends on
 * order, since each text is built on the one decoded before it. The number functions store
 * integers in 7-bit groups, lowest first.
 */
#include "Packages/Support/DenseText.h"

#include "Packages/Support/UUID.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <limits>
#include <optional>

namespace BatchRenameCore::DenseText {

namespace {

constexpr std::size_t kUUIDTextSize = 36;

std::uint32_t length(std::size_t size) {
    assert(size <= std::numeric_limits<std::uint32_t>::max());
    return static_cast<std::uint32_t>(size);
}

// The bytes of a UUID's text in the given case, appended to `text`.
void appendUUIDText(std::string& text, const std::uint8_t* bytes, UUIDTail tail) {
    const char* digits = tail == UUIDTail::upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0f]);
    }
}

} // namespace

std::size_t sharedPrefixLength(std::string_view a, std::string_view b) {
    return static_cast<std::size_t>(std::ranges::mismatch(a, b).in1 - a.begin());
}

Entry entryOf(std::string_view text, std::string_view previous) {
    Entry entry;
    std::string_view head = text;
    if (text.size() >= kUUIDTextSize) {
        const std::string_view end = text.substr(text.size() - kUUIDTextSize);
        if (const std::optional<UUID> id = UUID::parse(end)) {
            // The tail is packed only if printing the UUID gives back exactly the same characters;
            // one in mixed case stays ordinary text.
            if (id->uuidString() == end) entry.tail = UUIDTail::upperCase;
            else if (id->lowercaseString() == end) entry.tail = UUIDTail::lowerCase;
            if (entry.tail != UUIDTail::none) head = text.substr(0, text.size() - kUUIDTextSize);
        }
    }
    // Only the head is compared, but against all of `previous`. After "photo-12", the text
    // "photo-34" shares 6 bytes and owns 2.
    const std::size_t shared = sharedPrefixLength(head, previous);
    entry.shared = length(shared);
    entry.own = length(head.size() - shared);
    return entry;
}

void append(std::string& store, std::string_view text, const Entry& entry) {
    store.append(text.substr(entry.shared, entry.own));
    if (entry.tail == UUIDTail::none) return;
    // Needs the same text that entryOf was given, which already parsed this tail successfully.
    const auto id = UUID::parse(text.substr(text.size() - kUUIDTextSize));
    assert(id);
    store.append(reinterpret_cast<const char*>(id->bytes().data()), id->bytes().size());
}

void decode(std::string& text, const Entry& entry, const char* stored) {
    assert(text.size() >= entry.shared);
    // `text` must come in holding the previous decoded text; cutting it back leaves the shared
    // prefix in place.
    text.resize(entry.shared);
    text.append(stored, entry.own);
    if (entry.tail == UUIDTail::none) return;
    std::array<std::uint8_t, 16> bytes{};
    std::memcpy(bytes.data(), stored + entry.own, bytes.size());
    appendUUIDText(text, bytes.data(), entry.tail);
}

void appendNumber(std::string& store, std::uint32_t value) {
    while (value >= 0x80) {
        // The high bit says that more groups follow: 300 is stored as the bytes 0xAC 0x02.
        store.push_back(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    store.push_back(static_cast<char>(value));
}

std::size_t numberSize(std::uint32_t value) {
    std::size_t size = 1;
    for (; value >= 0x80; value >>= 7) ++size;
    return size;
}

std::uint32_t readNumber(std::string_view store, std::size_t& at) {
    std::uint32_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
        // There is no bounds check, so a complete number must start at `at`; readCheckedNumber
        // handles input that may be cut short.
        const auto byte = static_cast<unsigned char>(store[at++]);
        value |= static_cast<std::uint32_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) return value;
    }
}

std::optional<std::uint32_t> readCheckedNumber(std::string_view store, std::size_t& at) {
    std::uint64_t value = 0;
    // Five groups of 7 bits cover a 32-bit value. The 64-bit sum keeps the fifth group's surplus
    // bits, so a value above UINT32_MAX is noticed instead of wrapping. `at` has moved even when
    // nothing is returned.
    for (unsigned shift = 0; shift < 35 && at < store.size(); shift += 7) {
        const auto byte = static_cast<unsigned char>(store[at++]);
        value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) {
            if (value > UINT32_MAX) return std::nullopt;
            return static_cast<std::uint32_t>(value);
        }
    }
    return std::nullopt;
}

} // namespace BatchRenameCore::DenseText
