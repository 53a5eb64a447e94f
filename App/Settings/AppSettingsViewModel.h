#pragma once

#include "Infrastructure/Scheduling/ObserverList.h"
#include "App/Settings/AppSettingsPersisting.h"
#include "App/Settings/AppSettingsSnapshot.h"
#include "DesignSystem/Core/DesignComponentState.h"
#include "Infrastructure/FileAccess/WorkspaceDirectoryAuthorizationPersistence.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Packages/Support/UUID.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename {

namespace Infrastructure {
class KeyValueStoring;
class NotificationBroadcasting;
} // namespace Infrastructure

class FinderExtensionGuidePresenting;
class FinderIntegrationInstalling;
struct FinderIntegrationOutcome;
class FinderMenuVisibilityObserving;

// The published properties of the settings view model, one case each.
enum class AppSettingsPublishedProperty : std::uint8_t {
    draft,
    draftFinderMenuEnabled,
    isPresented,
    saved,
    savedFinderMenuEnabled,
    state,
    statusMessage,
    authorizedDirectories,
};

using AppSettingsObserver = std::function<void(AppSettingsPublishedProperty)>;

using AppSettingsObservationToken = ObservationToken;

// What the settings view model works with. Null or empty members are absent.
struct AppSettingsViewModelDependencies {
    std::shared_ptr<MainExecutor> executor;
    std::shared_ptr<AppSettingsPersisting> store;
    // The persistent folder grants; absent in builds that keep none (the panel then hides its section).
    std::shared_ptr<Infrastructure::WorkspaceDirectoryAuthorizationPersisting> directoryAuthorizationStore;
    // Withdraws a grant in the running workspace (and its store); true on success. Main thread.
    std::function<bool(const BatchRenameCore::UUID&)> revokeDirectoryAuthorization;
    // Whether the file-manager integration is installed for this user.
    std::function<bool()> isFinderExtensionEnabled;

    // The standard defaults domain: the remembered workbench parameters and the guide's flag.
    std::shared_ptr<Infrastructure::KeyValueStoring> standardDefaults;
    // Opens the app group's defaults suite (the menu flag, written under the suite's lock); null
    // when it cannot be opened.
    std::function<std::shared_ptr<Infrastructure::KeyValueStoring>()> openAppGroupSuite;
    // The app group (LQBatchRenameFinderMenuVisibility::appGroupIdentifier of the main bundle).
    std::string appGroupIdentifier;
    // Tells every running copy of the application that the suite's menu flag may have changed.
    std::shared_ptr<FinderMenuVisibilityObserving> finderMenuVisibilityObserver;
    // The process's notifications (the remembered-parameters change).
    std::shared_ptr<Infrastructure::NotificationBroadcasting> notifications;
    // The guide alert and what its confirm button does: the per-user integration install.
    std::shared_ptr<FinderExtensionGuidePresenting> guidePresenter;
    std::shared_ptr<FinderIntegrationInstalling> integrationInstaller;
    // The product name the guide's message names (LQBatchRenameFinderBranding::menuTitle).
    std::string productName;
};

// The state behind the settings card: the stored settings (`saved`) and the edited copy
// (`draft`), the file-manager menu flag on both sides, the persistent folder grants, and the
// outcome of the last operation. Used on the main executor only; observers are called there,
// after the property changed, and only when its value changed.
class AppSettingsViewModel : public std::enable_shared_from_this<AppSettingsViewModel> {
public:
    // Loads the settings (the built-in ones when they cannot be loaded), reads the menu flag and
    // the grants, and starts following the menu flag's changes. Never fails.
    static std::shared_ptr<AppSettingsViewModel> make(AppSettingsViewModelDependencies dependencies);
    // Ends the menu flag's observation.
    ~AppSettingsViewModel();
    AppSettingsViewModel(const AppSettingsViewModel&) = delete;
    AppSettingsViewModel& operator=(const AppSettingsViewModel&) = delete;

    [[nodiscard]] AppSettingsObservationToken observe(AppSettingsObserver observer);

