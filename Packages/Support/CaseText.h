#pragma once

#include "Packages/Support/EnumRawValue.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace BatchRenameCore {

// One fixed text per case, for a case spelled once: an error's case name (what `what()` returns),
// its fixed message or its stable code. One constexpr table of rows in declaration order, beside
// the CaseSpelling tables for errors spelled two ways, read through the same lookup (findRow):
//
//   constexpr std::array kNames{CaseText{Case::tooDeep, "tooDeep"}, ...};
//   static_assert(hasEachCaseOnce(kNames));
//   caseText(kNames, Case::tooDeep, "EncodingError") == "tooDeep"
template <class E>
struct CaseText {
    E value;
    std::string_view text;
};

template <class E>
CaseText(E, const char*) -> CaseText<E>;

// The text of `value`; `fallback` when the table lacks it. Texts and fallbacks are literals, so
// `.data()` is a C string.
template <class E, std::size_t N>
constexpr std::string_view caseText(const std::array<CaseText<E>, N>& table, E value, std::string_view fallback = "") {
    const CaseText<E>* row = findRow(table, &CaseText<E>::value, value);
    return row ? row->text : fallback;
}

// True when no two rows share a case: checked beside each table with static_assert.
template <class E, std::size_t N>
constexpr bool hasEachCaseOnce(const std::array<CaseText<E>, N>& table) {
    return isEachKeyOnce(table, &CaseText<E>::value);
}

} // namespace BatchRenameCore
