#pragma once

// The editor's two-way bindings to the workbench's view model, free of Qt so that their rules are
// tested on their own. A binding keeps no copy of the state it edits: every read asks the view
// model, every write starts from the view model's current value, so bindings made at one moment
// stay right after the state has moved on, and two bindings of different fields of one draft
// never undo each other's changes.

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceRuleEditing.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceObservation.h"
#include "App/Workspace/WorkspaceDrafts.h"
#include "App/Workspace/WorkspaceRuleDraft.h"

#include <functional>
#include <utility>
#include <vector>

namespace LQBatchRename {

// Reads a value through `read` and writes it through `write`, but only when it differs from what
// `read` answers at that moment: an unchanged value reaches no setter, so it starts no reaction
// and publishes nothing. `sources` are the published properties whose change may change the value
// read (what a view listens to before it shows the value again).
template <class T>
class RuleEditorBinding {
public:
    using Reader = std::function<T()>;
    using Writer = std::function<void(T)>;

    RuleEditorBinding(Reader read, Writer write, std::vector<WorkspacePublishedProperty> sources)
        : m_read(std::move(read)), m_write(std::move(write)), m_sources(std::move(sources)) {}

    T value() const { return m_read(); }
    // True when the value differed and was handed to the setter (once).
    bool write(T value) const {
        if (m_read() == value) return false;
        m_write(std::move(value));
        return true;
    }
    const std::vector<WorkspacePublishedProperty>& sources() const { return m_sources; }

    // The pair as plain functions, for controls that take a getter and a setter; the setter keeps
    // the unchanged-value rule.
    Reader reader() const { return m_read; }
    Writer writer() const {
        return [binding = *this](T value) { binding.write(std::move(value)); };
    }

private:
    Reader m_read;
    Writer m_write;
    std::vector<WorkspacePublishedProperty> m_sources;
};

// One field of the rename rule draft: reads the view model's current draft; a write takes the
// current draft, changes that field alone and assigns the whole draft once (the draft's reaction
// then runs with the draft as it was).
template <class T>
RuleEditorBinding<T> draftBinding(WorkspaceRuleEditing& viewModel, T WorkspaceRuleDraft::*field) {
    WorkspaceRuleEditing* model = &viewModel;
    return RuleEditorBinding<T>(
        [model, field] { return model->ruleDraft().*field; },
        [model, field](T value) {
            WorkspaceRuleDraft draft = model->ruleDraft();
            draft.*field = std::move(value);
            model->setRuleDraft(std::move(draft));
        },
        {WorkspacePublishedProperty::ruleDraft});
}

// A published property of the view model or one of its parts, by its getter and setter.
template <class T, class Owner, class Stored>
RuleEditorBinding<T> projectedBinding(Owner& owner, Stored (Owner::*getter)() const, void (Owner::*setter)(T),
                                      WorkspacePublishedProperty property) {
    Owner* model = &owner;
    return RuleEditorBinding<T>([model, getter] { return T((model->*getter)()); },
                                [model, setter](T value) { (model->*setter)(std::move(value)); }, {property});
}

// One field of the time-attribute draft; a write assigns the whole draft.
template <class T>
RuleEditorBinding<T> attributeDraftBinding(WorkspaceRuleEditing& viewModel, T WorkspaceAttributeDraft::*field) {
    WorkspaceRuleEditing* model = &viewModel;
    return RuleEditorBinding<T>(
        [model, field] { return model->attributeDraft().*field; },
        [model, field](T value) {
            WorkspaceAttributeDraft draft = model->attributeDraft();
            draft.*field = std::move(value);
            model->setAttributeDraft(std::move(draft));
        },
        {WorkspacePublishedProperty::attributeDraft});
}

// One field of the extraction draft; a write assigns the whole draft.
template <class T>
RuleEditorBinding<T> extractionDraftBinding(WorkspaceRuleEditing& viewModel, T WorkspaceExtractionDraft::*field) {
    WorkspaceRuleEditing* model = &viewModel;
    return RuleEditorBinding<T>(
        [model, field] { return model->extractionDraft().*field; },
        [model, field](T value) {
            WorkspaceExtractionDraft draft = model->extractionDraft();
            draft.*field = std::move(value);
            model->setExtractionDraft(std::move(draft));
        },
        {WorkspacePublishedProperty::extractionDraft});
}

// Bindings built from the view model's own operations.

// The creation method tabs: index 0 is `importRule`, 1 is `custom` (any other index writes nothing).
RuleEditorBinding<int> creationTabIndexBinding(WorkspaceRuleEditing& viewModel);
// The rename tabs: the index of `ruleDraft.selectedTab` among the five tabs; a write changes only
// the draft's selected tab (any index outside the tabs writes nothing).
RuleEditorBinding<int> ruleTabIndexBinding(WorkspaceRuleEditing& viewModel);
// Whether the creation pattern holds the sequence token; written through setCreationUsesSequence().
RuleEditorBinding<bool> creationUsesSequenceBinding(WorkspaceRuleEditing& viewModel);
// Whether the creation pattern is the token alone; written through setCreationSequenceOnly().
RuleEditorBinding<bool> creationSequenceOnlyBinding(WorkspaceRuleEditing& viewModel);
// The output-folder switches: read from the application settings, written as the module's own
// choice.
RuleEditorBinding<bool> creationCreatesOutputFolderBinding(WorkspaceRuleEditing& viewModel);
RuleEditorBinding<bool> extractionCreatesOutputFolderBinding(WorkspaceRuleEditing& viewModel);

} // namespace LQBatchRename
