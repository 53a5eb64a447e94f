/*
 * Assembles the parts that sit above a page's scrolling area: a tab row bound to its tab index
 * through the binding hub, stacked in a plain holder widget. The rename page adds the manual-name
 * notice under its tabs; the creation page has tabs alone. The overloads taking a RuleEditorView
 * only draw the view model, hub, palette and accent from it and forward them.
 */
#include "App/Views/RuleEditorView/RuleEditorSectionTops.h"

#include "App/Views/RuleEditorView/RuleEditorManualNameNotice.h"
#include "App/Views/RuleEditorView/RuleEditorTabRow.h"
#include "App/Views/RuleEditorView/RuleEditorView.h"
#include "DesignSystem/Views/DesignQt.h"

#include <QVBoxLayout>

namespace LQBatchRename {

namespace {

// The holder becomes the parent of both widgets and so deletes them. The tabs are centred at their
// own width, while `below` has no alignment and gets the full width; it may be null.
QWidget* topWith(RuleEditorTabRow* tabs, QWidget* below) {
    auto* top = new QWidget;
    auto* layout = new QVBoxLayout(top);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    tabs->setParent(top);
    layout->addWidget(tabs, 0, Qt::AlignHCenter);
    if (below != nullptr) {
        below->setParent(top);
        layout->addWidget(below);
    }
    // Fixed vertically, so spare height in the panel goes to the neighbours and not between tabs
    // and notice.
    top->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return top;
}

QColor accentOf(const RuleEditorView& editor) { return designQColor(editor.theme().accent); }

} // namespace

QWidget* makeRuleEditorRenameTop(WorkspaceRuleEditing& viewModel, RuleEditorBindingHub& bindings,
                                 const RuleEditorPalette& palette, const QColor& accent) {
    auto* tabs = new RuleEditorTabRow(ruleEditorTabTitles(RuleEditorTabKind::rename), ruleTabIndexBinding(viewModel),
                                      bindings, accent, designQColor(palette.titleInk), designQColor(palette.hairline));
    tabs->setObjectName(QStringLiteral("rule-editor-five-tabs"));
    return topWith(tabs, new RuleEditorManualNameNotice(viewModel, viewModel.preview(), palette, accent));
}

QWidget* makeRuleEditorRenameTop(RuleEditorView& editor) {
    return makeRuleEditorRenameTop(editor.viewModel(), editor.bindings(), editor.editorPalette(), accentOf(editor));
}

QWidget* makeRuleEditorCreationTop(WorkspaceRuleEditing& viewModel, RuleEditorBindingHub& bindings,
                                   const RuleEditorPalette& palette, const QColor& accent) {
    auto* tabs = new RuleEditorTabRow(ruleEditorTabTitles(RuleEditorTabKind::creation),
                                      creationTabIndexBinding(viewModel), bindings, accent,
                                      designQColor(palette.titleInk), designQColor(palette.hairline));
    tabs->setObjectName(QStringLiteral("creation-editor-tabs"));
    return topWith(tabs, nullptr);
}

QWidget* makeRuleEditorCreationTop(RuleEditorView& editor) {
    return makeRuleEditorCreationTop(editor.viewModel(), editor.bindings(), editor.editorPalette(), accentOf(editor));
}

} // namespace LQBatchRename
