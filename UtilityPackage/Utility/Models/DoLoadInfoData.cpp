#include "UtilityPackage/Utility/Models/DoLoadInfoData.h"

#include "Packages/Support/JSONObjectReader.h"
#include "Packages/Support/TextTrimming.h"
#include "UtilityPackage/Utility/Models/FlexibleInteger.h"

namespace Utility {

namespace {

constexpr std::string_view kClientAdKey = "ad";
constexpr std::string_view kEnabled = "1";

void putIfPresent(BatchRenameCore::JSONObject& object, const char* key, const std::optional<std::string>& value) {
    if (value) object.emplace(key, *value);
}

} // namespace

std::map<std::string, std::string, std::less<>> DoLoadInfoData::loadUrlItems() const {
    std::map<std::string, std::string, std::less<>> items;
    if (!loadUrlRaw) return items;
    const std::string_view raw = *loadUrlRaw;
    std::size_t start = 0;
    while (start <= raw.size()) {
        const std::size_t end = std::min(raw.find(';', start), raw.size());
        std::string_view piece = raw.substr(start, end - start);
        start = end + 1;
        // Colons before the key are skipped; the first colon after it ends the key.
        const std::size_t keyStart = piece.find_first_not_of(':');
        if (keyStart == std::string_view::npos) continue;
        piece.remove_prefix(keyStart);
        const std::size_t colon = piece.find(':');
        if (colon == std::string_view::npos || colon + 1 == piece.size()) continue;
        items.insert_or_assign(std::string(piece.substr(0, colon)), std::string(piece.substr(colon + 1)));
    }
    return items;
}

std::optional<std::int64_t> DoLoadInfoData::nonnegativeLoadUrlInteger(std::string_view key) const {
    const auto items = loadUrlItems();
    const auto found = items.find(key);
    if (found == items.end()) return std::nullopt;
    const std::optional<std::int64_t> value =
        parseDecimalInteger(LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks(found->second));
    if (!value || *value < 0) return std::nullopt;
    return value;
}

bool DoLoadInfoData::isClientAdEnabled() const {
    const auto items = loadUrlItems();
    const auto found = items.find(kClientAdKey);
    return found != items.end() && LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks(found->second) == kEnabled;
}

DoLoadInfoData DoLoadInfoData::fromJSON(const BatchRenameCore::JSONValue& json) {
    const BatchRenameCore::JSONObjectReader reader(json);
    DoLoadInfoData info;
    info.olVersion = reader.optionalString("OlVersion");
    info.version = reader.optionalString("Version");
    info.updateMemo = reader.optionalString("UpdateMemo");
    info.loadUrlRaw = reader.optionalString("LoadUrl");
    return info;
}

BatchRenameCore::JSONValue DoLoadInfoData::toJSON() const {
    BatchRenameCore::JSONObject object;
    putIfPresent(object, "OlVersion", olVersion);
    putIfPresent(object, "Version", version);
    putIfPresent(object, "UpdateMemo", updateMemo);
    putIfPresent(object, "LoadUrl", loadUrlRaw);
    return object;
}

} // namespace Utility
