#pragma once

#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/JSONObjectReader.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/Support/ProtocolJSONCodecV1.h"
#include "UtilityPackage/Utility/Models/FlexibleString.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Utility {

struct UtilityClientAdInfo; // UtilityPackage/Utility/Models/UtilityClientAdInfo.h

enum class ClientAdResponseCodingKeys { code, msg, result };
inline constexpr std::array kClientAdResponseCodingKeysRaw{
    std::pair{ClientAdResponseCodingKeys::code, std::string_view{"code"}},
    std::pair{ClientAdResponseCodingKeys::msg, std::string_view{"msg"}},
    std::pair{ClientAdResponseCodingKeys::result, std::string_view{"result"}},
};

} // namespace Utility

template <>
struct BatchRenameCore::RawValueTable<Utility::ClientAdResponseCodingKeys> {
    static constexpr const auto& entries = Utility::kClientAdResponseCodingKeysRaw;
};

namespace Utility {

// The ad route's answer: "code" and "msg" read by the flexible text rule, "result" a list of ad
// items when present and not null. Only decoded, never encoded. Written over the item type so the
// envelope does not depend on the item's decoder; the shell uses `ClientAdResponse`.
template <class Item>
struct BasicClientAdResponse {
    using CodingKeys = ClientAdResponseCodingKeys;

    std::optional<std::string> code;
    std::optional<std::string> msg;
    std::optional<std::vector<Item>> result;

    // Reads "code", then "msg", then "result" with `decodeItem(const JSONValue&) -> Item` for each
    // element. The first failure ends the decoding: DecodingError (typeMismatch) for a body that is
    // not an object or a "result" that is not an array, the item decoder's error for an item.
    template <class ItemDecoder>
    static BasicClientAdResponse fromJSON(const BatchRenameCore::JSONValue& json, ItemDecoder&& decodeItem) {
        const BatchRenameCore::JSONObjectReader reader(json);
        BasicClientAdResponse response;
        response.code = decodeFlexibleStringIfPresent(reader, BatchRenameCore::rawValue(CodingKeys::code));
        response.msg = decodeFlexibleStringIfPresent(reader, BatchRenameCore::rawValue(CodingKeys::msg));
        if (const BatchRenameCore::JSONArray* items = reader.optionalArray(BatchRenameCore::rawValue(CodingKeys::result))) {
            std::vector<Item> decoded;
            decoded.reserve(items->size());
            for (const BatchRenameCore::JSONValue& item : *items) decoded.push_back(decodeItem(item));
            response.result = std::move(decoded);
        }
        return response;
    }

    // The same with the item's own `Item::fromJSON`.
    static BasicClientAdResponse fromJSON(const BatchRenameCore::JSONValue& json)
        requires BatchRenameCore::JSONDecodable<Item>
    {
        return fromJSON(json, [](const BatchRenameCore::JSONValue& value) { return Item::fromJSON(value); });
    }

    friend bool operator==(const BasicClientAdResponse&, const BasicClientAdResponse&) = default;
};

// The shell's ad answer; include UtilityClientAdInfo.h where it is decoded or its list is used.
using ClientAdResponse = BasicClientAdResponse<UtilityClientAdInfo>;

} // namespace Utility