    const AppSettingsSnapshot& draft() const { return m_draft; }
    // Edits of the card go to the draft only.
    void setDraft(const AppSettingsSnapshot& draft);
    bool draftFinderMenuEnabled() const { return m_draftFinderMenuEnabled; }
    bool isPresented() const { return m_isPresented; }
    const AppSettingsSnapshot& saved() const { return m_saved; }
    bool savedFinderMenuEnabled() const { return m_savedFinderMenuEnabled; }
    // default_ (nothing to report), loading (a save is running), success or error.
    DesignComponentState state() const { return m_state; }
    const std::optional<std::string>& statusMessage() const { return m_statusMessage; }
    const std::vector<Infrastructure::WorkspacePersistedDirectoryAuthorization>& authorizedDirectories() const {
        return m_authorizedDirectories;
    }

    // Reloads the grant list, then shows the card.
    void present();
    void dismiss();
    // Saves the draft and publishes the menu flag; when the menu is wanted but the integration is
    // not installed, the guide follows; when it is installed, the static menus are brought in step
    // with the flag (state `loading` until then, `error` with the failure's message when that
    // fails). True when the settings were saved: a card stays open with the message otherwise.
    bool save();
    // The saved side copied back into the draft; nothing written.
    void cancelChanges();
    // The built-in settings and the menu off in the draft; nothing written until the next save.
    void resetToDefaults();
    bool hasUnsavedChanges() const;
    // The menu checkbox: off at once; on at once when the integration is installed, else after
    // the guide and the install it starts: on only when the install succeeded (the checkbox
    // keeps its state until then; a failure leaves it off with the failure's message).
    void requestFinderMenuEnabled(bool enabled);
    bool showsDirectoryAuthorizationManagement() const { return m_dependencies.directoryAuthorizationStore != nullptr; }
    // The outcome of a sync of the static menus that another change of the flag started (the
    // file manager's own "hide" command, another copy of the application): a failure is reported.
    void finderIntegrationSynced(const FinderIntegrationOutcome& outcome);
    // The stored menu flag read again into both sides (on only while the integration is
    // installed: the box shows what the file managers get); an unsaved tick is lost.
    void reloadFinderMenuVisibility();
    // The grants read again, sorted by path as a file manager lists them; an unreadable store is an empty list.
    void reloadAuthorizedDirectories();
    void removeDirectoryAuthorization(const BatchRenameCore::UUID& id);

    // The texts of the grant removal's outcome.
    static constexpr std::string_view removalSucceededMessage = "已移除文件夹授权";
    static constexpr std::string_view removalFailedMessage = "移除授权失败，请稍后重试";
    // The texts of the file-manager integration's install, after the guide was accepted.
    static constexpr std::string_view integrationInstalledMessage = "已安装文件管理器菜单，文件管理器可能需要重新启动后才会显示";
    static constexpr std::string_view integrationInstallFailedMessage = "安装文件管理器菜单失败，请稍后重试";

private:
    explicit AppSettingsViewModel(AppSettingsViewModelDependencies dependencies);
    void start();
    bool persistDraft();
    void presentFinderExtensionEnableGuideIfNeeded(std::function<void(bool)> completion);
    void acceptFinderExtensionGuide(const std::function<void(bool)>& completion);
    void syncFinderIntegration();
    bool readFinderMenuEnabled() const;
    bool isIntegrationInstalled() const;
    std::vector<Infrastructure::WorkspacePersistedDirectoryAuthorization> loadAuthorizedDirectories() const;
    void notify(AppSettingsPublishedProperty property);
    void setState(DesignComponentState state, std::optional<std::string> message);
    void setSaved(const AppSettingsSnapshot& saved);
    void setDraftFinderMenuEnabled(bool enabled);
    void setSavedFinderMenuEnabled(bool enabled);
    void setAuthorizedDirectories(std::vector<Infrastructure::WorkspacePersistedDirectoryAuthorization> list);

    AppSettingsViewModelDependencies m_dependencies;
    AppSettingsSnapshot m_draft;
    bool m_draftFinderMenuEnabled = false;
    bool m_isPresented = false;
    AppSettingsSnapshot m_saved;
    bool m_savedFinderMenuEnabled = false;
    DesignComponentState m_state = DesignComponentState::default_;
    std::optional<std::string> m_statusMessage;
    std::vector<Infrastructure::WorkspacePersistedDirectoryAuthorization> m_authorizedDirectories;
    ObserverList<AppSettingsPublishedProperty> m_observers;
    bool m_observingFinderMenuVisibility = false;
};

} // namespace LQBatchRename
