#pragma once

#include "App/Views/RuleEditorView/RuleEditorAssembly.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceObservation.h"
#include "Packages/Support/UUID.h"
#include "DesignSystem/Core/DesignTheme.h"

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QStackedLayout;

namespace LQBatchRename {

class MainExecutor;
class MainWorkspaceViewModel;
struct FileCollectionWorkbench;
struct WorkspaceDropSite;
class WorkspaceImportPart;
class WorkspaceSourceFolderAuthorizing;
class WorkspaceWorkbenchCommands;
class WorkspaceWorkbenchState;
class WorkspaceFileManagerRevealing;
class WorkspaceItemChooser;
class WorkspaceHomeView;
class WorkspaceNavigationView;
class WorkspaceEnterToRenameMonitor;
class WorkbenchFocusRing;
class WorkspaceTextSelectionDismissalMonitor;

// The views the root places that come from elsewhere: the task-list area beside the sidebar and
// the rule editor at the right edge. Each maker builds its view under `parent`; a missing maker
// leaves a plain placeholder in that slot. `setTheme` hands a new theme down to what was built.
struct MainWorkspacePanelMakers {
    std::function<QWidget*(QWidget* parent, const DesignTheme& theme)> taskListArea;
    std::function<void(QWidget* built, const DesignTheme& theme)> setTaskListAreaTheme;
    std::function<QWidget*(QWidget* parent, const DesignTheme& theme)> ruleEditor;
    std::function<void(QWidget* built, const DesignTheme& theme)> setRuleEditorTheme;
};

// The application's makers: the task-list area over the view model and the rule editor on
// `ruleEditor`'s ports; both show items and folders through `opener` unless `ruleEditor` names its
// own file manager.
MainWorkspacePanelMakers mainWorkspacePanelMakers(MainWorkspaceViewModel& viewModel, MainExecutor& executor,
                                                  WorkspaceItemChooser& chooser, WorkspaceFileManagerRevealing& opener,
                                                  RuleEditorEnvironment ruleEditor);

// The workbench as its root shows it: its state (the home screen and the source-folder request are
// all the root hears), the frame's commands, the source-folder question and the import part that
// takes drops. The panels beside the sidebar come from the makers.
struct MainWorkspaceViewWorkbench {
    WorkspaceWorkbenchState& state;
    WorkspaceWorkbenchCommands& commands;
    WorkspaceSourceFolderAuthorizing& authorization;
    WorkspaceImportPart& imports;
};
MainWorkspaceViewWorkbench mainWorkspaceViewWorkbench(MainWorkspaceViewModel& viewModel);
// The view model's sides and parts that the task-list area takes.
FileCollectionWorkbench fileCollectionWorkbench(MainWorkspaceViewModel& viewModel);

struct MainWorkspaceViewOptions {
    // Return and keypad Enter start a listed rename batch.
    bool pressEnterToRename = false;
    // While true (the settings panel is up) no pointer input reaches the workbench, it is hidden
    // from accessibility and Return starts nothing.
    bool isInteractionBlocked = false;
    // The product's display name: the sidebar's brand and the start of the accessibility label.
    QString productName;
};

// The workbench's root: the home screen while the workbench's `isHomeVisible` is true, otherwise
// the feature sidebar beside the rounded panel of task-list area, hairline divider and rule editor.
// It resolves the theme in force and hands it to every face, takes file drops for the whole
// workbench, starts a rename on Return when the settings allow it, and asks for folder access
// before an in-place rename (one panel per new request, answers for older requests dropped).
class MainWorkspaceView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSidebarWidth = 180;
    static constexpr int kTaskListMinimumWidth = 500;
    static constexpr int kDividerWidth = 1;
    static constexpr int kRuleEditorWidth = 335;
    static constexpr int kPanelCornerRadius = 10;
    static constexpr int kBaseFontPixelSize = 14;

    MainWorkspaceView(MainWorkspaceViewWorkbench workbench, WorkspaceItemChooser& chooser,
                      MainWorkspaceViewOptions options, MainWorkspacePanelMakers makers = {},
                      QWidget* parent = nullptr);
    ~MainWorkspaceView() override;

    void setPressEnterToRename(bool enabled);
    void setInteractionBlocked(bool blocked);
    const MainWorkspaceViewOptions& options() const { return m_options; }

    // The theme handed to the faces: the one in force for this widget (its nearest theme
    // environment), re-read when the palette changes.
    const DesignTheme& theme() const { return m_theme; }

    bool isHomeFaceShown() const;
    WorkspaceHomeView* homeView() const { return m_home; }
    WorkspaceNavigationView* sidebar() const { return m_sidebar; }
    QWidget* workspacePanel() const { return m_panel; }
    QWidget* taskListArea() const { return m_taskListArea; }
    QWidget* ruleEditorSlot() const { return m_ruleEditor; }
    // The authorization alert on screen, if any (for tests).
    QMessageBox* authorizationAlert() const { return m_alert; }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    class InputBlocker;

    void buildFaces(MainWorkspacePanelMakers makers);
    void refreshFace();
    void refreshTheme();
    void refreshAccessibility();
    void handleChange(const WorkspacePropertyChange& change);
    void presentSourceMutationAuthorizationPanel();
    void dismissAuthorizationPanel();
    bool isCurrentRequest(const BatchRenameCore::UUID& id) const;
    WorkspaceDropSite dropSite() const;

    MainWorkspaceViewWorkbench m_workbench;
    WorkspaceItemChooser& m_chooser;
    MainWorkspaceViewOptions m_options;
    DesignTheme m_theme;
    MainWorkspacePanelMakers m_makers;

    QStackedLayout* m_faces = nullptr;
    WorkspaceHomeView* m_home = nullptr;
    QWidget* m_workspace = nullptr;
    WorkspaceNavigationView* m_sidebar = nullptr;
    QWidget* m_panel = nullptr;
    QWidget* m_taskListArea = nullptr;
    QWidget* m_ruleEditor = nullptr;
    QWidget* m_divider = nullptr;
    InputBlocker* m_blocker = nullptr;
    std::unique_ptr<WorkspaceEnterToRenameMonitor> m_enterMonitor;
    WorkbenchFocusRing* m_focusRing = nullptr; // a child object
    std::unique_ptr<WorkspaceTextSelectionDismissalMonitor> m_selectionDismissal;

    // The request id last seen; a panel is presented only when it changes to a new id.
    std::optional<BatchRenameCore::UUID> m_lastRequestID;
    // The request whose panel is on screen, if any.
    std::optional<BatchRenameCore::UUID> m_presentedRequestID;
    QPointer<QMessageBox> m_alert;
    bool m_dropAccepted = false;
    WorkspaceObservationToken m_observation;
};

} // namespace LQBatchRename
