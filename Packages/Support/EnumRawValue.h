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

// An enumeration spelled two ways, typically an error's cases: the case name in lowerCamelCase
// (what `what()` returns) and the stable code in kebab-case. One constexpr table of rows in
// declaration order gives both spellings and the way back from a code:
//
//   inline constexpr std::array kBookmarkErrorSpellings{
//       CaseSpelling{Case::itemNotFound, "itemNotFound", "item-not-found"}, ...};
//   caseName(kBookmarkErrorSpellings, Case::itemNotFound) == "itemNotFound"
template <class E>
struct CaseSpelling {
    E value;
    std::string_view name;
    std::string_view code;
};

template <class E>
CaseSpelling(E, const char*, const char*) -> CaseSpelling<E>;

// The case name of `value`; "" (a literal, so `.data()` is a C string) when the table lacks it.
template <class E, std::size_t N>
constexpr std::string_view caseName(const std::array<CaseSpelling<E>, N>& table, E value) {
    for (const CaseSpelling<E>& row : table) {
        if (row.value == value) return row.name;
    }
    return "";
}

// The code of `value`; "" when the table lacks it.
template <class E, std::size_t N>
constexpr std::string_view caseCode(const std::array<CaseSpelling<E>, N>& table, E value) {
    for (const CaseSpelling<E>& row : table) {
        if (row.value == value) return row.code;
    }
    return "";
}

// True when no two rows share a case, a name or a code: checked beside each table with
// static_assert, so both directions are one-to-one.
template <class E, std::size_t N>
constexpr bool isOneToOne(const std::array<CaseSpelling<E>, N>& table) {
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = i + 1; j < N; ++j) {
            if (table[i].value == table[j].value || table[i].name == table[j].name || table[i].code == table[j].code)
                return false;
        }
    }
    return true;
}

// The case whose code is exactly `code`.
template <class E, std::size_t N>
constexpr std::optional<E> fromCaseCode(const std::array<CaseSpelling<E>, N>& table, std::string_view code) {
    for (const CaseSpelling<E>& row : table) {
        if (row.code == code) return row.value;
    }
    return std::nullopt;
}

} // namespace BatchRenameCore
