#include "UtilityPackage/Utility/ClientActionLog/UtilityClientActionLogEvent.h"

#include <nlohmann/json.hpp>

namespace Utility {

UtilityClientActionLogExtValue::Case UtilityClientActionLogExtValue::kind() const {
    struct Kind {
        Case operator()(const std::monostate&) const { return Case::null; }
        Case operator()(const std::string&) const { return Case::string; }
        Case operator()(const std::int64_t&) const { return Case::integer; }
        Case operator()(const std::map<std::string, std::string>&) const { return Case::object; }
        Case operator()(const std::map<std::string, std::int64_t>&) const { return Case::numberObject; }
        Case operator()(const std::vector<std::string>&) const { return Case::stringArray; }
    };
    return std::visit(Kind{}, m_payload);
}

std::string UtilityClientActionLogExtValue::jsonValue() const {
    const nlohmann::json json = std::visit(
        [](const auto& payload) -> nlohmann::json {
            if constexpr (std::is_same_v<std::decay_t<decltype(payload)>, std::monostate>) {
                return nullptr;
            } else {
                return payload;
            }
        },
        m_payload);
    // Invalid UTF-8 is replaced rather than refused: a log value never stops the caller.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

BatchRenameCore::JSONValue UtilityClientActionLogExtValue::toJSON() const {
    struct Convert {
        BatchRenameCore::JSONValue operator()(const std::monostate&) const { return nullptr; }
        BatchRenameCore::JSONValue operator()(const std::string& value) const { return value; }
        BatchRenameCore::JSONValue operator()(const std::int64_t& value) const { return value; }
        BatchRenameCore::JSONValue operator()(const std::map<std::string, std::string>& value) const {
            BatchRenameCore::JSONObject object;
            for (const auto& [key, member] : value) object.emplace(key, member);
            return object;
        }
        BatchRenameCore::JSONValue operator()(const std::map<std::string, std::int64_t>& value) const {
            BatchRenameCore::JSONObject object;
            for (const auto& [key, member] : value) object.emplace(key, member);
            return object;
        }
        BatchRenameCore::JSONValue operator()(const std::vector<std::string>& value) const {
            return BatchRenameCore::JSONArray(value.begin(), value.end());
        }
    };
    return std::visit(Convert{}, m_payload);
}

UtilityClientActionLogEvent UtilityClientActionLogEvent::winProcess(
    std::map<std::string, UtilityClientActionLogExtValue> extData) {
    return {"无", "button", "process", std::move(extData), "1"};
}

} // namespace Utility
