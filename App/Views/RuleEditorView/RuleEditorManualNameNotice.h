#pragma once

// The notice under the tab row that rows of the list keep names edited by hand, which the
// workbench rules no longer govern ("manual-name-override-notice"): an info symbol, "有 N 项使用列表
// 中的单项名称", "工作台规则不会覆盖这些项目" and the link "应用工作台规则到全部"
// ("apply-workbench-rules-to-all"), which clears every hand-edited name. Shown only for a rename
// feature off the import tab with at least one such row; hidden it takes no space. It carries its
// margins in the page (20 left and right, 8 above); the editor disables it with its page while
// the workbench is busy.

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceObservation.h"
#include "App/Workspace/WorkspaceFeature.h"
#include "App/Workspace/WorkspaceRuleDraft.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

class QAbstractButton;
class QLabel;

namespace LQBatchRename {

struct RuleEditorPalette;
class WorkspacePreviewPart;
class WorkspaceWorkbenchState;

// The number the notice shows, or nothing when it is hidden.
std::optional<std::int64_t> ruleEditorManualNameNoticeCount(WorkspaceFeature feature, WorkspaceRuleTab tab,
                                                             std::int64_t manualNameCount);
// "有 N 项使用列表中的单项名称".
QString ruleEditorManualNameNoticeTitle(std::int64_t count);

class RuleEditorManualNameNotice final : public QWidget {
    Q_OBJECT
public:
    // The count is the preview part's; whether the notice shows follows the workbench's feature
    // and rule tab. It hears the workbench's feature, rules and rows, and nothing else.
    RuleEditorManualNameNotice(WorkspaceWorkbenchState& workbench, WorkspacePreviewPart& preview,
                               const RuleEditorPalette& palette, const QColor& accent, QWidget* parent = nullptr);
    ~RuleEditorManualNameNotice() override;

    QLabel* titleLabel() const { return m_title; }
    QAbstractButton* applyButton() const { return m_apply; }
    // Shows the workbench's state again (also run on every relevant change).
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WorkspaceWorkbenchState& m_workbench;
    WorkspacePreviewPart& m_preview;
    QColor m_accent;
    QLabel* m_title = nullptr;
    QAbstractButton* m_apply = nullptr;
    WorkspaceObservationToken m_token;
};

} // namespace LQBatchRename
