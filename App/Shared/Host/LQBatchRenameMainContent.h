#pragma once

#include "DesignSystem/Core/DesignTokens.h"
#include "App/Shared/Host/WorkspaceCloseConfirmation.h"
#include "App/Views/RuleEditorView/RuleEditorAssembly.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceObservation.h"
#include "Infrastructure/Scheduling/ObserverList.h"
#include "UtilityPackage/Utility/App/UtilityShellContext.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Runtime/UtilityObservation.h"
#include "UtilityPackage/UtilityViews/Shell/UtilityClientAdStrip.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QHBoxLayout;
class QGridLayout;
class QScrollArea;

namespace Utility {
class UtilityServiceImageLoading;
class UtilityTitleBrand;
class UtilityUserAvatarButton;
class UtilityVersionUpdateButton;
} // namespace Utility

namespace LQBatchRename {

class AppOperationWorkspaceViewModel;
class AppRuntimeCompositionV1;
class AppSettingsView;
class AppSettingsViewModel;
class LQBatchRenameCloseConfirmationState;
class MainExecutor;
class MainWorkspaceView;
class MainWorkspaceViewModel;
class RelaunchRecoveryViewModel;
class ReferenceWindowFrameInstaller;
class WorkspaceFileManagerRevealing;
class WorkspaceItemChooser;
class WorkspaceTitleSlogan;

// What the main window's content is built from: the shell's context and branding, the
// composition's view models, its close-confirmation state and start-up, and the desktop ports
// the workbench runs on. Every shared member is required unless it says otherwise. Built with
// designated initializers (the branding has no default value).
struct LQBatchRenameMainContentInputs {
    // The context the shell hands to its main content; passed unchanged to the shell's controls.
    Utility::UtilityShellContext context;
    // The shell configuration's branding: the title brand and the product name.
    Utility::ShellBranding branding;
    std::shared_ptr<AppSettingsViewModel> settings;
    // Kept alive with the content; may be null when the workspace's owner keeps it.
    std::shared_ptr<AppOperationWorkspaceViewModel> operation;
    // The workbench's view model (the operation view model's workspace); never null, outlives the
    // content.
    MainWorkspaceViewModel* workspace = nullptr;
    std::shared_ptr<LQBatchRenameCloseConfirmationState> closeConfirmation;
    // The composition's start-up; run once, when the content is first shown. May be empty.
    std::function<void()> start;
    std::shared_ptr<MainExecutor> mainExecutor;
    // The desktop ports of the workbench.
    std::shared_ptr<WorkspaceItemChooser> chooser;
    std::shared_ptr<WorkspaceFileManagerRevealing> fileManager;
    RuleEditorEnvironment ruleEditor;
    // The avatar's picture fetches; null: the shell's network loader.
    std::shared_ptr<Utility::UtilityServiceImageLoading> imageLoader;
    // The ad strip's icon fetches; empty: through `imageLoader`.
    Utility::UtilityClientAdIconFetch fetchAdIcon;
    // The notice of batches an earlier run left unfinished, shown under the top bar; null: none.
    std::shared_ptr<RelaunchRecoveryViewModel> recovery;
};

// The inputs from the composition root, with the desktop's own ports: Qt file panels, the
// desktop's file manager and the rule editor's default ports on `mainExecutor`.
LQBatchRenameMainContentInputs mainContentInputs(AppRuntimeCompositionV1& composition,
                                                 std::shared_ptr<MainExecutor> mainExecutor,
                                                 Utility::UtilityShellContext context, Utility::ShellBranding branding);

// The view that fills the main window ("lqbatchrename-main-content"): the top utility bar (brand
// on the home screen, the return-home control and the slogan in the workbench; the settings
// button; the avatar in the direct edition only), the workbench and the bottom utility bar
// (website, customer service, the recommendation strip, version and update). Over them, while
// the settings view model is presented, the settings panel on a 50 % black layer that covers the
// whole content and blocks the workbench; while the close-confirmation state is presented, the
// close question as a window-modal dialog. The window's minimum size follows the home screen
// (960 × 677) and the workbench (1024 × 768), its frame the reference sizes. The first time it is
// shown it runs the start-up once. Main thread only.
class LQBatchRenameMainContent final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarHeight = 40;

