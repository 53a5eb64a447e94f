#pragma once

// The underlined tab row under the editor's header: the five rename tabs ("rule-editor-five-tabs")
// or the two creation tabs ("creation-editor-tabs"), 294 × 55 with a 1 px hairline along the
// bottom. A click selects through the row's binding (the tab already selected writes nothing);
// the row shows the bound tab again whenever the binding's sources change. The editor disables
// the row with its page while the workbench is busy.

#include "App/Views/RuleEditorView/RuleEditorBindingHub.h"

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace LQBatchRename {

class FormalWorkbenchTabButton;

// The titles of the rename tabs ("自定义" … "导入") or of the creation tabs ("导入创建", "自定义创建"),
// in the order of their cases.
enum class RuleEditorTabKind : std::uint8_t { rename, creation };
QStringList ruleEditorTabTitles(RuleEditorTabKind kind);

class RuleEditorTabRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowWidth = 294;
    static constexpr int rowHeight = 55;

    RuleEditorTabRow(const QStringList& titles, RuleEditorBinding<int> selection, RuleEditorBindingHub& bindings,
                     const QColor& accent, const QColor& ink, const QColor& hairline, QWidget* parent = nullptr);

    const std::vector<FormalWorkbenchTabButton*>& tabs() const { return m_tabs; }
    int selectedIndex() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showSelected(int index);

    std::vector<FormalWorkbenchTabButton*> m_tabs;
    QColor m_hairline;
};

} // namespace LQBatchRename
