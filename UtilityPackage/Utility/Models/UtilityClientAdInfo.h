#pragma once

#include "Packages/BatchRenameCore/OperationContracts/JSONValue.h"

#include <string>

namespace Utility {

// One item of the bottom bar's ad strip, an element of the ad answer's "result" list. Its texts
// are read by the flexible text rule (FlexibleString.h), empty when missing or unusable.
//
// Least form: the item's name, title and link only. Its numeric members, colours and the rest
// of its look, with their defaults and the encoded form, come with a later change; the API
// client returns the list unchanged.
struct UtilityClientAdInfo {
    std::string goodsName; // "goods_name"
    std::string url;       // "url"
    std::string name;      // "name"

    // Throws BatchRenameCore::DecodingError (typeMismatch) when the value is not an object.
    static UtilityClientAdInfo fromJSON(const BatchRenameCore::JSONValue& json);

    friend bool operator==(const UtilityClientAdInfo&, const UtilityClientAdInfo&) = default;
};

} // namespace Utility
