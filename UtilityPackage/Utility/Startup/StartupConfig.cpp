#include "UtilityPackage/Utility/Startup/StartupConfig.h"

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONErrors.h"

#include <charconv>

namespace Utility {

namespace {

using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;

const JSONValue* member(const JSONObject& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || found->second.isNull()) return nullptr;
    return &found->second;
}

std::string decodeFsi(const JSONValue* value) {
    if (value == nullptr) return "2";
    if (value->isString()) return value->asString() == "1" ? "1" : "2";
    if (value->isInteger()) return value->asInteger() == 1 ? "1" : "2";
    if (value->isNumber()) return value->asNumber() == 1.0 ? "1" : "2";
    return "2";
}

std::optional<std::string> identifierText(const JSONValue* value) {
    if (value == nullptr) return std::nullopt;
    if (value->isString()) return value->asString();
    if (value->isInteger()) return std::to_string(value->asInteger());
    return std::nullopt;
}

std::int64_t decodeSeconds(const JSONValue* value) {
    if (value == nullptr) return 0;
    std::int64_t seconds = 0;
    if (value->isInteger()) {
        seconds = value->asInteger();
    } else if (value->isString()) {
        std::string_view text = value->asString();
        if (!text.empty() && text.front() == '+') text.remove_prefix(1);
        if (text.empty() || text.front() == '+') return 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
        if (error != std::errc() || end != text.data() + text.size()) return 0;
    }
    return seconds < 0 ? 0 : seconds;
}

} // namespace

std::optional<StartupConfig> StartupConfig::decode(std::string_view bytes) {
    JSONValue json;
    try {
        json = BatchRenameCore::parseJSON(bytes);
    } catch (const BatchRenameCore::DecodingError&) {
        return std::nullopt;
    }
    const JSONObject* object = json.ifObject();
    if (object == nullptr) return std::nullopt;
    StartupConfig config;
    config.fsi = decodeFsi(member(*object, "fsi"));
    if (auto user = identifierText(member(*object, "user_id"))) {
        config.userId = std::move(*user);
    } else if (auto reserved = identifierText(member(*object, "reserved2"))) {
        config.userId = std::move(*reserved);
    }
    config.lastTipUpdateTime = decodeSeconds(member(*object, "last_tip_update_time"));
    if (const JSONValue* name = member(*object, "packagename"); name != nullptr && name->isString())
        config.packageName = name->asString();
    return config;
}

std::string StartupConfig::encoded() const {
    return BatchRenameCore::encodeCanonicalJSON(JSONObject{{"fsi", fsi},
                                                           {"user_id", userId},
                                                           {"last_tip_update_time", lastTipUpdateTime},
                                                           {"packagename", packageName}});
}

} // namespace Utility
