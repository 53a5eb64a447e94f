#pragma once

#include "Packages/BatchRenameCore/RuleDomain/ChineseConverting.h"

#include <string>
#include <string_view>

namespace BatchRenameCore {

// The converter every rule pipeline uses. Pinyin comes only from the syllable table and override
// list compiled into the program (PinnedPinyinTable), never from the platform; script conversion
// uses ICU's "Hans-Hant" and "Hant-Hans" transforms. Stateless and cheap to copy; the shared
// tables and transforms are built once, on first use.
class PinnedWindowsChineseConverter final : public ChineseConverting {
public:
    // The label of the compiled pinyin data (see tools/generate_pinyin_table.py).
    static constexpr std::string_view pinnedDataVersion = "lqbr-chineseconvert-unihan15-v1";

    PinnedWindowsChineseConverter() = default;

    std::string dataVersion() const override { return std::string(pinnedDataVersion); }

    // One syllable per known character (lower-case ASCII, no tones, "ü" as "v"), nothing
    // between syllables; every other character is copied as it is. «重庆» -> «zhongqing».
    std::string pinyin(std::string_view text) const override;
    // Simplified to traditional script; the input unchanged where no transform applies.
    std::string traditional(std::string_view text) const override;
    // Traditional to simplified script; the input unchanged where no transform applies.
    std::string simplified(std::string_view text) const override;

    friend bool operator==(const PinnedWindowsChineseConverter&, const PinnedWindowsChineseConverter&) {
        return true;
    }
};

} // namespace BatchRenameCore
