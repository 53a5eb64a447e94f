#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace BatchRenameCore {

// Every enumeration with raw values declares one constexpr table of (case, raw value) pairs in
// declaration order and specialises RawValueTable to point at it:
//
//   enum class OperationModeV1 { preview, execute };
//   inline constexpr std::array kOperationModeV1Raw{ std::pair{OperationModeV1::preview, std::string_view{"preview"}}, ... };
//   template <> struct RawValueTable<OperationModeV1> { static constexpr const auto& entries = kOperationModeV1Raw; };
template <class E>
struct RawValueTable;

template <class E>
constexpr std::string_view rawValue(E value) {
    for (const auto& [c, raw] : RawValueTable<E>::entries) {
        if (c == value) return raw;
    }
    return {};
}

// Exact, case-sensitive match; anything else yields no value.
template <class E>
constexpr std::optional<E> fromRawValue(std::string_view text) {
    for (const auto& [c, raw] : RawValueTable<E>::entries) {
        if (raw == text) return c;
    }
    return std::nullopt;
}

template <class E>
constexpr auto allCases() {
    constexpr auto& entries = RawValueTable<E>::entries;
    std::array<E, entries.size()> out{};
    for (std::size_t i = 0; i < entries.size(); ++i) out[i] = entries[i].first;
    return out;
}

} // namespace BatchRenameCore
