#pragma once

#include "Packages/Support/EnumRawValue.h"

#include <array>
#include <string_view>
#include <utility>

namespace LQBatchRename {

// The colour theme the user prefers. The raw values are part of the stored settings record.
enum class DesignThemePreference { system, light, dark, highContrast };

inline constexpr std::array kDesignThemePreferenceRaw{
    std::pair{DesignThemePreference::system, std::string_view{"system"}},
    std::pair{DesignThemePreference::light, std::string_view{"light"}},
    std::pair{DesignThemePreference::dark, std::string_view{"dark"}},
    std::pair{DesignThemePreference::highContrast, std::string_view{"high-contrast"}},
};

// How much animation the user wants. The raw values are part of the stored settings record.
enum class DesignMotionPreference { system, full, reduced };

inline constexpr std::array kDesignMotionPreferenceRaw{
    std::pair{DesignMotionPreference::system, std::string_view{"system"}},
    std::pair{DesignMotionPreference::full, std::string_view{"full"}},
    std::pair{DesignMotionPreference::reduced, std::string_view{"reduced"}},
};

} // namespace LQBatchRename

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::DesignThemePreference> {
    static constexpr const auto& entries = LQBatchRename::kDesignThemePreferenceRaw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::DesignMotionPreference> {
    static constexpr const auto& entries = LQBatchRename::kDesignMotionPreferenceRaw;
};
