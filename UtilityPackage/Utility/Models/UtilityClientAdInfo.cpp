#include "UtilityPackage/Utility/Models/UtilityClientAdInfo.h"

#include "Packages/Support/JSONObjectReader.h"
#include "UtilityPackage/Utility/Models/FlexibleInteger.h"
#include "UtilityPackage/Utility/Models/FlexibleString.h"

namespace Utility {

UtilityClientAdInfo UtilityClientAdInfo::fromJSON(const BatchRenameCore::JSONValue& json) {
    const BatchRenameCore::JSONObjectReader reader(json);
    const auto text = [&](const char* key, std::string fallback) {
        return decodeFlexibleStringIfPresent(reader, key).value_or(std::move(fallback));
    };
    const auto integer = [&](const char* key) { return decodeFlexibleIntegerIfPresent(reader, key); };
    UtilityClientAdInfo item;
    item.id = integer("id");
    item.goodsId = integer("goods_id");
    item.backgroundColor = text("background_color", "transparent");
    item.goodsName = text("goods_name", "");
    item.fontSize = integer("font_size").value_or(12);
    item.fontColor = text("font_color", "#444");
    item.url = text("url", "");
    item.sort = integer("sort");
    item.config = text("config", "");
    item.type = integer("type").value_or(0);
    item.aTypeDesc = text("a_type_desc", "");
    item.gradientColor = text("gradient_color", "transparent");
    item.fillet = integer("fillet").value_or(0);
    item.trumpet = text("trumpet", "");
    item.name = text("name", "");
    return item;
}

BatchRenameCore::JSONValue UtilityClientAdInfo::toJSON() const {
    BatchRenameCore::JSONObject object;
    if (id) object.emplace("id", *id);
    if (goodsId) object.emplace("goods_id", *goodsId);
    object.emplace("background_color", backgroundColor);
    object.emplace("goods_name", goodsName);
    object.emplace("font_size", fontSize);
    object.emplace("font_color", fontColor);
    object.emplace("url", url);
    if (sort) object.emplace("sort", *sort);
    object.emplace("config", config);
    object.emplace("type", type);
    object.emplace("a_type_desc", aTypeDesc);
    object.emplace("gradient_color", gradientColor);
    object.emplace("fillet", fillet);
    object.emplace("trumpet", trumpet);
    object.emplace("name", name);
    return object;
}

} // namespace Utility
