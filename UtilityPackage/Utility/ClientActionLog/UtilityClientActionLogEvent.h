#pragma once

#include "Packages/Support/JSONValue.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace Utility {

// One value of a behaviour-log event's extension data: a JSON-like value of six kinds.
// Equal when the same case with an equal payload.
class UtilityClientActionLogExtValue {
public:
    enum class Case { string, integer, object, numberObject, stringArray, null };

    static UtilityClientActionLogExtValue string(std::string value) { return {std::in_place_type<std::string>, std::move(value)}; }
    static UtilityClientActionLogExtValue integer(std::int64_t value) { return {std::in_place_type<std::int64_t>, value}; }
    static UtilityClientActionLogExtValue object(std::map<std::string, std::string> value) {
        return {std::in_place_type<std::map<std::string, std::string>>, std::move(value)};
    }
    static UtilityClientActionLogExtValue numberObject(std::map<std::string, std::int64_t> value) {
        return {std::in_place_type<std::map<std::string, std::int64_t>>, std::move(value)};
    }
    static UtilityClientActionLogExtValue stringArray(std::vector<std::string> value) {
        return {std::in_place_type<std::vector<std::string>>, std::move(value)};
    }
    static UtilityClientActionLogExtValue null() { return {std::in_place_type<std::monostate>, std::monostate{}}; }

    Case kind() const;
    // The payload of the case; nullptr for every other case.
    const std::string* stringValue() const { return std::get_if<std::string>(&m_payload); }
    const std::int64_t* integerValue() const { return std::get_if<std::int64_t>(&m_payload); }
    const std::map<std::string, std::string>* objectValue() const {
        return std::get_if<std::map<std::string, std::string>>(&m_payload);
    }
    const std::map<std::string, std::int64_t>* numberObjectValue() const {
        return std::get_if<std::map<std::string, std::int64_t>>(&m_payload);
    }
    const std::vector<std::string>* stringArrayValue() const { return std::get_if<std::vector<std::string>>(&m_payload); }

    // The value's JSON form as compact text: a string, an integer number, an object of strings, an
    // object of integer numbers, an array of strings in order, or null.
    std::string jsonValue() const;
    // The same JSON form as a value, for a log that holds it.
    BatchRenameCore::JSONValue toJSON() const;

    friend bool operator==(const UtilityClientActionLogExtValue&, const UtilityClientActionLogExtValue&) = default;

private:
    using Payload = std::variant<std::monostate, std::string, std::int64_t, std::map<std::string, std::string>,
                                 std::map<std::string, std::int64_t>, std::vector<std::string>>;
    // The payload is built in place: a moved-in variant makes GCC 12 report false "may be used
    // uninitialized" warnings at -O2.
    template <class T, class Argument>
    UtilityClientActionLogExtValue(std::in_place_type_t<T> kind, Argument&& value)
        : m_payload(kind, std::forward<Argument>(value)) {}

    Payload m_payload;
};

// One behaviour-log event of the shell: what the user or the application did. Compared field by
// field.
struct UtilityClientActionLogEvent {
    std::string window;
    std::string button;
    std::string type;
    std::map<std::string, UtilityClientActionLogExtValue> extData;
    std::string logType;

    // The event the application reports a finished operation with: window "无", button "button",
    // type "process", log type "1".
    static UtilityClientActionLogEvent winProcess(std::map<std::string, UtilityClientActionLogExtValue> extData);

    friend bool operator==(const UtilityClientActionLogEvent&, const UtilityClientActionLogEvent&) = default;
};

} // namespace Utility
