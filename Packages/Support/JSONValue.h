/*
 * Holds one JSON value of any shape in a single variant, with arrays and objects nesting further
 * values. The constructors choose the alternative, kind() reads it back from the variant's index,
 * and the as and if accessors reach the payload. Copying a value copies everything nested in it.
 */
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace BatchRenameCore {

// Declared ahead because the aliases name the class before its definition, while the class stores
// both containers. Objects iterate in ascending name order.
class JSONValue;
using JSONArray = std::vector<JSONValue>;
using JSONObject = std::map<std::string, JSONValue, std::less<>>;

// A free-form JSON value. Equality is by case and payload: an integer never equals a number,
// even with the same value; numbers compare by floating-point equality.
class JSONValue {
public:
    // The order must match the alternatives of m_storage, since kind() casts the index: integer is
    // 1, and std::int64_t is the alternative at index 1. KeptBytes writes this number as its kind
    // byte, so reordering also changes how kept bytes are read.
    enum class Kind { string, integer, number, boolean, array, object, null };

    JSONValue() : m_storage(nullptr) {}
    JSONValue(std::nullptr_t) : m_storage(nullptr) {}
    JSONValue(std::string value) : m_storage(std::move(value)) {}
    // Without this overload a literal would convert to bool ahead of std::string. The pointer must
    // not be null.
    JSONValue(const char* value) : m_storage(std::string(value)) {}
    JSONValue(std::int64_t value) : m_storage(value) {}
    // Without this overload an int would be ambiguous between the std::int64_t, double and bool
    // constructors.
    JSONValue(int value) : m_storage(static_cast<std::int64_t>(value)) {}
    JSONValue(double value) : m_storage(value) {}
    JSONValue(bool value) : m_storage(value) {}
    JSONValue(JSONArray value) : m_storage(std::move(value)) {}
    JSONValue(JSONObject value) : m_storage(std::move(value)) {}

    static JSONValue null() { return JSONValue(); }

    Kind kind() const { return static_cast<Kind>(m_storage.index()); }
    bool isString() const { return kind() == Kind::string; }
    bool isInteger() const { return kind() == Kind::integer; }
    bool isNumber() const { return kind() == Kind::number; }
    bool isBoolean() const { return kind() == Kind::boolean; }
    bool isArray() const { return kind() == Kind::array; }
    bool isObject() const { return kind() == Kind::object; }
    bool isNull() const { return kind() == Kind::null; }

    // Accessors; calling the wrong one is a programming error (std::bad_variant_access).
    const std::string& asString() const { return std::get<std::string>(m_storage); }
    std::int64_t asInteger() const { return std::get<std::int64_t>(m_storage); }
    double asNumber() const { return std::get<double>(m_storage); }
    bool asBoolean() const { return std::get<bool>(m_storage); }
    const JSONArray& asArray() const { return std::get<JSONArray>(m_storage); }
    JSONArray& asArray() { return std::get<JSONArray>(m_storage); }
    const JSONObject& asObject() const { return std::get<JSONObject>(m_storage); }
    JSONObject& asObject() { return std::get<JSONObject>(m_storage); }

    // Null when the value is of another kind, so one call both tests and reads.
    const std::string* ifString() const { return std::get_if<std::string>(&m_storage); }
    const JSONArray* ifArray() const { return std::get_if<JSONArray>(&m_storage); }
    const JSONObject* ifObject() const { return std::get_if<JSONObject>(&m_storage); }

    // Containers compare element by element, so a NaN anywhere inside makes a value unequal even
    // to its copy.
    friend bool operator==(const JSONValue& a, const JSONValue& b) { return a.m_storage == b.m_storage; }

private:
    // Alternatives in the order of Kind.
    std::variant<std::string, std::int64_t, double, bool, JSONArray, JSONObject, std::nullptr_t> m_storage;
};

} // namespace BatchRenameCore
