/*
 * Writes JSONValue trees as canonical text and reads JSON text back into such trees. Writing is a
 * recursive walk by appendValue that appends to the caller's string; when it throws, text from
 * values already written stays in that string. Reading checks the raw bytes first, then lets
 * nlohmann's parser send events to a ValueBuilder, which assembles the tree on a stack. A handler
 * that returns false stops the parser, and the builder keeps the first error until take() throws
 * it. Both directions use wholeInInt64Range, so a whole double ends up as the same integer whether
 * it is written or read.
 */
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/CanonicalJSONObject.h"

#include "Packages/Support/JSONErrors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>
#include <nlohmann/json.hpp>
#include <unicode/utf8.h>

namespace BatchRenameCore {

namespace {

// Bounds the recursion of appendValue and estimatedLength, which use a stack frame per level. The
// root is at depth 0, so a value at depth 512 is still written and one at 513 is refused.
constexpr std::size_t kMaxWriteDepth = 512;

// Where the writer is, as a chain of member names on the stack. The dotted text that errors
// carry is only built when one is thrown, so writing allocates nothing per member.
struct WritePath {
    // Points into a calling frame, so a path is valid only while that call runs. The root has no
    // parent and an empty name.
    const WritePath* parent = nullptr;
    std::string_view name;

    std::string text() const {
        if (parent == nullptr) return std::string(name);
        // The root contributes an empty prefix and no dot, so root, "a", "b" gives "a.b".
        std::string prefix = parent->text();
        return prefix.empty() ? std::string(name) : prefix + "." + std::string(name);
    }
};

bool wholeInInt64Range(double d) {
    // The upper bound is exclusive because 2^63 does not fit an int64, while -2^63 does. INT64_MAX
    // has no exact double and would round up to 2^63. Callers rely on this test to make their cast
    // to int64 well defined.
    return std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0;
}

void appendInteger(std::string& out, std::int64_t value) {
    // The longest int64, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendDouble(std::string& out, double value, const WritePath& path) {
    if (!std::isfinite(value)) throw EncodingError(EncodingError::Case::nonFiniteNumber, path.text());
    if (wholeInInt64Range(value)) {
        appendInteger(out, static_cast<std::int64_t>(value));
        return;
    }
    // Shortest round-trip digits, then laid out the way Python's repr does.
    char buffer[40];
    // The scientific form gives one digit before the point and a signed exponent, which is easy to
    // take apart: 0.00015 becomes "1.5e-04", so the digits are "15" and the exponent is -4.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t ePos = sci.find('e');
    std::string_view mantissa = sci.substr(0, ePos);
    // The copy into a std::string supplies the terminating NUL atoi needs; atoi also accepts the
    // leading '+' or '-'.
    int exponent = std::atoi(std::string(sci.substr(ePos + 1)).c_str());
    bool negative = false;
    if (!mantissa.empty() && mantissa.front() == '-') {
        negative = true;
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') digits.push_back(c);
    }
    if (negative) out.push_back('-');
    if (exponent >= -4 && exponent < 16) {
        if (exponent >= 0) {
            // An exponent of n means n + 1 digits stand before the point: 12.5 arrives as
            // "1.25e+01", so two of the digits "125" go before it.
            const std::size_t intDigits = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= intDigits) {
                out += digits;
                out.append(intDigits - digits.size(), '0');
                out += ".0";
            } else {
                out.append(digits, 0, intDigits);
                out.push_back('.');
                out.append(digits, intDigits, std::string::npos);
            }
        } else {
            out += "0.";
            // The point moves left by the exponent: for "15" and -4, three zeros follow "0." and
            // the result is 0.00015.
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        }
        return;
    }
    out.push_back(digits[0]);
    if (digits.size() > 1) {
        out.push_back('.');
        out.append(digits, 1, std::string::npos);
    }
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    const int magnitude = exponent < 0 ? -exponent : exponent;
    // The exponent has at least two digits, so 1.5e-7 is written as 1.5e-07, while 1e+20 needs no
    // padding.
    if (magnitude < 10) out.push_back('0');
    appendInteger(out, magnitude);
}

void appendString(std::string& out, std::string_view text, const WritePath& path) {
    static constexpr char hex[] = "0123456789abcdef";
    // U8_NEXT below walks the text with int32_t indices, so a longer text cannot be scanned and is
    // refused before anything is written.
    if (text.size() > static_cast<std::size_t>(INT32_MAX))
        throw EncodingError(EncodingError::Case::invalidUTF8, path.text());
    // One pass that validates the UTF-8 and escapes as it goes; runs of plain bytes are copied
    // whole. On a fault the text written so far is taken back, so `out` is left as it was.
    const std::size_t rollback = out.size();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    out.push_back('"');
    std::int32_t runStart = 0;
    std::int32_t i = 0;
    while (i < length) {
        const std::uint8_t c = bytes[i];
        if (c >= 0x80) {
            UChar32 scalar = 0;
            // Moves `i` past the whole sequence and makes `scalar` negative when it is malformed.
            // Well-formed bytes stay part of the current run and are copied unescaped.
            U8_NEXT(bytes, i, length, scalar);
            if (scalar < 0) { // ill-formed, overlong, surrogate or beyond U+10FFFF
                out.resize(rollback);
                throw EncodingError(EncodingError::Case::invalidUTF8, path.text());
            }
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        // Copies the plain bytes before the character to be escaped, then starts the next run
        // after it. For a"b this copies a, writes the escaped quote, and leaves b for the append
        // after the loop.
        out.append(text, static_cast<std::size_t>(runStart), static_cast<std::size_t>(i - runStart));
        runStart = ++i;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    out.append(text, static_cast<std::size_t>(runStart), std::string::npos);
    out.push_back('"');
}

void appendValue(std::string& out, const JSONValue& value, std::size_t depth, const WritePath& path) {
    if (depth > kMaxWriteDepth) throw EncodingError(EncodingError::Case::tooDeep, path.text());
    switch (value.kind()) {
    case JSONValue::Kind::string: appendString(out, value.asString(), path); return;
    case JSONValue::Kind::integer: appendInteger(out, value.asInteger()); return;
    case JSONValue::Kind::number: appendDouble(out, value.asNumber(), path); return;
    case JSONValue::Kind::boolean: out += value.asBoolean() ? "true" : "false"; return;
    case JSONValue::Kind::null: out += "null"; return;
    case JSONValue::Kind::array: {
        out.push_back('[');
        bool first = true;
        for (const JSONValue& element : value.asArray()) {
            if (!first) out.push_back(',');
            first = false;
            // Elements get the array's own path, so an error inside an array names the array and
            // not the index.
            appendValue(out, element, depth + 1, path);
        }
        out.push_back(']');
        return;
    }
    case JSONValue::Kind::object: {
        // std::map orders by bytes, which for UTF-8 is code-point order.
        out.push_back('{');
        bool first = true;
        for (const auto& [name, member] : value.asObject()) {
            if (!first) out.push_back(',');
            first = false;
            // A bad name is reported under the enclosing object's path, since the name itself may
            // not be valid text.
            appendString(out, name, path);
            out.push_back(':');
            // The temporary path lives until the call returns, which is long enough for every
            // nested path that points to it.
            appendValue(out, member, depth + 1, WritePath{&path, name});
        }
        out.push_back('}');
        return;
    }
    }
}

std::size_t decimalLength(std::int64_t value) {
    std::size_t length = value < 0 ? 2 : 1;
    // The negation is done in unsigned arithmetic because INT64_MIN has no positive int64
    // counterpart. For -42 the count starts at 2 for the sign and one digit, and one division
    // makes it 3.
    for (std::uint64_t rest = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
         rest >= 10; rest /= 10)
        ++length;
    return length;
}

// The length of the canonical text, exact but for escapes (which only add) and a generous
// allowance per floating-point number. Reserving it up front spares a large document the chain
// of doubling reallocations, which costs more than this walk over the tree.
std::size_t estimatedLength(const JSONValue& value, std::size_t depth) {
    if (depth > kMaxWriteDepth) return 0; // the writer refuses it anyway
    switch (value.kind()) {
    case JSONValue::Kind::string: return value.asString().size() + 2;
    case JSONValue::Kind::integer: return decimalLength(value.asInteger());
    // The longest double text, such as -1.7976931348623157e+308, has 24 characters.
    case JSONValue::Kind::number: return 24;
    case JSONValue::Kind::boolean: return 5;
    case JSONValue::Kind::null: return 4;
    case JSONValue::Kind::array: {
        // With n elements, n at least 1, there are n - 1 commas and two brackets, n + 1 in all.
        std::size_t length = 1 + value.asArray().size();
        for (const JSONValue& element : value.asArray()) length += estimatedLength(element, depth + 1);
        return length;
    }
    case JSONValue::Kind::object: {
        std::size_t length = 1 + value.asObject().size();
        for (const auto& [name, member] : value.asObject())
            length += name.size() + 3 + estimatedLength(member, depth + 1); // "name":
        return length;
    }
    }
    return 0;
}

// Builds JSONValue directly from nlohmann's event parser, refusing what the canonical form
// cannot hold.
class ValueBuilder final : public nlohmann::json_sax<nlohmann::json> {
public:
    ValueBuilder(std::size_t maxDepth, std::size_t allowedBytes, std::size_t maxArrayElements)
        : m_maxDepth(maxDepth), m_allowedBytes(allowedBytes), m_maxArrayElements(maxArrayElements) {}

    bool null() override { return add(JSONValue()); }
    bool boolean(bool v) override { return add(JSONValue(v)); }
    bool number_integer(number_integer_t v) override { return add(JSONValue(static_cast<std::int64_t>(v))); }
    // nlohmann reports integers without a minus sign here, so 7 arrives by this way. Values above
    // INT64_MAX become doubles and may lose low digits.
    bool number_unsigned(number_unsigned_t v) override {
        if (v <= static_cast<number_unsigned_t>(INT64_MAX)) return add(JSONValue(static_cast<std::int64_t>(v)));
        return add(JSONValue(static_cast<double>(v)));
    }
    bool number_float(number_float_t v, const string_t&) override {
        if (!std::isfinite(v)) return fail(DecodingError::Case::dataCorrupted, "number out of range");
        if (wholeInInt64Range(v)) return add(JSONValue(static_cast<std::int64_t>(v)));
        return add(JSONValue(v));
    }
    bool string(string_t& v) override {
        // Charged before the string is moved into the tree, by its capacity rather than its
        // length, since the capacity is what stays allocated.
        if (!charge(heapBytes(v))) return false;
        return add(JSONValue(std::move(v)));
    }
    bool binary(binary_t&) override { return fail(DecodingError::Case::dataCorrupted, "binary value"); }
    bool start_object(std::size_t) override { return open(JSONValue(JSONObject{})); }
    bool key(string_t& k) override {
        // A member holds its key, its value and a tree node.
        if (!charge(kMemberBytes + heapBytes(k))) return false;
        // The name waits in the innermost container's slot until its value is complete and add()
        // takes it. In {"a":{"b":1}}, "a" waits in the outer slot while "b" uses the inner one.
        m_keys.back() = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(JSONValue(JSONArray{})); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
        if (!m_error) m_error = DecodingError(DecodingError::Case::dataCorrupted, "", "byte " + std::to_string(position) + ": " + e.what());
        return false;
    }

    JSONValue take() {
        // The error is checked first, because a stopped parse usually leaves no root either. The
        // root is moved out, so this is called once, after parsing.
        if (m_error) throw *m_error;
        if (!m_root) throw DecodingError(DecodingError::Case::dataCorrupted, "", "empty document");
        return std::move(*m_root);
    }
    const std::optional<DecodingError>& error() const { return m_error; }

private:
    // A member's own bytes beside its key's and value's heap: the tree node's links and colour,
    // the key, the value and the allocator's header.
    static constexpr std::size_t kMemberBytes = 32 + sizeof(std::string) + sizeof(JSONValue) + 16;

    // The heap a string holds beyond itself (none while it fits in place).
    static std::size_t heapBytes(const std::string& text) {
        // Up to 15 characters fit inside the string object itself, as in libstdc++. Beyond that
        // the extra 1 is the terminating NUL and 16 the allocator's header, so a capacity of 20
        // counts as 37 bytes.
        return text.capacity() > 15 ? text.capacity() + 1 + 16 : 0;
    }

    bool charge(std::size_t bytes) {
        // Subtracting from the allowance avoids the overflow that adding to m_usedBytes could
        // cause. It needs m_usedBytes never to exceed m_allowedBytes, which holds from the start
        // because parseJSON allows at least the root's size.
        if (bytes > m_allowedBytes - m_usedBytes) {
            return fail(DecodingError::Case::tooLarge, "values past " + std::to_string(m_allowedBytes) + " bytes");
        }
        m_usedBytes += bytes;
        return true;
    }

    bool fail(DecodingError::Case kind, std::string detail) {
        if (!m_error) m_error = DecodingError(kind, "", std::move(detail));
        return false;
    }

    bool open(JSONValue container) {
        // Counts the containers currently open, so with a limit of 128 the 129th nested one is
        // refused.
        if (m_stack.size() >= m_maxDepth) return fail(DecodingError::Case::tooDeep, "nesting deeper than " + std::to_string(m_maxDepth));
        m_stack.push_back(std::move(container));
        // Arrays get a key slot too, although they never fill it, so that m_keys and m_stack stay
        // the same length and their last entries belong together.
        m_keys.emplace_back();
        return true;
    }

    bool close() {
        // The finished container leaves the stack before add() runs, so add() sees its parent on
        // top, or an empty stack when it is the root.
        JSONValue done = std::move(m_stack.back());
        m_stack.pop_back();
        m_keys.pop_back();
        return add(std::move(done));
    }

    bool add(JSONValue value) {
        if (m_stack.empty()) {
            m_root = std::move(value);
            return true;
        }
        JSONValue& top = m_stack.back();
        if (top.isArray()) {
            JSONArray& array = top.asArray();
            if (array.size() >= m_maxArrayElements) {
                return fail(DecodingError::Case::tooLarge, "array of more than " + std::to_string(m_maxArrayElements) + " elements");
            }
            if (array.size() == array.capacity()) {
                // Grown by doubling; both blocks are held while the elements move.
                const std::size_t old = array.capacity();
                // Capacity goes 0, 4, 8, 16. Growing from 4 to 8 charges 8 slots while the old 4
                // still count, then gives the 4 back, so the limit covers the peak during the
                // move.
                const std::size_t grown = std::max<std::size_t>(4, old * 2);
                if (!charge(grown * sizeof(JSONValue))) return false;
                array.reserve(grown);
                m_usedBytes -= old * sizeof(JSONValue);
            }
            array.push_back(std::move(value));
            return true;
        }
        // On a duplicate name try_emplace leaves the existing member alone, and `it` points to it,
        // which gives the message its name.
        auto [it, inserted] = top.asObject().try_emplace(std::move(m_keys.back()), std::move(value));
        if (!inserted) return fail(DecodingError::Case::dataCorrupted, "duplicate member \"" + it->first + "\"");
        return true;
    }

    std::size_t m_maxDepth;
    std::size_t m_allowedBytes;
    std::size_t m_maxArrayElements;
    std::size_t m_usedBytes = sizeof(JSONValue); // the root
    std::vector<JSONValue> m_stack;
    std::vector<std::string> m_keys;
    std::optional<JSONValue> m_root;
    std::optional<DecodingError> m_error;
};

} // namespace

void appendCanonicalJSON(std::string& out, const JSONValue& value) { appendValue(out, value, 0, WritePath{}); }

namespace {

// Writes the object made of `members` (name order; `writeMember(out, member, path)` writes a
// member's value) and the string members `addedStrings`, each where its name falls.
template <class Members, class WriteMember>
void appendObjectWithAddedStrings(std::string& out, const Members& members,
                                  std::initializer_list<std::pair<std::string_view, std::string_view>> addedStrings,
                                  WriteMember writeMember) {
    // The added members, in name order, are written among the others where their names fall.
    std::vector<std::pair<std::string_view, std::string_view>> added(addedStrings);
    // The merge below walks both sequences once, so the added members must be in the same byte
    // order as `members`.
    std::sort(added.begin(), added.end());
    auto next = added.begin();
    const WritePath root{};
    bool first = true;
    const auto separate = [&] {
        if (!first) out.push_back(',');
        first = false;
    };
    // Writes the added members whose names sort before `*name`; a null pointer means no member
    // follows and writes all that are left. With members a and m and added names id and v, the
    // order becomes a, id, m, v.
    const auto writeAddedBefore = [&](const std::string_view* name) {
        for (; next != added.end() && (name == nullptr || next->first < *name); ++next) {
            separate();
            appendString(out, next->first, root);
            out.push_back(':');
            appendString(out, next->second, WritePath{&root, next->first});
        }
    };
    out.push_back('{');
    for (const auto& [name, member] : members) {
        const std::string_view view(name);
        writeAddedBefore(&view);
        separate();
        appendString(out, view, root);
        out.push_back(':');
        writeMember(out, member, WritePath{&root, view});
    }
    writeAddedBefore(nullptr);
    out.push_back('}');
}

} // namespace

void appendCanonicalJSONObject(std::string& out, const JSONObject& members,
                               std::initializer_list<std::pair<std::string_view, std::string_view>> addedStrings) {
    appendObjectWithAddedStrings(out, members, addedStrings, [](std::string& to, const JSONValue& member, const WritePath& path) {
        // The members sit inside an object at depth 0, so they start at 1 and meet the depth limit
        // exactly where appendCanonicalJSON would.
        appendValue(to, member, 1, path);
    });
}

void appendCanonicalJSONStringObject(std::string& out, std::span<const std::pair<std::string_view, std::string_view>> members,
                                     std::initializer_list<std::pair<std::string_view, std::string_view>> addedStrings) {
    appendObjectWithAddedStrings(out, members, addedStrings, [](std::string& to, std::string_view text, const WritePath& path) {
        appendString(to, text, path);
    });
}

std::string encodeCanonicalJSON(const JSONValue& value) {
    std::string out;
    out.reserve(estimatedLength(value, 0));
    appendCanonicalJSON(out, value);
    return out;
}

JSONValue parseJSON(std::string_view bytes, const JSONReadLimits& limits) {
    if (bytes.size() > limits.maxBytes)
        throw DecodingError(DecodingError::Case::tooLarge, "", std::to_string(bytes.size()) + " bytes");
    // The event parser takes a NUL byte for the end of its input and would return the document
    // before it, whatever follows. JSON text never holds a raw NUL (inside a string it is written
    // \u0000), so any NUL byte means the bytes are damaged.
    if (const std::size_t nul = bytes.find('\0'); nul != std::string_view::npos)
        throw DecodingError(DecodingError::Case::dataCorrupted, "", "NUL byte at " + std::to_string(nul));
    const std::size_t perByte = limits.decodedBytesPerInputByte;
    // The division guards the product against overflow, and the inner max guards the division
    // against a zero factor. With the default limits, 1 MiB of input would give 8 MiB and is
    // raised to 32 MiB, while 10 MiB gives 80 MiB.
    const std::size_t allowed = std::max(limits.minimumDecodedBytes,
                                         bytes.size() > SIZE_MAX / std::max<std::size_t>(perByte, 1) ? SIZE_MAX : bytes.size() * perByte);
    ValueBuilder builder(limits.maxDepth, std::max(allowed, sizeof(JSONValue)), limits.maxArrayElements);
    try {
        // The `true` refuses anything but whitespace after the document, and the `false` makes
        // comments a syntax error. The returned flag is not needed, because take() throws whatever
        // error the builder kept.
        nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &builder, nlohmann::json::input_format_t::json, true, false);
    } catch (const nlohmann::json::exception& e) {
        throw DecodingError(DecodingError::Case::dataCorrupted, "", e.what());
    }
    return builder.take();
}

} // namespace BatchRenameCore
