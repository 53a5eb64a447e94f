#pragma once

#include "Packages/Support/DigestV1.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/Support/UUID.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace BatchRenameCore {

// Any member name, as a record: made from a name it holds that name and no integer; made from an
// integer n it holds the decimal text of n and n.
struct AnyCodingKey {
    std::string stringValue;
    std::optional<std::int64_t> intValue;

    explicit AnyCodingKey(std::string name) : stringValue(std::move(name)) {}
    explicit AnyCodingKey(std::int64_t n) : stringValue(std::to_string(n)), intValue(n) {}
    friend bool operator==(const AnyCodingKey&, const AnyCodingKey&) = default;
};

// Sorts member names in ascending order of the code points of their canonically composed form
// (byte order for ASCII names).
void sortMemberNames(std::vector<std::string>& names);

// Refuses every member whose name is not in `allowed` (exact text): ProtocolContractError::
// unknownFields with the offending names sorted. A member whose value is null still counts.
void rejectUnknownKeys(const JSONObject& object, std::initializer_list<std::string_view> allowed);

// Typed, strict access to the members of one JSON object. Every fault is a DecodingError that
// names the member's path. Optional getters take null as absent.
class JSONObjectReader {
public:
    // Throws DecodingError::typeMismatch when the value is not an object.
    explicit JSONObjectReader(const JSONValue& value, std::string path = {});

    const JSONObject& object() const { return *m_object; }
    const std::string& path() const { return m_path; }
    std::string memberPath(std::string_view key) const;

    void rejectUnknownKeys(std::initializer_list<std::string_view> allowed) const;

    // The member as written (null included), or nullptr when it is missing.
    const JSONValue* find(std::string_view key) const;
    // The member, present and not null (keyNotFound / valueNotFound otherwise).
    const JSONValue& required(std::string_view key) const;
    // The member when present and not null.
    const JSONValue* optional(std::string_view key) const;

    std::string requiredString(std::string_view key) const;
    std::optional<std::string> optionalString(std::string_view key) const;
    std::int64_t requiredInt64(std::string_view key) const;
    std::optional<std::int64_t> optionalInt64(std::string_view key) const;
    bool requiredBool(std::string_view key) const;
    std::optional<bool> optionalBool(std::string_view key) const;
    UUID requiredUUID(std::string_view key) const;
    std::optional<UUID> optionalUUID(std::string_view key) const;
    DigestV1 requiredDigest(std::string_view key) const;
    std::optional<DigestV1> optionalDigest(std::string_view key) const;
    const JSONArray& requiredArray(std::string_view key) const;
    const JSONArray* optionalArray(std::string_view key) const;
    const JSONObject& requiredObject(std::string_view key) const;
    const JSONObject* optionalObject(std::string_view key) const;

    template <class E>
    E requiredEnum(std::string_view key) const {
        return enumFrom<E>(requiredString(key), key);
    }
    template <class E>
    std::optional<E> optionalEnum(std::string_view key) const {
        std::optional<std::string> text = optionalString(key);
        if (!text) return std::nullopt;
        return enumFrom<E>(*text, key);
    }

private:
    template <class E>
    E enumFrom(const std::string& text, std::string_view key) const {
        std::optional<E> value = fromRawValue<E>(text);
        if (!value) throw DecodingError(DecodingError::Case::dataCorrupted, memberPath(key), "no case for raw value");
        return *value;
    }

    const JSONObject* m_object;
    std::string m_path;
};

// Free helpers for values that are not object members (array elements, bare values).
std::string requireString(const JSONValue& value, const std::string& path);
std::int64_t requireInt64(const JSONValue& value, const std::string& path);
bool requireBool(const JSONValue& value, const std::string& path);
UUID requireUUID(const JSONValue& value, const std::string& path);
const JSONArray& requireArray(const JSONValue& value, const std::string& path);
const JSONObject& requireObject(const JSONValue& value, const std::string& path);
template <class E>
E requireEnum(const JSONValue& value, const std::string& path) {
    std::optional<E> e = fromRawValue<E>(requireString(value, path));
    if (!e) throw DecodingError(DecodingError::Case::dataCorrupted, path, "no case for raw value");
    return *e;
}
std::string elementPath(const std::string& path, std::size_t index);

// Writer-side helpers: leave absent optionals out, never write null.
template <class T, class F>
void setIfPresent(JSONObject& object, std::string key, const std::optional<T>& value, F&& toJSON) {
    if (value) object.insert_or_assign(std::move(key), toJSON(*value));
}

} // namespace BatchRenameCore
