#pragma once

// The warning under the rename editor ("custom-name-warning"): what makes the custom name an
// unusable file name, behind a warning triangle in the theme's warning colour (12 px, wrapping).
// Shown on the rename features' custom tab only and never for an empty name; it informs and
// blocks nothing. Hidden it takes no space. The rename page places it under its scrolling content,
// so that it is in view when it appears and the field being typed in stays where it is.

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceObservation.h"
#include "App/Workspace/WorkspaceFeature.h"
#include "App/Workspace/WorkspaceRuleDraft.h"

#include <QColor>
#include <QWidget>

#include <optional>
#include <string>

class QLabel;

namespace LQBatchRename {

class WorkspaceWorkbenchState;

// The warning's text, or nothing when it is not shown.
std::optional<std::string> ruleEditorCustomNameWarning(WorkspaceFeature feature, const WorkspaceRuleDraft& draft);

class RuleEditorCustomNameWarning final : public QWidget {
    Q_OBJECT
public:
    RuleEditorCustomNameWarning(WorkspaceWorkbenchState& workbench, const QColor& warning, QWidget* parent = nullptr);
    ~RuleEditorCustomNameWarning() override;

    QLabel* messageLabel() const { return m_message; }
    void refresh();

private:
    WorkspaceWorkbenchState& m_workbench;
    QLabel* m_message = nullptr;
    WorkspaceObservationToken m_token;
};

} // namespace LQBatchRename
