/*
 * Writes sizes, texts and JSON values to a byte string and reads them back with bounds checks. The
 * append functions build on appendSize(), and the Reader's methods mirror them while moving one
 * position, m_at, through a view of the buffer. byte(), size(), text() and json() rely on the
 * bounds check in bytes(), and a failed check ends in malformed(). A caller reads in the order of
 * writing and calls finish() last.
 */
#include "Packages/Support/KeptBytes.h"

#include "Packages/Support/ColdBytes.h"

#include <bit>
#include <cstring>
#include <limits>
#include <utility>

namespace BatchRenameCore::KeptBytes {



namespace {

// The outermost value is at depth 0, so a value inside 128 containers is read and one inside 129
// throws. This bounds the recursion of Reader::json().
constexpr std::size_t kMaxDepth = 128; // as deep as a JSON document the system reads
constexpr std::size_t kKeptBytesUUIDTextSize = 36;

} // namespace

void appendSize(std::string& out, std::uint64_t size) {
    // Lowest byte first: 258 becomes the bytes 2 and 1, then six zeros.
    for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<char>((size >> shift) & 0xff));
}

void appendText(std::string& out, std::string_view text) {
    appendSize(out, text.size());
    out.append(text);
}

void appendJSON(std::string& out, const JSONValue& value) {
    // The kind goes first because json() chooses its branch by it. An array holding one null is
    // the byte 4, eight size bytes for 1, then the byte 6.
    out.push_back(static_cast<char>(value.kind()));
    switch (value.kind()) {
    case JSONValue::Kind::string: appendText(out, value.asString()); break;
    // A negative integer is written as its two's complement pattern, -1 as eight 0xff bytes, and
    // the cast in json() restores it.
    case JSONValue::Kind::integer: appendSize(out, static_cast<std::uint64_t>(value.asInteger())); break;
    // The bits are kept rather than a decimal text, so nothing is rounded and -0.0 keeps its sign.
    case JSONValue::Kind::number: appendSize(out, std::bit_cast<std::uint64_t>(value.asNumber())); break;
    case JSONValue::Kind::boolean: out.push_back(value.asBoolean() ? 1 : 0); break;
    case JSONValue::Kind::array:
        appendSize(out, value.asArray().size());
        for (const JSONValue& element : value.asArray()) appendJSON(out, element);
        break;
    case JSONValue::Kind::object:
        appendSize(out, value.asObject().size());
        for (const auto& [name, member] : value.asObject()) {
            appendText(out, name);
            appendJSON(out, member);
        }
        break;
    case JSONValue::Kind::null: break;
    }
}

void malformed(const char* what) { throw ColdBytesUnreadable(std::string("kept bytes are malformed: ") + what); }

std::uint8_t Reader::byte() { return static_cast<std::uint8_t>(bytes(1)[0]); }

std::string_view Reader::bytes(std::size_t count) {
    // Comparing with left() instead of adding count to m_at keeps a huge count from overflowing
    // past the check.
    if (count > left()) malformed("truncated");
    // The view points into the caller's buffer, which must outlive it.
    const std::string_view out = m_bytes.substr(m_at, count);
    m_at += count;
    return out;
}

std::uint64_t Reader::size() {
    const std::string_view raw = bytes(8);
    std::uint64_t value = 0;
    // Starts at the highest byte. The unsigned cast keeps a byte such as 0xff from sign-extending
    // into the bytes above it.
    for (int i = 7; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(raw[static_cast<std::size_t>(i)]);
    return value;
}

std::string_view Reader::text() {
    const std::uint64_t count = size();
    // With equal widths the cast below loses nothing, so a huge size reaches the check in bytes()
    // unshortened.
    static_assert(sizeof(std::size_t) == sizeof(std::uint64_t));
    return bytes(static_cast<std::size_t>(count));
}

JSONValue Reader::json() { return json(0); }

JSONValue Reader::json(std::size_t depth) {
    if (depth > kMaxDepth) malformed("nesting too deep");
    switch (static_cast<JSONValue::Kind>(byte())) {
    case JSONValue::Kind::string: return JSONValue(std::string(text()));
    case JSONValue::Kind::integer: return JSONValue(static_cast<std::int64_t>(size()));
    case JSONValue::Kind::number: return JSONValue(std::bit_cast<double>(size()));
    case JSONValue::Kind::boolean: {
        const std::uint8_t value = byte();
        if (value > 1) malformed("boolean");
        return JSONValue(value == 1);
    }
    case JSONValue::Kind::array: {
        const std::uint64_t count = size();
        // Has to come before reserve(), where a garbled count would ask for a huge allocation.
        if (count > left()) malformed("array beyond the end"); // every element takes a byte at least
        JSONArray array;
        array.reserve(static_cast<std::size_t>(count));
        for (std::uint64_t i = 0; i < count; ++i) array.push_back(json(depth + 1));
        return JSONValue(std::move(array));
    }
    case JSONValue::Kind::object: {
        const std::uint64_t count = size();
        // A member takes at least nine bytes, so this bound is loose; the reads in the loop catch
        // a count that is still too large.
        if (count > left()) malformed("object beyond the end");
        JSONObject object;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::string name(text());
            // emplace() keeps the first member and answers false for a second one of the same
            // name.
            if (!object.emplace(std::move(name), json(depth + 1)).second) malformed("repeated member");
        }
        return JSONValue(std::move(object));
    }
    case JSONValue::Kind::null: return JSONValue();
    }
    malformed("unknown JSON kind");
}

std::uint32_t Reader::number() {
    const auto value = DenseText::readCheckedNumber(m_bytes, m_at);
    if (!value) malformed("number");
    return *value;
}

std::size_t Reader::entry(std::uint32_t shared, std::uint32_t own, std::uint8_t tail, std::size_t previousSize) {
    if (tail > static_cast<std::uint8_t>(DenseText::UUIDTail::lowerCase)) malformed("text tail");
    DenseText::Entry entry;
    entry.shared = shared;
    entry.own = own;
    entry.tail = static_cast<DenseText::UUIDTail>(tail);
    if (entry.shared > previousSize) malformed("shared beyond the previous text");
    bytes(entry.storedSize());
    // With shared 10, own 5 and a tail other than none, the answer is 10 + 5 + 36 = 51.
    return std::size_t{entry.shared} + entry.own + (entry.tail == DenseText::UUIDTail::none ? 0 : kKeptBytesUUIDTextSize);
}

void Reader::finish() const {
    if (m_at != m_bytes.size()) malformed("bytes left over");
}

} // namespace BatchRenameCore::KeptBytes
