/*
 * Gives typed access to parsed JSON in two steps: a lookup decides whether a member is there, then
 * a free helper checks its type. The required and optional getters differ only in the lookup, so a
 * present value of the wrong type is refused by both. Paths are carried along so that an error
 * names the exact place, and nested readers extend them. Arrays and objects are handed out by
 * reference or pointer into the document, while strings are copied.
 */
#include "Packages/Support/JSONObjectReader.h"

#include "Packages/Support/ProtocolContractError.h"
#include "Packages/Support/UnicodeText.h"

#include <algorithm>

namespace BatchRenameCore {

namespace {

// Being noreturn lets the helpers below end with this call instead of a return value.
[[noreturn]] void typeMismatch(const std::string& path, const char* expected) {
    throw DecodingError(DecodingError::Case::typeMismatch, path, std::string("expected ") + expected);
}

} // namespace

void sortMemberNames(std::vector<std::string>& names) {
    std::sort(names.begin(), names.end(), UnicodeText::CanonicalLess{});
}

void rejectUnknownKeys(const JSONObject& object, std::initializer_list<std::string_view> allowed) {
    std::vector<std::string> unknown;
    for (const auto& [name, value] : object) {
        // Compared as exact text, so a name that differs only in case or in Unicode composition
        // counts as unknown.
        if (std::find(allowed.begin(), allowed.end(), std::string_view(name)) == allowed.end()) unknown.push_back(name);
    }
    if (unknown.empty()) return;
    // The full list is gathered before throwing, so one error reports all the offending names, in
    // an order that does not depend on how the object stores them.
    sortMemberNames(unknown);
    throw ProtocolContractError::unknownFields(std::move(unknown));
}

// The reader keeps a pointer into `value` and no copy, so the document must outlive it; do not
// construct one from a temporary.
JSONObjectReader::JSONObjectReader(const JSONValue& value, std::string path)
    : m_object(value.ifObject()), m_path(std::move(path)) {
    // Uses m_path, because `path` has already been moved from.
    if (m_object == nullptr) typeMismatch(m_path, "an object");
}

// With the path "items[3]" and the key "eligibility" this gives "items[3].eligibility"; at the
// root the key stands alone, without a leading dot.
std::string JSONObjectReader::memberPath(std::string_view key) const {
    if (m_path.empty()) return std::string(key);
    return m_path + "." + std::string(key);
}

void JSONObjectReader::rejectUnknownKeys(std::initializer_list<std::string_view> allowed) const {
    // The qualified name is needed: inside the class the member of the same name hides the free
    // function.
    BatchRenameCore::rejectUnknownKeys(*m_object, allowed);
}

const JSONValue* JSONObjectReader::find(std::string_view key) const {
    const auto it = m_object->find(key);
    return it == m_object->end() ? nullptr : &it->second;
}

const JSONValue& JSONObjectReader::required(std::string_view key) const {
    const JSONValue* value = find(key);
    if (value == nullptr) throw DecodingError(DecodingError::Case::keyNotFound, memberPath(key));
    // Must follow the missing check, which guards the dereference. Values such as false, 0 or an
    // empty string are not null and pass.
    if (value->isNull()) throw DecodingError(DecodingError::Case::valueNotFound, memberPath(key));
    return *value;
}

// Treats missing and null alike but does not look at the type. Callers that must tell the two
// apart use find().
const JSONValue* JSONObjectReader::optional(std::string_view key) const {
    const JSONValue* value = find(key);
    return (value == nullptr || value->isNull()) ? nullptr : value;
}

std::string JSONObjectReader::requiredString(std::string_view key) const {
    return requireString(required(key), memberPath(key));
}

std::optional<std::string> JSONObjectReader::optionalString(std::string_view key) const {
    const JSONValue* value = optional(key);
    if (value == nullptr) return std::nullopt;
    return requireString(*value, memberPath(key));
}

std::int64_t JSONObjectReader::requiredInt64(std::string_view key) const {
    return requireInt64(required(key), memberPath(key));
}

std::optional<std::int64_t> JSONObjectReader::optionalInt64(std::string_view key) const {
    const JSONValue* value = optional(key);
    if (value == nullptr) return std::nullopt;
    return requireInt64(*value, memberPath(key));
}

bool JSONObjectReader::requiredBool(std::string_view key) const { return requireBool(required(key), memberPath(key)); }

std::optional<bool> JSONObjectReader::optionalBool(std::string_view key) const {
    const JSONValue* value = optional(key);
    if (value == nullptr) return std::nullopt;
    return requireBool(*value, memberPath(key));
}

UUID JSONObjectReader::requiredUUID(std::string_view key) const { return requireUUID(required(key), memberPath(key)); }

std::optional<UUID> JSONObjectReader::optionalUUID(std::string_view key) const {
    const JSONValue* value = optional(key);
    if (value == nullptr) return std::nullopt;
    return requireUUID(*value, memberPath(key));
}

DigestV1 JSONObjectReader::requiredDigest(std::string_view key) const {
    // The digest type does its own checking and gets the member path for its errors.
    return DigestV1::fromJSON(required(key), memberPath(key));
}

std::optional<DigestV1> JSONObjectReader::optionalDigest(std::string_view key) const {
    const JSONValue* value = optional(key);
    if (value == nullptr) return std::nullopt;
    return DigestV1::fromJSON(*value, memberPath(key));
}

// The reference points into the document and stays good only as long as the document lives
// unchanged.
const JSONArray& JSONObjectReader::requiredArray(std::string_view key) const {
    return requireArray(required(key), memberPath(key));
}

// A null pointer means missing or null. An empty array gives a valid pointer to it, so test the
// pointer and the size separately.
const JSONArray* JSONObjectReader::optionalArray(std::string_view key) const {
    const JSONValue* value = optional(key);
    if (value == nullptr) return nullptr;
    return &requireArray(*value, memberPath(key));
}

const JSONObject& JSONObjectReader::requiredObject(std::string_view key) const {
    return requireObject(required(key), memberPath(key));
}

const JSONObject* JSONObjectReader::optionalObject(std::string_view key) const {
    const JSONValue* value = optional(key);
    if (value == nullptr) return nullptr;
    return &requireObject(*value, memberPath(key));
}

std::string requireString(const JSONValue& value, const std::string& path) {
    if (const std::string* text = value.ifString()) return *text;
    typeMismatch(path, "a string");
}

std::int64_t requireInt64(const JSONValue& value, const std::string& path) {
    // Checked before asInteger(), so a value of another kind ends as a typeMismatch with its path.
    if (!value.isInteger()) typeMismatch(path, "an integer");
    return value.asInteger();
}

bool requireBool(const JSONValue& value, const std::string& path) {
    if (!value.isBoolean()) typeMismatch(path, "a boolean");
    return value.asBoolean();
}

// Two different errors can come out: a value that is not a string is a typeMismatch, while a
// string that does not parse is dataCorrupted.
UUID requireUUID(const JSONValue& value, const std::string& path) {
    std::optional<UUID> id = UUID::parse(requireString(value, path));
    if (!id) throw DecodingError(DecodingError::Case::dataCorrupted, path, "malformed UUID");
    return *id;
}

const JSONArray& requireArray(const JSONValue& value, const std::string& path) {
    if (const JSONArray* array = value.ifArray()) return *array;
    typeMismatch(path, "an array");
}

const JSONObject& requireObject(const JSONValue& value, const std::string& path) {
    if (const JSONObject* object = value.ifObject()) return *object;
    typeMismatch(path, "an object");
}

// For "items" and 3 this gives "items[3]", ready to be passed as the path of a helper or of a
// reader for that element.
std::string elementPath(const std::string& path, std::size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

} // namespace BatchRenameCore
