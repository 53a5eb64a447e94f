/*
 * Keeps two copies of the settings and of the file manager menu's flag, the saved one and the
 * draft being edited. Saving writes the draft out and makes it the saved copy; cancelling copies
 * the saved one back. Once the model is built, observers hear of a property only when its value
 * really changes. The menu flag lives in the app group's suite, not in the settings store, so it
 * is read, written and watched apart from the rest. Callbacks that finish later hold the model
 * weakly and do nothing once it is gone.
 */
#include "App/Settings/AppSettingsViewModel.h"

#include "App/Settings/LQBatchRenameFinderExtensionEnableGuide.h"
#include "App/Workspace/WorkspaceLocalizedStandardOrder.h"
#include "App/Workspace/WorkspaceRememberedParameters.h"
#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderMenuContracts.h"
#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderMenuVisibilityObserver.h"
#include "Packages/Support/KeyValueStoring.h"
#include "Packages/Support/NotificationBroadcasting.h"
#include "Resources/Localization/AppLocalization.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <string>
#include <utility>

namespace LQBatchRename {

namespace {

using Infrastructure::WorkspacePersistedDirectoryAuthorization;

// What a failed save shows: the settings error's own description, the save-failed text otherwise.
std::string saveFailureMessage(const std::exception& error) {
    // The pointer form of the cast gives null for a foreign error instead of throwing, so a
    // store's own exceptions fall through to the general text.
    if (const auto* settingsError = dynamic_cast<const AppSettingsPersistenceError*>(&error)) {
        return settingsError->errorDescription();
    }
    return AppLocalization::text(AppLocalizationKey::settingsSaveFailed);
}

} // namespace

// Two steps, because weak_from_this is empty until a shared_ptr owns the object: called from the
// constructor, start would register a callback that could never reach the model.
std::shared_ptr<AppSettingsViewModel> AppSettingsViewModel::make(AppSettingsViewModelDependencies dependencies) {
    std::shared_ptr<AppSettingsViewModel> model(new AppSettingsViewModel(std::move(dependencies)));
    model->start();
    return model;
}

AppSettingsViewModel::AppSettingsViewModel(AppSettingsViewModelDependencies dependencies)
    : m_dependencies(std::move(dependencies)) {
    // These two are used later without a null test; the other collaborators may be absent and are
    // tested before use.
    assert(m_dependencies.executor && m_dependencies.store);
    AppSettingsSnapshot loaded = AppSettingsSnapshot::defaults();
    try {
        loaded = m_dependencies.store->load();
    } catch (const std::exception&) {
        // The built-in settings stand in; the store keeps (or sets aside) what it could not read.
    }
    // The fields are set directly, not through the setters, as nobody can be observing yet.
    m_saved = loaded;
    m_draft = loaded;
    // The menu counts as on only when the flag allows it and the integration is there. With the
    // flag on and nothing installed, both copies start off, so the model does not begin with an
    // unsaved change.
    m_savedFinderMenuEnabled = m_draftFinderMenuEnabled = readFinderMenuEnabled() && isIntegrationInstalled();
    m_authorizedDirectories = loadAuthorizedDirectories();
}

AppSettingsViewModel::~AppSettingsViewModel() {
    // Holds what the observer's own start returned, so one that did not start is not stopped.
    if (m_observingFinderMenuVisibility) m_dependencies.finderMenuVisibilityObserver->stop();
}

// Every change of the app group's suite, from this process, the helper or another copy of the
// application, reads the flag afresh on the main executor, whatever changed.
void AppSettingsViewModel::start() {
    if (!m_dependencies.finderMenuVisibilityObserver) return;
    std::weak_ptr<AppSettingsViewModel> weakSelf = weak_from_this();
    std::shared_ptr<MainExecutor> executor = m_dependencies.executor;
    // The executor is captured on its own so that the callback can post without touching the
    // model, which is locked only inside the posted task.
    m_observingFinderMenuVisibility = m_dependencies.finderMenuVisibilityObserver->start([weakSelf, executor] {
        executor->post([weakSelf] {
            if (auto self = weakSelf.lock()) self->reloadFinderMenuVisibility();
        });
    });
}

AppSettingsObservationToken AppSettingsViewModel::observe(AppSettingsObserver observer) {
    return m_observers.add(std::move(observer));
}

void AppSettingsViewModel::notify(AppSettingsPublishedProperty property) { m_observers.notify(property); }

void AppSettingsViewModel::setDraft(const AppSettingsSnapshot& draft) {
    // An equal draft ends here, so a view that writes back the value it was just told about does
    // not set off another notice.
    if (m_draft == draft) return;
    m_draft = draft;
    notify(AppSettingsPublishedProperty::draft);
}

void AppSettingsViewModel::setSaved(const AppSettingsSnapshot& saved) {
    if (m_saved == saved) return;
    m_saved = saved;
    notify(AppSettingsPublishedProperty::saved);
}

void AppSettingsViewModel::setDraftFinderMenuEnabled(bool enabled) {
    if (m_draftFinderMenuEnabled == enabled) return;
    m_draftFinderMenuEnabled = enabled;
    notify(AppSettingsPublishedProperty::draftFinderMenuEnabled);
}

void AppSettingsViewModel::setSavedFinderMenuEnabled(bool enabled) {
    if (m_savedFinderMenuEnabled == enabled) return;
    m_savedFinderMenuEnabled = enabled;
    notify(AppSettingsPublishedProperty::savedFinderMenuEnabled);
}

// Both fields are stored before either notice goes out, so an observer told of the new state
// already reads the message that belongs to it. Going from loading to success with the same
// message notifies `state` alone.
void AppSettingsViewModel::setState(DesignComponentState state, std::optional<std::string> message) {
    const bool stateChanged = m_state != state;
    const bool messageChanged = m_statusMessage != message;
    m_state = state;
    m_statusMessage = std::move(message);
    if (stateChanged) notify(AppSettingsPublishedProperty::state);
    if (messageChanged) notify(AppSettingsPublishedProperty::statusMessage);
}

void AppSettingsViewModel::setAuthorizedDirectories(std::vector<WorkspacePersistedDirectoryAuthorization> list) {
    if (m_authorizedDirectories == list) return;
    m_authorizedDirectories = std::move(list);
    notify(AppSettingsPublishedProperty::authorizedDirectories);
}

void AppSettingsViewModel::present() {
    // Reloaded even when the card is already open, so a repeated call still refreshes the list;
    // the test below only spares a second notice.
    reloadAuthorizedDirectories();
    if (m_isPresented) return;
    m_isPresented = true;
    notify(AppSettingsPublishedProperty::isPresented);
}

void AppSettingsViewModel::dismiss() {
    if (!m_isPresented) return;
    m_isPresented = false;
    notify(AppSettingsPublishedProperty::isPresented);
}

// The result says only whether the settings were stored; what becomes of the integration arrives
// later through the state. A menu that is wanted but not installed brings up the guide, even after
// a failed save, and needs no completion because the draft flag is already on.
bool AppSettingsViewModel::save() {
    const bool saved = persistDraft();
    const bool installed = m_dependencies.isFinderExtensionEnabled && m_dependencies.isFinderExtensionEnabled();
    if (m_draftFinderMenuEnabled && !installed) {
        presentFinderExtensionEnableGuideIfNeeded({});
    } else if (saved && installed && m_dependencies.integrationInstaller) {
        syncFinderIntegration();
    }
    return saved;
}

// The integration follows the flag just stored (written while on, removed while off); the card
// waits in `loading` for the outcome.
void AppSettingsViewModel::syncFinderIntegration() {
    // Copied now, because the outcome may come after this call has returned: success shows this
    // message again, while a failure replaces it with its own.
    const std::optional<std::string> savedMessage = m_statusMessage;
    setState(DesignComponentState::loading, savedMessage);
    std::weak_ptr<AppSettingsViewModel> weakSelf = weak_from_this();
    m_dependencies.integrationInstaller->sync([weakSelf, savedMessage](const FinderIntegrationOutcome& outcome) {
        auto self = weakSelf.lock();
        if (!self) return;
        if (outcome.succeeded) {
            self->setState(DesignComponentState::success, savedMessage);
        } else {
            self->setState(DesignComponentState::error, outcome.failureMessage);
        }
    });
}

// The order matters: the settings record is stored first, and only then the menu flag, the saved
// copies and the remembered parameters. When loading or saving throws, the return comes before
// those steps, so the saved copies stay as they were and the draft can be saved again.
bool AppSettingsViewModel::persistDraft() {
    setState(DesignComponentState::loading, m_statusMessage);
    try {
        // The output-folder choices are the workspace's: the latest stored ones go with the draft.
        const AppSettingsSnapshot stored = m_dependencies.store->load();
        AppSettingsSnapshot draft = m_draft;
        draft.setExtractionCreatesOutputFolder(stored.extractionCreatesOutputFolder());
        draft.setCreationCreatesOutputFolder(stored.creationCreatesOutputFolder());
        // The merged draft becomes the model's own before the write, so the record stored, the one
        // shown and the one later taken as saved are the same.
        setDraft(draft);
        m_dependencies.store->save(m_draft);
    } catch (const std::exception& error) {
        setState(DesignComponentState::error, saveFailureMessage(error));
        return false;
    }

    // The menu flag goes to the app group's suite, under the suite's lock; the file's change is
    // what tells every running copy (and the helper) to read it again. A suite that cannot be
    // opened or written leaves the flag as it was and the save stands.
    if (m_dependencies.openAppGroupSuite) {
        try {
            if (const auto suite = m_dependencies.openAppGroupSuite()) {
                // The key has the opposite sense of the flag: a draft with the menu on writes
                // false.
                suite->setValue(LQBatchRenameFinderMenuVisibility::hiddenKey,
                                BatchRenameCore::JSONValue(!m_draftFinderMenuEnabled));
            }
        } catch (const std::exception&) {
        }
    }

    // Both saved copies catch up before the state changes, so an observer that hears of success
    // finds no unsaved changes left.
    setSaved(m_draft);
    setSavedFinderMenuEnabled(m_draftFinderMenuEnabled);
    setState(DesignComponentState::success, AppLocalization::text(AppLocalizationKey::settingsSaved));

    // Runs on each successful save, whether or not the switch was changed: on announces the
    // parameters, off deletes the remembered ones. A failed save never gets here and so deletes
    // nothing.
    if (m_draft.rememberSettingParameters) {
        if (m_dependencies.notifications) {
            m_dependencies.notifications->post(WorkspaceRememberedParametersStore::didChangeNotification);
        }
    } else if (m_dependencies.standardDefaults) {
        try {
            m_dependencies.standardDefaults->removeValue(WorkspaceRememberedParametersStore::key);
        } catch (const std::exception&) {
            // Parameters left behind are not read while remembering stays off.
        }
    }
    return true;
}

void AppSettingsViewModel::cancelChanges() {
    setDraft(m_saved);
    setDraftFinderMenuEnabled(m_savedFinderMenuEnabled);
    setState(DesignComponentState::default_, std::nullopt);
    // The guide installs the integration before the change is saved: with the menu left off, what
    // it installed goes again.
    if (!m_savedFinderMenuEnabled && m_dependencies.integrationInstaller && m_dependencies.isFinderExtensionEnabled &&
        m_dependencies.isFinderExtensionEnabled()) {
        std::weak_ptr<AppSettingsViewModel> weakSelf = weak_from_this();
        // Only a failure will show, since finderIntegrationSynced passes over success: a cancel
        // that went well leaves the card in its default state.
        m_dependencies.integrationInstaller->sync([weakSelf](const FinderIntegrationOutcome& outcome) {
            if (auto self = weakSelf.lock()) self->finderIntegrationSynced(outcome);
        });
    }
}

// Touches the drafts alone: nothing is stored until save, and cancelChanges still brings the saved
// values back.
void AppSettingsViewModel::resetToDefaults() {
    setDraft(AppSettingsSnapshot::defaults());
    setDraftFinderMenuEnabled(false);
    setState(DesignComponentState::default_, std::nullopt);
}

bool AppSettingsViewModel::hasUnsavedChanges() const {
    // The menu flag is compared apart because it is no part of the settings record.
    return m_draft != m_saved || m_draftFinderMenuEnabled != m_savedFinderMenuEnabled;
}

// Switching off changes the draft at once, and so does switching on when the integration is
// already there. Otherwise the draft waits for the guide and ends up on only if the install
// succeeds.
void AppSettingsViewModel::requestFinderMenuEnabled(bool enabled) {
    if (!enabled) {
        setDraftFinderMenuEnabled(false);
        return;
    }
    if (m_dependencies.isFinderExtensionEnabled && m_dependencies.isFinderExtensionEnabled()) {
        setDraftFinderMenuEnabled(true);
        return;
    }
    std::weak_ptr<AppSettingsViewModel> weakSelf = weak_from_this();
    presentFinderExtensionEnableGuideIfNeeded([weakSelf](bool accepted) {
        if (auto self = weakSelf.lock()) self->setDraftFinderMenuEnabled(accepted);
    });
}

// The completion may be empty. It gets false when the user declines or when there is no presenter
// or installer, and otherwise whether the install succeeded. If the model is gone by then, it is
// not called at all.
void AppSettingsViewModel::presentFinderExtensionEnableGuideIfNeeded(std::function<void(bool)> completion) {
    std::weak_ptr<AppSettingsViewModel> weakSelf = weak_from_this();
    std::shared_ptr<MainExecutor> executor = m_dependencies.executor;
    auto answered = [weakSelf, executor, completion = std::move(completion)](bool accepted) {
        // The answer is posted rather than handled in place, so it takes the same path with or
        // without a presenter, and the model is locked only when the task runs.
        executor->post([weakSelf, completion, accepted] {
            auto self = weakSelf.lock();
            if (!self) return;
            if (accepted) {
                // The box follows what the install achieved, not the answer alone.
                self->acceptFinderExtensionGuide(completion);
            } else if (completion) {
                completion(false);
            }
        });
    };
    if (!m_dependencies.guidePresenter) {
        answered(false);
        return;
    }
    m_dependencies.guidePresenter->present(LQBatchRenameFinderExtensionEnableGuide::alert(m_dependencies.productName),
                                           std::move(answered));
}

// The user asked for the menu: the integration is installed for this user, and the outcome
// says that a running file manager may need a restart before it shows the menu.
void AppSettingsViewModel::acceptFinderExtensionGuide(const std::function<void(bool)>& completion) {
    // Recorded on acceptance only, before the install's outcome is known. Failing to store it does
    // not keep the install from starting.
    if (m_dependencies.standardDefaults) {
        try {
            m_dependencies.standardDefaults->setValue(LQBatchRenameFinderExtensionEnableGuide::presentedKey,
                                                      BatchRenameCore::JSONValue(true));
        } catch (const std::exception&) {
        }
    }
    if (!m_dependencies.integrationInstaller) {
        if (completion) completion(false);
        return;
    }
    setState(DesignComponentState::loading, m_statusMessage);
    std::weak_ptr<AppSettingsViewModel> weakSelf = weak_from_this();
    // The completion is captured by copy, since the reference passed in may no longer be valid
    // when the install finishes.
    m_dependencies.integrationInstaller->install([weakSelf, completion](const FinderIntegrationOutcome& outcome) {
        auto self = weakSelf.lock();
        if (!self) return;
        if (outcome.succeeded) {
            self->setState(DesignComponentState::success, std::string(integrationInstalledMessage));
        } else {
            // An installer that fails without giving a reason still leaves the user a text to
            // read.
            self->setState(DesignComponentState::error, outcome.failureMessage.empty()
                                                            ? std::string(integrationInstallFailedMessage)
                                                            : outcome.failureMessage);
        }
        // Comes last, so the card already shows the outcome when the draft flag changes.
        if (completion) completion(outcome.succeeded);
    });
}

// Without a way to ask, the integration counts as installed here and the stored flag alone
// decides. The direct tests in save, cancelChanges and requestFinderMenuEnabled take the same
// absence as not installed.
bool AppSettingsViewModel::isIntegrationInstalled() const {
    return !m_dependencies.isFinderExtensionEnabled || m_dependencies.isFinderExtensionEnabled();
}

// Whatever prevents the read counts as off: no way to open the suite, no suite, or an exception.
// The menu is thus never reported on without the flag having been read.
bool AppSettingsViewModel::readFinderMenuEnabled() const {
    if (!m_dependencies.openAppGroupSuite) return false;
    try {
        const auto suite = m_dependencies.openAppGroupSuite();
        if (!suite) return false;
        return LQBatchRenameFinderMenuVisibility::isEnabled(m_dependencies.appGroupIdentifier, *suite);
    } catch (const std::exception&) {
        return false;
    }
}

void AppSettingsViewModel::finderIntegrationSynced(const FinderIntegrationOutcome& outcome) {
    if (!outcome.succeeded) setState(DesignComponentState::error, outcome.failureMessage);
}

// Both copies take the value read, so a change made elsewhere does not look like an unsaved one
// here. The other settings in the draft are left alone.
void AppSettingsViewModel::reloadFinderMenuVisibility() {
    const bool enabled = readFinderMenuEnabled() && isIntegrationInstalled();
    setSavedFinderMenuEnabled(enabled);
    setDraftFinderMenuEnabled(enabled);
}

std::vector<WorkspacePersistedDirectoryAuthorization> AppSettingsViewModel::loadAuthorizedDirectories() const {
    if (!m_dependencies.directoryAuthorizationStore) return {};
    std::vector<WorkspacePersistedDirectoryAuthorization> list;
    try {
        list = m_dependencies.directoryAuthorizationStore->load();
    } catch (const std::exception&) {
        // A list that cannot be read looks the same as no store: empty, with no error shown.
        return {};
    }
    // A file manager's order (case aside, digit runs by value); equal paths keep the stored order.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(list.size());
    for (std::size_t index = 0; index < list.size(); ++index) {
        // Each key is made once, not anew in every comparison, and carries its entry's index. If
        // the second of two stored entries sorts first, the pairs end up with indexes 1, 0 and the
        // entries are picked in that order.
        keys.emplace_back(WorkspaceLocalizedStandardOrder::sortKey(list[index].directoryPath), index);
    }
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<WorkspacePersistedDirectoryAuthorization> sorted;
    sorted.reserve(list.size());
    // Each index occurs exactly once, so no entry is read after it has been moved out.
    for (const auto& [key, index] : keys) sorted.push_back(std::move(list[index]));
    return sorted;
}

void AppSettingsViewModel::reloadAuthorizedDirectories() {
    setAuthorizedDirectories(loadAuthorizedDirectories());
}

// When a revoke function is given, it does the whole job and its answer is taken as the result;
// the store is used directly only without one. With neither, `removed` stays false and the failure
// message appears.
void AppSettingsViewModel::removeDirectoryAuthorization(const BatchRenameCore::UUID& id) {
    bool removed = false;
    if (m_dependencies.revokeDirectoryAuthorization) {
        removed = m_dependencies.revokeDirectoryAuthorization(id);
    } else if (m_dependencies.directoryAuthorizationStore) {
        try {
            m_dependencies.directoryAuthorizationStore->remove(id);
            removed = true;
        } catch (const std::exception&) {
            removed = false;
        }
    }
    // Reloaded after a failure too, so the list shows what the store holds and not what was asked
    // for, and it is up to date before the outcome is announced.
    reloadAuthorizedDirectories();
    if (removed) {
        setState(DesignComponentState::success, std::string(removalSucceededMessage));
    } else {
        setState(DesignComponentState::error, std::string(removalFailedMessage));
    }
}

} // namespace LQBatchRename
