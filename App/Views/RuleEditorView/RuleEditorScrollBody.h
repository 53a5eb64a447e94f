#pragma once

// The editor area of the rule editor: a vertically scrolling area (never horizontally) whose
// content is the editor of the open feature, 20 px from the left and right edges and 20 px above
// the bottom, followed by the custom-name warning. The warning shows, in the theme's warning
// colour, what makes a custom name an unusable file name, on the rename features' custom tab only
// and never for an empty name; it informs and blocks nothing.

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceObservation.h"
#include "App/Workspace/WorkspaceFeature.h"
#include "App/Workspace/WorkspaceRuleDraft.h"

#include <QColor>
#include <QScrollArea>

#include <optional>
#include <string>

class QLabel;

namespace LQBatchRename {

class MainWorkspaceViewModel;

// The warning's text, or nothing when it is not shown.
std::optional<std::string> ruleEditorCustomNameWarning(WorkspaceFeature feature, const WorkspaceRuleDraft& draft);

class RuleEditorScrollBody final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int horizontalInset = 20;
    static constexpr int bottomInset = 20;

    RuleEditorScrollBody(MainWorkspaceViewModel& viewModel, const QColor& warning, QWidget* parent = nullptr);
    ~RuleEditorScrollBody() override;

    // Puts `editor` above the warning (the body takes it over; an editor set before is deleted).
    void setEditor(QWidget* editor);
    QWidget* editor() const { return m_editor; }
    // The warning row ("custom-name-warning") and its message label.
    QWidget* warningRow() const { return m_warningRow; }
    QLabel* warningLabel() const { return m_warning; }
    void refresh();

private:
    MainWorkspaceViewModel& m_viewModel;
    QWidget* m_editor = nullptr;
    QWidget* m_warningRow = nullptr;
    QLabel* m_warning = nullptr;
    WorkspaceObservationToken m_token;
};

} // namespace LQBatchRename
