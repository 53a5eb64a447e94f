/*
 * Translates between the creation pattern held by the model, which may contain a sequence token,
 * and the plain base name the user edits. Reading strips the token; writing composes the pattern
 * again from the typed text, the token's presence in the current pattern, the sequence position
 * with its offset, and the extension the file kind requires. The remaining functions are fixed
 * tables that give the editor its number fields, titles and template path text for each choice.
 */
#include "App/Views/RuleEditorView/CreationEditorFields.h"

#include "App/Workspace/CreationPreviewNaming.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceRuleEditing.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "Features/Creation/CreationDraftAdapterV1.h"

namespace LQBatchRename {

namespace {

using BatchRenameCore::RuleDateSource;
using BatchRenameCore::WindowsDateFormat;

// holdsToken() searches for one constant while the adapter strips the other. If they differed, a
// token could be found but not removed, so the build stops instead.
static_assert(creationSequenceToken == CreationDraftAdapterV1::sequencePlaceholder);

bool holdsToken(std::string_view pattern) { return pattern.find(creationSequenceToken) != std::string_view::npos; }

} // namespace

std::string creationBaseName(std::string_view pattern) { return CreationDraftAdapterV1::withoutSequencePlaceholders(pattern); }

std::string composeCreationPattern(std::string_view typed, bool keepsToken, WorkspaceSequencePosition position,
                                   std::int64_t customOffset, std::optional<std::string_view> extension) {
    return CreationPreviewNaming::patternPlacingSequence(typed, keepsToken, position, customOffset, extension);
}

// The binding keeps a pointer to `viewModel`, which must therefore outlive it. Whether the token
// is kept depends on the model's current pattern, not on the typed text, so editing the name
// neither adds nor loses the sequence.
RuleEditorBinding<std::string> creationBaseNameBinding(WorkspaceRuleEditing& viewModel) {
    WorkspaceRuleEditing* model = &viewModel;
    return RuleEditorBinding<std::string>(
        [model] { return creationBaseName(model->creation().creationPattern()); },
        [model](std::string typed) {
            std::string pattern =
                composeCreationPattern(typed, holdsToken(model->creation().creationPattern()), model->creation().creationSequencePosition(),
                                       model->creation().creationSequencePositionOffset(),
                                       requiredFileExtension(model->creation().creationKind()));
            // A typed token is dropped again: the pattern may come out as it was.
            if (pattern != model->creation().creationPattern()) model->creation().setCreationPattern(std::move(pattern));
        },
        {WorkspacePublishedProperty::creationPattern});
}

// Rebuilds the pattern from the position and offset the model holds now, so these must be set
// before the call. `current` is last read before the setter runs, and an unchanged pattern is not
// written again.
void applyCreationSequencePosition(WorkspaceRuleEditing& viewModel) {
    const std::string& current = viewModel.creation().creationPattern();
    std::string pattern = composeCreationPattern(creationBaseName(current), holdsToken(current),
                                                 viewModel.creation().creationSequencePosition(),
                                                 viewModel.creation().creationSequencePositionOffset(),
                                                 requiredFileExtension(viewModel.creation().creationKind()));
    if (pattern != current) viewModel.creation().setCreationPattern(std::move(pattern));
}

// Letter sequences have no "位数" field, and their "起始" entry carries 1 where the number mode has 0.
// Random has just its length field, and date has none.
std::vector<CreationSequenceNumberField> creationSequenceNumberFields(WorkspaceSequenceMode mode) {
    using Property = WorkspacePublishedProperty;
    const CreationSequenceNumberField increment{"增量", Property::creationSequenceIncrement, 1, 99, 6, 40};
    switch (mode) {
    case WorkspaceSequenceMode::number:
        return {{"起始", Property::creationSequenceStart, 0, 999999, 6, 40},
                increment,
                {"位数", Property::creationSequenceWidth, 1, 99, 6, 40}};
    case WorkspaceSequenceMode::letter:
        return {{"起始", Property::creationSequenceStart, 1, 999999, 6, 40}, increment};
    case WorkspaceSequenceMode::random:
        return {{"字符数", Property::creationSequenceRandomLength, 1, 32, 16, 33}};
    case WorkspaceSequenceMode::date:
        return {};
    }
    // Reached only by a value outside the enumerators, which gets no fields.
    return {};
}

double creationSequenceFieldsLeading(WorkspaceSequenceMode mode) {
    return mode == WorkspaceSequenceMode::random ? 0 : 60;
}

std::string_view randomRuleTitle(WorkspaceRandomRule rule) { return BatchRenameCore::rawValue(rule); }

std::string_view ruleDateSourceTitle(RuleDateSource source) {
    switch (source) {
    case RuleDateSource::current:
        return "当前时间";
    case RuleDateSource::creation:
        return "文件创建时间";
    case RuleDateSource::modification:
        return "文件修改时间";
    }
    // A value outside the enumerators yields an empty title.
    return {};
}

// The titles are fixed samples of one moment, 2000-01-01 16:00:00, so the formats can be compared
// directly. The quoted form has apostrophes where a time normally has colons, which Windows does
// not allow in file names.
std::string_view windowsDateFormatTitle(WindowsDateFormat format) {
    switch (format) {
    case WindowsDateFormat::dashedDate:
        return "2000-01-01";
    case WindowsDateFormat::chineseDate:
        return "2000年1月1日";
    case WindowsDateFormat::compactDate:
        return "20000101";
    case WindowsDateFormat::quotedTime:
        return "2000-01-01 16'00'00";
    case WindowsDateFormat::dashedDateTime:
        return "2000-01-01-16-00-00";
    case WindowsDateFormat::chineseDateTime:
        return "2000年1月1日 16时00分00秒";
    case WindowsDateFormat::compactDateTime:
        return "20000101160000";
    }
    return {};
}

// Narrower than ruleDateSourceTitle(), which has titles for three sources: only the current time
// is offered here.
std::vector<RuleDateSource> creationDateSourceOptions() { return {RuleDateSource::current}; }

// The two flags are opposites: the placeholder comes with true and false, a real path with false
// and true. Only an empty path counts as absent; one made of spaces is shown as it is.
CreationTemplatePathDisplay creationTemplatePathDisplay(std::string_view templatePath) {
    if (templatePath.empty()) return {std::string(creationTemplatePlaceholder), true, false};
    return {std::string(templatePath), false, true};
}

} // namespace LQBatchRename
