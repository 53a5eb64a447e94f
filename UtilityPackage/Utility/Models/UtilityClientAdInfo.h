#pragma once

#include "Packages/Support/JSONValue.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Utility {

// One item of the bottom bar's ad strip, an element of the ad answer's "result" list. Texts are
// read by the flexible text rule (FlexibleString.h), integers by the flexible integer rule
// (FlexibleInteger.h); a member that is missing or gives nothing takes the default shown.
// Unknown members are ignored.
struct UtilityClientAdInfo {
    std::optional<std::int64_t> id;            // "id"
    std::optional<std::int64_t> goodsId;       // "goods_id"
    std::string backgroundColor = "transparent"; // "background_color"
    std::string goodsName;                     // "goods_name"
    std::int64_t fontSize = 12;                // "font_size"
    std::string fontColor = "#444";            // "font_color"
    std::string url;                           // "url"
    std::optional<std::int64_t> sort;          // "sort"
    std::string config;                        // "config"
    std::int64_t type = 0;                     // "type"
    std::string aTypeDesc;                     // "a_type_desc"
    std::string gradientColor = "transparent"; // "gradient_color"
    std::int64_t fillet = 0;                   // "fillet": corner radius
    std::string trumpet;                       // "trumpet": the address of the icon picture
    std::string name;                          // "name"

    // Throws BatchRenameCore::DecodingError (typeMismatch) when the value is not an object; a
    // missing or unusable member never fails.
    static UtilityClientAdInfo fromJSON(const BatchRenameCore::JSONValue& json);
    // An object with all fifteen members (integers as JSON integers, texts as strings), leaving
    // out only `id`, `goodsId` and `sort` when they are absent.
    BatchRenameCore::JSONValue toJSON() const;

    friend bool operator==(const UtilityClientAdInfo&, const UtilityClientAdInfo&) = default;
};

} // namespace Utility
