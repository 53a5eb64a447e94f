#pragma once

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONValue.h"

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace BatchRenameCore {

// A contract value writes itself as a JSONValue and reads itself strictly from one.
template <class T>
concept JSONEncodable = requires(const T& value) {
    { value.toJSON() } -> std::convertible_to<JSONValue>;
};
template <class T>
concept JSONDecodable = requires(const JSONValue& json) {
    { T::fromJSON(json) } -> std::convertible_to<T>;
};

namespace ProtocolJSONCodecV1 {

inline constexpr std::int64_t supportedSchemaVersion = 1;

inline std::string encode(const JSONValue& value) { return encodeCanonicalJSON(value); }

template <JSONEncodable T>
std::string encode(const T& value) {
    return encodeCanonicalJSON(value.toJSON());
}

template <JSONDecodable T>
T decode(std::string_view bytes, const JSONReadLimits& limits = {}) {
    return T::fromJSON(parseJSON(bytes, limits));
}

// Turns a received document into the exact bytes the core would have written.
template <class T>
    requires JSONEncodable<T> && JSONDecodable<T>
std::string canonicalize(std::string_view bytes, const JSONReadLimits& limits = {}) {
    return encode(decode<T>(bytes, limits));
}

} // namespace ProtocolJSONCodecV1
} // namespace BatchRenameCore
