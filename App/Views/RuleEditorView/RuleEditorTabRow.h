#pragma once

// The underlined tab row under the editor's header: the five rename tabs ("rule-editor-five-tabs")
// or the two creation tabs ("creation-editor-tabs"), 294 × 55 with a 1 px hairline along the
// bottom. A click selects through the row's binding (the tab already selected writes nothing);
// the row shows the bound tab again whenever the binding's sources change. Tabs stay enabled
// while the workbench is busy only as far as the editor around them is.

#include "App/Views/RuleEditorView/RuleEditorBindingHub.h"
#include "App/Workspace/WorkspaceFeature.h"

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

namespace LQBatchRename {

class FormalWorkbenchTabButton;
struct RuleEditorPalette;

// The tab titles a feature shows: the five rename tabs, the two creation tabs, none for the
// attribute and extraction features.
enum class RuleEditorTabKind : std::uint8_t { rename, creation };
std::optional<RuleEditorTabKind> ruleEditorTabKind(WorkspaceFeature feature);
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

// Both tab rows, centred in the panel's width; the one the open feature uses is shown, and for
// the attribute and extraction features the strip is hidden and takes no space.
class RuleEditorTabStrip final : public QWidget {
    Q_OBJECT
public:
    RuleEditorTabStrip(MainWorkspaceViewModel& viewModel, RuleEditorBindingHub& bindings,
                       const RuleEditorPalette& palette, const QColor& accent, QWidget* parent = nullptr);
    ~RuleEditorTabStrip() override;

    RuleEditorTabRow* renameTabs() const { return m_rename; }
    RuleEditorTabRow* creationTabs() const { return m_creation; }

private:
    void showFeature();

    MainWorkspaceViewModel& m_viewModel;
    RuleEditorTabRow* m_rename = nullptr;
    RuleEditorTabRow* m_creation = nullptr;
    WorkspaceObservationToken m_token;
};

} // namespace LQBatchRename
