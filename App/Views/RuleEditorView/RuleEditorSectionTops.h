#pragma once

// The fixed top parts of the editor's pages (above their scrolling area, not scrolled): the rename
// page's five tabs over the manual-name notice, and the creation page's two tabs. Each tab row is
// centred in the panel's width. The attribute and extraction pages have none. Pass them as `top`
// to RuleEditorView::registerSection().

#include <QColor>

class QWidget;

namespace LQBatchRename {

class WorkspaceRuleEditing;
class RuleEditorBindingHub;
class RuleEditorView;
struct RuleEditorPalette;

// "rule-editor-five-tabs" (selecting writes only the draft's selected tab) and the notice.
QWidget* makeRuleEditorRenameTop(WorkspaceRuleEditing& viewModel, RuleEditorBindingHub& bindings,
                                 const RuleEditorPalette& palette, const QColor& accent);
QWidget* makeRuleEditorRenameTop(RuleEditorView& editor);
// "creation-editor-tabs" (selecting sets the creation tab).
QWidget* makeRuleEditorCreationTop(WorkspaceRuleEditing& viewModel, RuleEditorBindingHub& bindings,
                                   const RuleEditorPalette& palette, const QColor& accent);
QWidget* makeRuleEditorCreationTop(RuleEditorView& editor);

} // namespace LQBatchRename
