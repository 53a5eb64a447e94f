#pragma once

#include "Packages/Support/EnumRawValue.h"

#include <array>
#include <string_view>
#include <utility>

namespace LQBatchRename::Infrastructure {

// Where processed items go.
enum class FileProcessingModeV1 { inPlace, moveToFolder, copyToFolder };

inline constexpr std::array kFileProcessingModeV1Raw{
    std::pair{FileProcessingModeV1::inPlace, std::string_view{"in-place"}},
    std::pair{FileProcessingModeV1::moveToFolder, std::string_view{"move-to-folder"}},
    std::pair{FileProcessingModeV1::copyToFolder, std::string_view{"copy-to-folder"}},
};

// True for the two modes that put items into a destination folder.
constexpr bool requiresDestination(FileProcessingModeV1 mode) { return mode != FileProcessingModeV1::inPlace; }

// What happens when a target name is taken.
enum class FileProcessingConflictPolicyV1 { noOverwrite, automaticRename };

inline constexpr std::array kFileProcessingConflictPolicyV1Raw{
    std::pair{FileProcessingConflictPolicyV1::noOverwrite, std::string_view{"no-overwrite"}},
    std::pair{FileProcessingConflictPolicyV1::automaticRename, std::string_view{"automatic-rename"}},
};

} // namespace LQBatchRename::Infrastructure

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::Infrastructure::FileProcessingModeV1> {
    static constexpr const auto& entries = LQBatchRename::Infrastructure::kFileProcessingModeV1Raw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::Infrastructure::FileProcessingConflictPolicyV1> {
    static constexpr const auto& entries = LQBatchRename::Infrastructure::kFileProcessingConflictPolicyV1Raw;
};
