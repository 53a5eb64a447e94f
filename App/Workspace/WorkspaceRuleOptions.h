#pragma once

#include "Packages/Support/EnumRawValue.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

// The option vocabulary of the rename-rule workbench and of the creation settings. Each raw value
// is the Chinese text the editor shows and also the text the remembered workbench parameters
// store, so it is compared byte for byte: rawValue(e), fromRawValue<E>(text) (exact match, no
// trimming or folding; anything else gives no value) and allCases<E>() in table order.

namespace LQBatchRename {

// The five tabs of the rename-rule editor: which base-name edit the draft performs.
enum class WorkspaceRuleTab : std::uint8_t { custom, insert, replace, delete_, importRule };
inline constexpr std::array kWorkspaceRuleTabRaw{
    std::pair{WorkspaceRuleTab::custom, std::string_view{"自定义"}},
    std::pair{WorkspaceRuleTab::insert, std::string_view{"插入"}},
    std::pair{WorkspaceRuleTab::replace, std::string_view{"替换"}},
    std::pair{WorkspaceRuleTab::delete_, std::string_view{"删除"}},
    std::pair{WorkspaceRuleTab::importRule, std::string_view{"导入"}},
};

// Where the insert tab puts its text (custom: at an offset in UTF-16 code units).
enum class WorkspaceRulePosition : std::uint8_t { beginning, end, custom };
inline constexpr std::array kWorkspaceRulePositionRaw{
    std::pair{WorkspaceRulePosition::beginning, std::string_view{"开头"}},
    std::pair{WorkspaceRulePosition::end, std::string_view{"末尾"}},
    std::pair{WorkspaceRulePosition::custom, std::string_view{"自定义"}},
};

// Where a sequence token goes; the same texts as WorkspaceRulePosition, a distinct type.
enum class WorkspaceSequencePosition : std::uint8_t { beginning, end, custom };
inline constexpr std::array kWorkspaceSequencePositionRaw{
    std::pair{WorkspaceSequencePosition::beginning, std::string_view{"开头"}},
    std::pair{WorkspaceSequencePosition::end, std::string_view{"末尾"}},
    std::pair{WorkspaceSequencePosition::custom, std::string_view{"自定义"}},
};

// Letter case applied to the new base name.
enum class WorkspaceWordCase : std::uint8_t { none, uppercaseFirst, lowercaseFirst, uppercase, lowercase, uppercaseWordInitials };
inline constexpr std::array kWorkspaceWordCaseRaw{
    std::pair{WorkspaceWordCase::none, std::string_view{"不改变"}},
    std::pair{WorkspaceWordCase::uppercaseFirst, std::string_view{"首字母大写"}},
    std::pair{WorkspaceWordCase::lowercaseFirst, std::string_view{"首字母小写"}},
    std::pair{WorkspaceWordCase::uppercase, std::string_view{"全部大写"}},
    std::pair{WorkspaceWordCase::lowercase, std::string_view{"全部小写"}},
    std::pair{WorkspaceWordCase::uppercaseWordInitials, std::string_view{"每个单词首字母大写"}},
};

// One combined Chinese-script choice; traditional converts towards traditional script.
enum class WorkspaceChineseMode : std::uint8_t { none, pinyin, traditional, simplified };
inline constexpr std::array kWorkspaceChineseModeRaw{
    std::pair{WorkspaceChineseMode::none, std::string_view{"不改变"}},
    std::pair{WorkspaceChineseMode::pinyin, std::string_view{"中文转拼音"}},
    std::pair{WorkspaceChineseMode::traditional, std::string_view{"简体转繁体"}},
    std::pair{WorkspaceChineseMode::simplified, std::string_view{"繁体转简体"}},
};

// The script conversion on its own.
enum class WorkspaceSimplifiedTraditionalMode : std::uint8_t { none, traditional, simplified };
inline constexpr std::array kWorkspaceSimplifiedTraditionalModeRaw{
    std::pair{WorkspaceSimplifiedTraditionalMode::none, std::string_view{"不改变"}},
    std::pair{WorkspaceSimplifiedTraditionalMode::traditional, std::string_view{"简体转繁体"}},
    std::pair{WorkspaceSimplifiedTraditionalMode::simplified, std::string_view{"繁体转简体"}},
};

// The pinyin choice on its own.
enum class WorkspacePinyinMode : std::uint8_t { none, pinyin };
inline constexpr std::array kWorkspacePinyinModeRaw{
    std::pair{WorkspacePinyinMode::none, std::string_view{"不改变"}},
    std::pair{WorkspacePinyinMode::pinyin, std::string_view{"中文转拼音"}},
};

// How the extension is edited: a typed extension, or a replaced text inside it.
enum class WorkspaceExtensionEditMode : std::uint8_t { custom, replace };
inline constexpr std::array kWorkspaceExtensionEditModeRaw{
    std::pair{WorkspaceExtensionEditMode::custom, std::string_view{"自定义"}},
    std::pair{WorkspaceExtensionEditMode::replace, std::string_view{"替换"}},
};

// What the delete tab removes.
enum class WorkspaceDeleteStyle : std::uint8_t { latinLetters, chineseCharacters, digits, specialCharacters, specified };
inline constexpr std::array kWorkspaceDeleteStyleRaw{
    std::pair{WorkspaceDeleteStyle::latinLetters, std::string_view{"所有英文字母"}},
    std::pair{WorkspaceDeleteStyle::chineseCharacters, std::string_view{"所有中文字符"}},
    std::pair{WorkspaceDeleteStyle::digits, std::string_view{"所有数字"}},
    std::pair{WorkspaceDeleteStyle::specialCharacters, std::string_view{"所有特殊字符"}},
    std::pair{WorkspaceDeleteStyle::specified, std::string_view{"删除指定字符"}},
};

// How `specified` deletion chooses its characters: a typed text or a run at an offset.
enum class WorkspaceDeleteMode : std::uint8_t { content, position };
inline constexpr std::array kWorkspaceDeleteModeRaw{
    std::pair{WorkspaceDeleteMode::content, std::string_view{"指定内容"}},
    std::pair{WorkspaceDeleteMode::position, std::string_view{"指定位置"}},
};

// From which end of the base name a positional deletion counts.
enum class WorkspaceDeletePosition : std::uint8_t { beginning, end };
inline constexpr std::array kWorkspaceDeletePositionRaw{
    std::pair{WorkspaceDeletePosition::beginning, std::string_view{"文件名前"}},
    std::pair{WorkspaceDeletePosition::end, std::string_view{"文件名后"}},
};

// The kind of sequence token (rename rules and creation alike).
enum class WorkspaceSequenceMode : std::uint8_t { number, letter, random, date };
inline constexpr std::array kWorkspaceSequenceModeRaw{
    std::pair{WorkspaceSequenceMode::number, std::string_view{"数字"}},
    std::pair{WorkspaceSequenceMode::letter, std::string_view{"字母"}},
    std::pair{WorkspaceSequenceMode::random, std::string_view{"随机字符"}},
    std::pair{WorkspaceSequenceMode::date, std::string_view{"时间"}},
};

// The alphabet of random tokens.
enum class WorkspaceRandomRule : std::uint8_t { digits, letters, digitsAndLetters };
inline constexpr std::array kWorkspaceRandomRuleRaw{
    std::pair{WorkspaceRandomRule::digits, std::string_view{"纯数字"}},
    std::pair{WorkspaceRandomRule::letters, std::string_view{"纯字母"}},
    std::pair{WorkspaceRandomRule::digitsAndLetters, std::string_view{"数字加字母"}},
};

// The two tabs of the creation editor, the import tab first.
enum class WorkspaceCreationTab : std::uint8_t { importRule, custom };
inline constexpr std::array kWorkspaceCreationTabRaw{
    std::pair{WorkspaceCreationTab::importRule, std::string_view{"导入创建"}},
    std::pair{WorkspaceCreationTab::custom, std::string_view{"自定义创建"}},
};

// The label shown before the choice of WorkspaceDeleteMode.
namespace WorkspaceDeleteModeText {
inline constexpr std::string_view editorLabel = "变更方式";
}

// Fixed measures of the rule editor's controls, in points (positionRowCount is a count).
namespace WorkspaceDeleteLayout {
inline constexpr double labelWidth = 61;
inline constexpr double modeOptionWidth = 91;
inline constexpr double positionMenuWidth = 98;
inline constexpr double positionMenuPanelWidth = 120;
inline constexpr double numberWidth = 63;
inline constexpr double controlHeight = 32;
inline constexpr int positionRowCount = 3;
inline constexpr double positionPrefixWidth = 16;
inline constexpr double positionRowSpacing = 6;
inline constexpr double positionBlockLeading = 22;
} // namespace WorkspaceDeleteLayout

namespace WorkspaceConvertLayout {
inline constexpr double labelWidth = 90;
}

namespace WorkspaceRandomLayout {
inline constexpr double ruleWidth = 106;
inline constexpr double ruleMenuWidth = 144;
inline constexpr double controlHeight = 32;
inline constexpr double countWidth = 63;
inline constexpr double controlGap = 16;
} // namespace WorkspaceRandomLayout

namespace WorkspaceDateSequenceLayout {
inline constexpr double fieldWidth = 134;
inline constexpr double typeMenuWidth = 168;
inline constexpr double styleMenuWidth = 268;
inline constexpr double controlHeight = 32;
} // namespace WorkspaceDateSequenceLayout

} // namespace LQBatchRename

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::WorkspaceRuleTab> {
    static constexpr const auto& entries = LQBatchRename::kWorkspaceRuleTabRaw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::WorkspaceRulePosition> {
    static constexpr const auto& entries = LQBatchRename::kWorkspaceRulePositionRaw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::WorkspaceSequencePosition> {
    static constexpr const auto& entries = LQBatchRename::kWorkspaceSequencePositionRaw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::WorkspaceWordCase> {
    static constexpr const auto& entries = LQBatchRename::kWorkspaceWordCaseRaw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::WorkspaceChineseMode> {
    static constexpr const auto& entries = LQBatchRename::kWorkspaceChineseModeRaw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::WorkspaceSimplifiedTraditionalMode> {
    static constexpr const auto& entries = LQBatchRename::kWorkspaceSimplifiedTraditionalModeRaw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::WorkspacePinyinMode> {
    static constexpr const auto& entries = LQBatchRename::kWorkspacePinyinModeRaw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::WorkspaceExtensionEditMode> {
    static constexpr const auto& entries = LQBatchRename::kWorkspaceExtensionEditModeRaw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::WorkspaceDeleteStyle> {
    static constexpr const auto& entries = LQBatchRename::kWorkspaceDeleteStyleRaw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::WorkspaceDeleteMode> {
    static constexpr const auto& entries = LQBatchRename::kWorkspaceDeleteModeRaw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::WorkspaceDeletePosition> {
    static constexpr const auto& entries = LQBatchRename::kWorkspaceDeletePositionRaw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::WorkspaceSequenceMode> {
    static constexpr const auto& entries = LQBatchRename::kWorkspaceSequenceModeRaw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::WorkspaceRandomRule> {
    static constexpr const auto& entries = LQBatchRename::kWorkspaceRandomRuleRaw;
};
template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::WorkspaceCreationTab> {
    static constexpr const auto& entries = LQBatchRename::kWorkspaceCreationTabRaw;
};

namespace LQBatchRename {
using BatchRenameCore::allCases;
using BatchRenameCore::fromRawValue;
using BatchRenameCore::rawValue;
} // namespace LQBatchRename
