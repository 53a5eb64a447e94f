#pragma once

#include "Packages/Support/EnumRawValue.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace LQBatchRename {

// The list layout family of a feature: it decides the list's columns.
enum class WorkspaceListKind : std::uint8_t { rename, attributes, extract, create };

// The eight features of the workbench. The raw value is the feature's Chinese title; it is what
// the remembered workbench parameters key their per-feature entries by, so it stays byte-exact.
enum class WorkspaceFeature : std::uint8_t {
    fileRename,
    folderRename,
    fileAttributes,
    folderAttributes,
    fileExtraction,
    folderExtraction,
    createFolders,
    createFiles,
};

inline constexpr std::array kWorkspaceFeatureRaw{
    std::pair{WorkspaceFeature::fileRename, std::string_view{"文件重命名"}},
    std::pair{WorkspaceFeature::folderRename, std::string_view{"文件夹重命名"}},
    std::pair{WorkspaceFeature::fileAttributes, std::string_view{"文件时间属性"}},
    std::pair{WorkspaceFeature::folderAttributes, std::string_view{"文件夹时间属性"}},
    std::pair{WorkspaceFeature::fileExtraction, std::string_view{"提取文件名称"}},
    std::pair{WorkspaceFeature::folderExtraction, std::string_view{"提取文件夹名称"}},
    std::pair{WorkspaceFeature::createFolders, std::string_view{"批量新建文件夹"}},
    std::pair{WorkspaceFeature::createFiles, std::string_view{"批量创建文件"}},
};

} // namespace LQBatchRename

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::WorkspaceFeature> {
    static constexpr const auto& entries = LQBatchRename::kWorkspaceFeatureRaw;
};

namespace LQBatchRename {

// Whole-string match against the eight titles; anything else (a case name, padded text) gives none.
constexpr std::optional<WorkspaceFeature> workspaceFeatureFromRawValue(std::string_view text) {
    return BatchRenameCore::fromRawValue<WorkspaceFeature>(text);
}
// rawValue(feature) gives the title; allCases<WorkspaceFeature>() the declaration order.
using BatchRenameCore::allCases;
using BatchRenameCore::fromRawValue;
using BatchRenameCore::rawValue;

// The per-feature constants, one row per case in declaration order.
struct WorkspaceFeatureTraits {
    std::string_view systemImage;
    WorkspaceListKind listKind;
    std::string_view primaryActionTitle;
    std::string_view countNoun;
    std::string_view undoActionTitle;
    bool isAttributeFeature;
    bool isExtractionFeature;
    bool isCreationFeature;
    bool allowsListNameSort;
    bool importsFilesFromFolders;
    bool showsListUndo;
};

inline constexpr std::array<WorkspaceFeatureTraits, 8> kWorkspaceFeatureTraits{{
    {"doc.text", WorkspaceListKind::rename, "开始重命名", "文件", "命名撤销", false, false, false, true, true, true},
    {"folder", WorkspaceListKind::rename, "开始重命名", "文件夹", "命名撤销", false, false, false, true, false, true},
    {"clock", WorkspaceListKind::attributes, "开始修改", "文件", "修改撤销", true, false, false, true, true, true},
    {"clock", WorkspaceListKind::attributes, "开始修改", "文件夹", "修改撤销", true, false, false, true, false, true},
    {"doc.text.magnifyingglass", WorkspaceListKind::extract, "开始提取", "文件", "撤销", false, true, false, true, true,
     false},
    {"folder.badge.gearshape", WorkspaceListKind::extract, "开始提取", "文件夹", "撤销", false, true, false, true, false,
     false},
    {"folder.badge.plus", WorkspaceListKind::create, "开始生成", "文件夹", "撤销", false, false, true, false, false, false},
    {"doc.badge.plus", WorkspaceListKind::create, "开始生成", "文件", "撤销", false, false, true, false, false, false},
}};

constexpr const WorkspaceFeatureTraits& traits(WorkspaceFeature feature) {
    return kWorkspaceFeatureTraits[static_cast<std::size_t>(feature)];
}

// The name of the symbol image shown for the feature (the views map it to an icon of their own).
constexpr std::string_view systemImage(WorkspaceFeature f) { return traits(f).systemImage; }
constexpr WorkspaceListKind listKind(WorkspaceFeature f) { return traits(f).listKind; }
// The caption of the workbench's start button.
constexpr std::string_view primaryActionTitle(WorkspaceFeature f) { return traits(f).primaryActionTitle; }
// The noun used when items of the feature are counted: "文件" or "文件夹".
constexpr std::string_view countNoun(WorkspaceFeature f) { return traits(f).countNoun; }
constexpr std::string_view undoActionTitle(WorkspaceFeature f) { return traits(f).undoActionTitle; }
constexpr bool isRenameFeature(WorkspaceFeature f) {
    return f == WorkspaceFeature::fileRename || f == WorkspaceFeature::folderRename;
}
constexpr bool isAttributeFeature(WorkspaceFeature f) { return traits(f).isAttributeFeature; }
constexpr bool isExtractionFeature(WorkspaceFeature f) { return traits(f).isExtractionFeature; }
constexpr bool isCreationFeature(WorkspaceFeature f) { return traits(f).isCreationFeature; }
constexpr bool allowsListNameSort(WorkspaceFeature f) { return traits(f).allowsListNameSort; }
// True exactly for the three file features that list existing files.
constexpr bool importsFilesFromFolders(WorkspaceFeature f) { return traits(f).importsFilesFromFolders; }
constexpr bool showsListUndo(WorkspaceFeature f) { return traits(f).showsListUndo; }
constexpr std::string_view workbenchTitle(WorkspaceFeature) { return "工作台"; }
// The case's own name ("fileRename"), as log and diagnostic texts write a feature.
constexpr std::string_view caseName(WorkspaceFeature f) {
    constexpr std::array<std::string_view, 8> names{"fileRename",       "folderRename",     "fileAttributes",
                                                    "folderAttributes", "fileExtraction",   "folderExtraction",
                                                    "createFolders",    "createFiles"};
    return names[static_cast<std::size_t>(f)];
}

// The three orders in which features are offered. `createFiles` is in `allCases` only.
namespace WorkspaceFeatureCases {
inline constexpr std::array<WorkspaceFeature, 8> allCases{
    WorkspaceFeature::fileRename,       WorkspaceFeature::folderRename,     WorkspaceFeature::fileAttributes,
    WorkspaceFeature::folderAttributes, WorkspaceFeature::fileExtraction,   WorkspaceFeature::folderExtraction,
    WorkspaceFeature::createFolders,    WorkspaceFeature::createFiles,
};
inline constexpr std::array<WorkspaceFeature, 7> navigationCases{
    WorkspaceFeature::fileRename,       WorkspaceFeature::folderRename,     WorkspaceFeature::fileAttributes,
    WorkspaceFeature::folderAttributes, WorkspaceFeature::fileExtraction,   WorkspaceFeature::folderExtraction,
    WorkspaceFeature::createFolders,
};
inline constexpr std::array<WorkspaceFeature, 7> homeGridCases{
    WorkspaceFeature::fileRename,   WorkspaceFeature::fileExtraction,   WorkspaceFeature::fileAttributes,
    WorkspaceFeature::createFolders, WorkspaceFeature::folderRename,    WorkspaceFeature::folderExtraction,
    WorkspaceFeature::folderAttributes,
};
} // namespace WorkspaceFeatureCases

} // namespace LQBatchRename
