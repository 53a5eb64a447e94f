/*
 * Builds the bindings that need more than a draft field: tab indexes, the sequence switches and
 * the output-folder switches. The tab bindings translate between an enumeration case and its
 * position, since tab controls work with integers, and drop positions that match no case. The
 * bindings capture pointers to the view model or one of its parts, so those must outlive them.
 * Each also names the published properties after which its value has to be read again.
 */
#include "App/Views/RuleEditorView/RuleEditorBinding.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceExtractionPart.h"
#include "Packages/Support/EnumRawValue.h"

#include <algorithm>
#include <cstddef>

namespace LQBatchRename {

namespace {

// The position of `value` among the cases of its enumeration.
template <class E>
int caseIndex(E value) {
    // A value missing from the cases yields the number of cases, one past the last position. With
    // five tabs, the second gives 1 and an unlisted value gives 5, which `caseAt` would refuse.
    const auto cases = BatchRenameCore::allCases<E>();
    const auto found = std::find(cases.begin(), cases.end(), value);
    return static_cast<int>(found - cases.begin());
}

// The case at `index`, or none outside the cases.
template <class E>
std::optional<E> caseAt(int index) {
    const auto cases = BatchRenameCore::allCases<E>();
    // The sign is tested first, so the cast to an unsigned size only sees values from 0 up. With
    // two cases, 0 and 1 pass while -1 and 2 give none.
    if (index < 0 || static_cast<std::size_t>(index) >= cases.size()) return std::nullopt;
    return cases[static_cast<std::size_t>(index)];
}

} // namespace

RuleEditorBinding<int> creationTabIndexBinding(WorkspaceRuleEditing& viewModel) {
    WorkspaceRuleEditing* model = &viewModel;
    return RuleEditorBinding<int>([model] { return caseIndex(model->creation().creationTab()); },
                                  [model](int index) {
                                      // The part is fetched through the model on each call, so the
                                      // binding holds no reference to it.
                                      if (const auto tab = caseAt<WorkspaceCreationTab>(index)) model->creation().setCreationTab(*tab);
                                  },
                                  {WorkspacePublishedProperty::creationTab});
}

RuleEditorBinding<int> ruleTabIndexBinding(WorkspaceRuleEditing& viewModel) {
    WorkspaceRuleEditing* model = &viewModel;
    return RuleEditorBinding<int>([model] { return caseIndex(model->ruleDraft().selectedTab); },
                                  [model](int index) {
                                      const auto tab = caseAt<WorkspaceRuleTab>(index);
                                      // Returns before the draft is copied, so a bad index assigns
                                      // and publishes nothing. With tab 1 selected, `write(7)`
                                      // gets here because 7 differs from 1, and it still answers
                                      // true although the draft is unchanged.
                                      if (!tab) return;
                                      // Starts from the draft as it is now, not as it was when the
                                      // binding was made, so edits to other fields since then
                                      // survive the tab change.
                                      WorkspaceRuleDraft draft = model->ruleDraft();
                                      draft.selectedTab = *tab;
                                      model->setRuleDraft(std::move(draft));
                                  },
                                  {WorkspacePublishedProperty::ruleDraft});
}

RuleEditorBinding<bool> creationUsesSequenceBinding(WorkspaceRuleEditing& viewModel) {
    WorkspaceRuleEditing* model = &viewModel;
    return RuleEditorBinding<bool>([model] { return model->creation().creationUsesSequence(); },
                                   [model](bool value) { model->creation().setCreationUsesSequence(value); },
                                   {WorkspacePublishedProperty::creationPattern});
}

RuleEditorBinding<bool> creationSequenceOnlyBinding(WorkspaceRuleEditing& viewModel) {
    WorkspaceRuleEditing* model = &viewModel;
    return RuleEditorBinding<bool>([model] { return model->creation().creationSequenceOnly(); },
                                   [model](bool value) { model->creation().setCreationSequenceOnly(value); },
                                   {WorkspacePublishedProperty::creationPattern, WorkspacePublishedProperty::creationKind});
}

RuleEditorBinding<bool> creationCreatesOutputFolderBinding(WorkspaceRuleEditing& viewModel) {
    // Unlike the bindings above, this one keeps the address of the creation part itself, taken
    // once here, so that same part object must live as long as the binding.
    return projectedBinding(viewModel.creation(), &WorkspaceCreationPart::creationCreatesOutputFolder,
                            &WorkspaceCreationPart::setCreationCreatesOutputFolder,
                            WorkspacePublishedProperty::creationCreatesOutputFolder);
}

RuleEditorBinding<bool> extractionCreatesOutputFolderBinding(WorkspaceRuleEditing& viewModel) {
    // The extraction part's address is likewise fixed when the binding is made; later reads and
    // writes do not go through the view model.
    return projectedBinding(viewModel.extraction(), &WorkspaceExtractionPart::extractionCreatesOutputFolder,
                            &WorkspaceExtractionPart::setExtractionCreatesOutputFolder,
                            WorkspacePublishedProperty::extractionCreatesOutputFolder);
}

} // namespace LQBatchRename
