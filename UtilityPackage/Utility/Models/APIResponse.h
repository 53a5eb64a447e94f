#pragma once

#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/JSONObjectReader.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/Support/ProtocolJSONCodecV1.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace Utility {

// The members of the service's common envelope; any other member is ignored.
// (`errno_` because `errno` is a macro of the C library.)
enum class APIResponseCodingKeys { errno_, resultCode, message, data, res };
inline constexpr std::array kAPIResponseCodingKeysRaw{
    std::pair{APIResponseCodingKeys::errno_, std::string_view{"errno"}},
    std::pair{APIResponseCodingKeys::resultCode, std::string_view{"result_code"}},
    std::pair{APIResponseCodingKeys::message, std::string_view{"message"}},
    std::pair{APIResponseCodingKeys::data, std::string_view{"data"}},
    std::pair{APIResponseCodingKeys::res, std::string_view{"res"}},
};

} // namespace Utility

template <>
struct BatchRenameCore::RawValueTable<Utility::APIResponseCodingKeys> {
    static constexpr const auto& entries = Utility::kAPIResponseCodingKeysRaw;
};

namespace Utility {

// The status code that marks a successful envelope, compared as exact text.
inline constexpr std::string_view kAPIResponseSuccessCode = "1000";
inline constexpr std::string_view kAPIResponseUnknownErrorMessage = "Unknown API error";

// Reads one status member of the envelope ("errno", "result_code", "message"): absent or null
// gives nothing, a string its text; any other JSON value throws DecodingError (typeMismatch).
// These members are strict: the flexible text rule does not apply to them.
std::optional<std::string> readAPIResponseStatusText(const BatchRenameCore::JSONObjectReader& reader,
                                                     APIResponseCodingKeys key);

// The service's common envelope: two status codes, a message and the payload under "data" or
// "res". Only decoded, never encoded.
template <class T>
struct APIResponse {
    using CodingKeys = APIResponseCodingKeys;

    std::optional<std::string> errno_;     // "errno"
    std::optional<std::string> resultCode; // "result_code"
    std::optional<std::string> message;    // "message"
    std::optional<T> data;                 // "data"
    std::optional<T> res;                  // "res"

    // True when "errno" is exactly "1000", or else when "result_code" is exactly "1000".
    bool isSuccess() const {
        return errno_ == kAPIResponseSuccessCode || resultCode == kAPIResponseSuccessCode;
    }
    // "res" when present, else "data" (which may be absent too).
    const std::optional<T>& payload() const { return res ? res : data; }
    // "message" when present, even when empty; else "Unknown API error".
    std::string errorMessage() const { return message ? *message : std::string(kAPIResponseUnknownErrorMessage); }

    // Decodes the envelope; `decodePayload(const JSONValue&) -> T` reads "data" and "res" when
    // they are present and not null. The first failure ends the decoding and is thrown unchanged:
    // DecodingError for a body that is not an object or a status member that is not a string,
    // the payload decoder's own error for a payload that does not decode.
    template <class PayloadDecoder>
    static APIResponse fromJSON(const BatchRenameCore::JSONValue& json, PayloadDecoder&& decodePayload) {
        const BatchRenameCore::JSONObjectReader reader(json);
        APIResponse response;
        response.errno_ = readAPIResponseStatusText(reader, CodingKeys::errno_);
        response.resultCode = readAPIResponseStatusText(reader, CodingKeys::resultCode);
        response.message = readAPIResponseStatusText(reader, CodingKeys::message);
        if (const BatchRenameCore::JSONValue* value = reader.optional(BatchRenameCore::rawValue(CodingKeys::data)))
            response.data.emplace(decodePayload(*value));
        if (const BatchRenameCore::JSONValue* value = reader.optional(BatchRenameCore::rawValue(CodingKeys::res)))
            response.res.emplace(decodePayload(*value));
        return response;
    }

    // The same with the payload's own `T::fromJSON`.
    static APIResponse fromJSON(const BatchRenameCore::JSONValue& json)
        requires BatchRenameCore::JSONDecodable<T>
    {
        return fromJSON(json, [](const BatchRenameCore::JSONValue& value) { return T::fromJSON(value); });
    }

    friend bool operator==(const APIResponse&, const APIResponse&) = default;
};

} // namespace Utility
