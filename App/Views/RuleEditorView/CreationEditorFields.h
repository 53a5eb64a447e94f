#pragma once

// The logic of the custom creation editor's fields, free of Qt: the name around the sequence
// token, the sequence type's fields and their ranges, the option titles, and what the template
// path field shows.

#include "App/Views/RuleEditorView/RuleEditorBinding.h"
#include "App/Workspace/WorkspaceRuleOptions.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename {

// The sequence token of the creation pattern, matched literally.
inline constexpr std::string_view creationSequenceToken = "{序号}";

// The pattern with every sequence token taken out: what the name field shows.
std::string creationBaseName(std::string_view pattern);

// The pattern for a typed name: the typed tokens are dropped; when `keepsToken`, one token goes
// back at the start, at the end (before "." + `extension` when the name ends with it), or (custom)
// before the character at the offset clamped to 0…number of characters, counting user-perceived
// characters (grapheme clusters), never bytes.
std::string composeCreationPattern(std::string_view typed, bool keepsToken, WorkspaceSequencePosition position,
                                   std::int64_t customOffset,
                                   std::optional<std::string_view> extension = std::nullopt);

// The custom creation editor's name field: reads the pattern without its tokens; a write composes
// the pattern again by the current position and offset and assigns it once.
RuleEditorBinding<std::string> creationBaseNameBinding(WorkspaceRuleEditing& viewModel);

// After the position choice changed: composes the pattern again from its base name, so that the
// token moves to the new position (nothing is written when the pattern stays the same).
void applyCreationSequencePosition(WorkspaceRuleEditing& viewModel);

// One number field of a sequence type: caption, the property it edits, its range, and the gap
// between caption and field and the field's width (points).
struct CreationSequenceNumberField {
    std::string_view caption;
    WorkspacePublishedProperty property;
    std::int64_t minimum;
    std::int64_t maximum;
    double labelSpacing;
    double controlWidth;

    friend bool operator==(const CreationSequenceNumberField&, const CreationSequenceNumberField&) = default;
};

// The number fields of a sequence type, in the order they are laid out: "起始", "增量", "位数" for
// digits (start from 0), "起始", "增量" for letters (start from 1), "字符数" for random
// characters, none for the date.
std::vector<CreationSequenceNumberField> creationSequenceNumberFields(WorkspaceSequenceMode mode);
// The leading indent of the sequence type's fields: 60, except 0 for random characters.
double creationSequenceFieldsLeading(WorkspaceSequenceMode mode);

// Option titles of the sequence fields (also used by the rename sequence rule).
std::string_view randomRuleTitle(WorkspaceRandomRule rule);
std::string_view ruleDateSourceTitle(BatchRenameCore::RuleDateSource source);
// The format's title: a sample, the moment 1 January 2000, 16:00:00 in that format ("2000-01-01",
// "2000年1月1日", …). The title of `chineseDateTime` is "2000年1月1日 16时00分00秒", without the
// zero padding of month and day that the format itself writes.
std::string_view windowsDateFormatTitle(BatchRenameCore::WindowsDateFormat format);
// The date sources the creation feature offers: `current` alone.
std::vector<BatchRenameCore::RuleDateSource> creationDateSourceOptions();

// What the template path field shows.
struct CreationTemplatePathDisplay {
    std::string text;        // the path, or the placeholder when none is chosen
    bool isPlaceholder = false;
    bool canReveal = false;  // a path is chosen (whether it still exists is the reveal's question)

    friend bool operator==(const CreationTemplatePathDisplay&, const CreationTemplatePathDisplay&) = default;
};
inline constexpr std::string_view creationTemplatePlaceholder = "点击导入文件模板";
CreationTemplatePathDisplay creationTemplatePathDisplay(std::string_view templatePath);

} // namespace LQBatchRename
