#pragma once

#include "Packages/Support/DenseText.h"
#include "Packages/Support/JSONValue.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace BatchRenameCore::KeptBytes {

// The form in which what is kept of an executed request is written out of memory (the runtime's
// plan and request, the engine's report), and the checked reading of it. Sizes are eight bytes, little-endian; a text is its size and its bytes; a
// JSON value is a kind byte and its content, so that it reads back as exactly the value it was
// (a whole double stays a double). Whatever is read is checked against the bytes left: a
// truncated or garbled buffer throws ColdBytesUnreadable, never reads beyond its end.

void appendSize(std::string& out, std::uint64_t size);
void appendText(std::string& out, std::string_view text);
void appendJSON(std::string& out, const JSONValue& value);

// Throws ColdBytesUnreadable saying what was malformed.
[[noreturn]] void malformed(const char* what);

class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}

    std::uint8_t byte();
    std::string_view bytes(std::size_t count);
    std::uint64_t size();
    std::string_view text();
    JSONValue json();
    // A DenseText number.
    std::uint32_t number();
    // Skips the stored bytes of a DenseText entry of the given lengths (read before) after checking
    // that it may follow a text of `previousSize` bytes; answers the size of the entry's text.
    std::size_t entry(std::uint32_t shared, std::uint32_t own, std::uint8_t tail, std::size_t previousSize);
    std::size_t left() const { return m_bytes.size() - m_at; }
    // Throws unless every byte was read.
    void finish() const;

private:
    JSONValue json(std::size_t depth);

    std::string_view m_bytes;
    std::size_t m_at = 0;
};

} // namespace BatchRenameCore::KeptBytes