    explicit LQBatchRenameMainContent(LQBatchRenameMainContentInputs inputs, QWidget* parent = nullptr);
    // From the composition root, with the desktop's own ports (see mainContentInputs).
    LQBatchRenameMainContent(AppRuntimeCompositionV1& composition, std::shared_ptr<MainExecutor> mainExecutor,
                             Utility::UtilityShellContext context, Utility::ShellBranding branding,
                             QWidget* parent = nullptr);
    ~LQBatchRenameMainContent() override;

    bool isHomeVisible() const;

    QWidget* topBar() const { return m_topBar; }
    QWidget* bottomBar() const { return m_bottomBar; }
    MainWorkspaceView* workspaceView() const { return m_workspaceView; }
    // The home screen's brand; null in the workbench.
    Utility::UtilityTitleBrand* titleBrand() const { return m_brand; }
    // The workbench's return-home control; null on the home screen.
    QAbstractButton* returnHomeControl() const { return m_returnHome; }
    // The slogan; null on the home screen.
    WorkspaceTitleSlogan* slogan() const { return m_slogan; }
    QAbstractButton* settingsButton() const { return m_settingsButton; }
    // Null in the store edition.
    Utility::UtilityUserAvatarButton* avatar() const { return m_avatar; }
    // The dimming layer with the settings card while the panel is open; null otherwise.
    QWidget* settingsOverlay() const { return m_settingsOverlay; }
    // The close question while it is presented; null otherwise.
    WorkspaceCloseConfirmation* closeConfirmationDialog() const { return m_closeDialog; }

Q_SIGNALS:
    // The workbench switched between the home screen and the feature faces.
    void homeVisibleChanged(bool isHomeVisible);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    MainWorkspaceView* makeWorkspaceView();
    // The workbench built again under the appearance now in force: its colours are chosen when it
    // is built, so a changed appearance gets a whole new one rather than a mix of old and new.
    void rebuildForAppearance();
    QWidget* makeTopBar();
    QWidget* makeBottomBar();
    void refreshHomeVisible();
    void refreshTopBarLeading(bool isHomeVisible);
    void refreshSettings();
    void refreshCloseConfirmation();
    void returnHome();
    void openSettings();

    LQBatchRenameMainContentInputs m_inputs;
    MainWorkspaceViewModel& m_workspace;
    std::optional<bool> m_shownHomeVisible;
    bool m_started = false;

    QWidget* m_topBar = nullptr;
    QGridLayout* m_topBarGrid = nullptr;
    QHBoxLayout* m_topLeading = nullptr;
    QWidget* m_bottomBar = nullptr;
    MainWorkspaceView* m_workspaceView = nullptr;
    // Holds the workspace view; scrolls it when the window is smaller than the view's least size.
    QScrollArea* m_workspaceScroll = nullptr;
    DesignTokens::ColorMode m_builtMode = DesignTokens::ColorMode::light;
    ReferenceWindowFrameInstaller* m_frameInstaller = nullptr;
    Utility::UtilityTitleBrand* m_brand = nullptr;
    QAbstractButton* m_returnHome = nullptr;
    WorkspaceTitleSlogan* m_slogan = nullptr;
    QAbstractButton* m_settingsButton = nullptr;
    Utility::UtilityUserAvatarButton* m_avatar = nullptr;
    Utility::UtilityVersionUpdateButton* m_versionButton = nullptr;
    QPointer<QWidget> m_settingsOverlay;
    QPointer<WorkspaceCloseConfirmation> m_closeDialog;

    ObservationToken m_settingsObservation;
    ObservationToken m_closeObservation;
    WorkspaceObservationToken m_workspaceObservation;
    Utility::UtilityObservationToken m_updateObservation;
};

} // namespace LQBatchRename
