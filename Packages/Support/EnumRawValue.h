#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

namespace BatchRenameCore {

// The one lookup under every table of fixed texts in this file and in CaseText.h: the first row
// of `table` whose `key` member equals `wanted`, or nullptr when no row does.
template <class Table, class Key, class T>
constexpr const auto* findRow(const Table& table, Key key, const T& wanted) {
    using Row = std::remove_cvref_t<decltype(*std::begin(table))>;
    for (const Row& row : table) {
        if (row.*key == wanted) return &row;
    }
    return static_cast<const Row*>(nullptr);
}

// True when no two rows of `table` share a value in any of `keys`: checked beside each table
// with static_assert, so every lookup by one of those keys has one answer.
template <class Table, class... Keys>
constexpr bool isEachKeyOnce(const Table& table, Keys... keys) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        for (std::size_t j = i + 1; j < table.size(); ++j) {
            if (((table[i].*keys == table[j].*keys) || ...)) return false;
        }
    }
    return true;
}

// Every enumeration with raw values declares one constexpr table of (case, raw value) pairs in
// declaration order and specialises RawValueTable to point at it:
//
//   enum class OperationModeV1 { preview, execute };
//   inline constexpr std::array kOperationModeV1Raw{ std::pair{OperationModeV1::preview, std::string_view{"preview"}}, ... };
//   template <> struct RawValueTable<OperationModeV1> { static constexpr const auto& entries = kOperationModeV1Raw; };
template <class E>
struct RawValueTable;

template <class E>
using RawValueEntry = std::remove_cvref_t<decltype(RawValueTable<E>::entries[0])>;

template <class E>
constexpr std::string_view rawValue(E value) {
    const auto* row = findRow(RawValueTable<E>::entries, &RawValueEntry<E>::first, value);
    return row ? row->second : std::string_view{};
}

// Exact, case-sensitive match; anything else yields no value.
template <class E>
constexpr std::optional<E> fromRawValue(std::string_view text) {
    const auto* row = findRow(RawValueTable<E>::entries, &RawValueEntry<E>::second, text);
    return row ? std::optional<E>(row->first) : std::nullopt;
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
    const CaseSpelling<E>* row = findRow(table, &CaseSpelling<E>::value, value);
    return row ? row->name : "";
}

// The code of `value`; "" when the table lacks it.
template <class E, std::size_t N>
constexpr std::string_view caseCode(const std::array<CaseSpelling<E>, N>& table, E value) {
    const CaseSpelling<E>* row = findRow(table, &CaseSpelling<E>::value, value);
    return row ? row->code : "";
}

// True when no two rows share a case, a name or a code: checked beside each table with
// static_assert, so both directions are one-to-one.
template <class E, std::size_t N>
constexpr bool isOneToOne(const std::array<CaseSpelling<E>, N>& table) {
    return isEachKeyOnce(table, &CaseSpelling<E>::value, &CaseSpelling<E>::name, &CaseSpelling<E>::code);
}

// The case whose code is exactly `code`.
template <class E, std::size_t N>
constexpr std::optional<E> fromCaseCode(const std::array<CaseSpelling<E>, N>& table, std::string_view code) {
    const CaseSpelling<E>* row = findRow(table, &CaseSpelling<E>::code, code);
    return row ? std::optional<E>(row->value) : std::nullopt;
}

} // namespace BatchRenameCore
