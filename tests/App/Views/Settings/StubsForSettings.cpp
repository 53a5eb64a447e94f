// Stand-ins for the settings owner's view model and guide texts, so the settings card builds and
// runs against the agreed header until the real ones are merged.
#include "App/Settings/AppSettingsViewModel.h"
#include "App/Settings/LQBatchRenameFinderExtensionEnableGuide.h"
#include "FinderSync/FinderMenuContracts/LQBatchRenameFinderMenuContracts.h"
#include "Infrastructure/FileAccess/KeyValueStoring.h"
#include "Resources/Localization/AppLocalization.h"

#include <algorithm>
#include <cctype>

namespace LQBatchRename {

std::string AppSettingsPersistenceError::errorDescription() const {
    return AppLocalization::text(AppLocalizationKey::settingsSaveFailed);
}

FinderExtensionGuideAlert LQBatchRenameFinderExtensionEnableGuide::alert(std::string_view productName) {
    return {AppLocalization::text(AppLocalizationKey::settingsFinderExtensionGuideTitle),
            AppLocalization::format(AppLocalizationKey::settingsFinderExtensionGuideMessage, productName),
            AppLocalization::text(AppLocalizationKey::actionConfirm), AppLocalization::text(AppLocalizationKey::actionCancel)};
}

// Construction and start() are separate so the model is already owned by a shared_ptr;
// requestFinderMenuEnabled() relies on that for weak_from_this().
std::shared_ptr<AppSettingsViewModel> AppSettingsViewModel::make(AppSettingsViewModelDependencies dependencies) {
    std::shared_ptr<AppSettingsViewModel> model(new AppSettingsViewModel(std::move(dependencies)));
    model->start();
    return model;
}

AppSettingsViewModel::AppSettingsViewModel(AppSettingsViewModelDependencies dependencies)
    : m_dependencies(std::move(dependencies)) {}

AppSettingsViewModel::~AppSettingsViewModel() = default;

// Fills the fields directly, without notifying, since nobody can observe the model before make()
// returns. A store that fails to load leaves the defaults in place instead of failing
// construction.
void AppSettingsViewModel::start() {
    try {
        m_saved = m_dependencies.store->load();
    } catch (...) {
        m_saved = AppSettingsSnapshot::defaults();
    }
    m_draft = m_saved;
    // Saved and draft flag start equal, so a new model has no unsaved changes.
    m_savedFinderMenuEnabled = m_draftFinderMenuEnabled = readFinderMenuEnabled();
    m_authorizedDirectories = loadAuthorizedDirectories();
}

// The token and the list entry share one flag. The entry stays in the list; notify() skips it once
// the flag is false.
AppSettingsObservationToken AppSettingsViewModel::observe(AppSettingsObserver observer) {
    auto active = std::make_shared<bool>(true);
    m_observers.push_back(Observer{std::move(observer), active});
    return AppSettingsObservationToken(active);
}

void AppSettingsViewModel::notify(AppSettingsPublishedProperty property) {
    // Iterates over a copy, because an observer may call observe() and the push_back could
    // invalidate the iterators. The flag is shared, so an observer deactivated during the round is
    // still skipped.
    const auto observers = m_observers;
    for (const auto& observer : observers) {
        if (*observer.active) observer.call(property);
    }
}

void AppSettingsViewModel::setDraft(const AppSettingsSnapshot& draft) {
    if (draft == m_draft) return;
    m_draft = draft;
    notify(AppSettingsPublishedProperty::draft);
}

// The directory list is refreshed even when the card is already presented; only the isPresented
// notice is limited to a real change.
void AppSettingsViewModel::present() {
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

// The guide comes after a successful save and does not affect the result: the enabled flag is
// already stored, and the user's answer is ignored through the empty completion.
bool AppSettingsViewModel::save() {
    const bool saved = persistDraft();
    if (saved && m_draftFinderMenuEnabled && !m_dependencies.isFinderExtensionEnabled()) {
        presentFinderExtensionEnableGuideIfNeeded({});
    }
    return saved;
}

// Stores the settings first and the menu flag second. If loading or saving the settings throws,
// the flag and the saved copies stay as they were, so hasUnsavedChanges() still compares with the
// last good save.
bool AppSettingsViewModel::persistDraft() {
    // Passes the current message back in, so only the state changes and the old text stays until
    // the result is known.
    setState(DesignComponentState::loading, m_statusMessage);
    try {
        // The two output-folder options are taken from the store, not from the draft. If this
        // model loaded false and another writer has since stored true, true is kept and also
        // appears in the draft.
        const AppSettingsSnapshot latest = m_dependencies.store->load();
        AppSettingsSnapshot draft = m_draft;
        draft.setExtractionCreatesOutputFolder(latest.extractionCreatesOutputFolder());
        draft.setCreationCreatesOutputFolder(latest.creationCreatesOutputFolder());
        setDraft(draft);
        m_dependencies.store->save(m_draft);
    } catch (const AppSettingsPersistenceError& error) {
        setState(DesignComponentState::error, error.errorDescription());
        return false;
    } catch (...) {
        setState(DesignComponentState::error, AppLocalization::text(AppLocalizationKey::settingsSaveFailed));
        return false;
    }
    // The flag is written on a best-effort basis: a missing suite or a throwing write does not
    // turn the saved settings into a failure.
    if (m_dependencies.openAppGroupSuite) {
        if (auto suite = m_dependencies.openAppGroupSuite()) {
            try {
                suite->setValue(LQBatchRenameFinderMenuVisibility::hiddenKey, BatchRenameCore::JSONValue(!m_draftFinderMenuEnabled));
            } catch (...) {
            }
        }
    }
    // Moved only after the store accepted the draft; from here hasUnsavedChanges() is false.
    setSaved(m_draft);
    setSavedFinderMenuEnabled(m_draftFinderMenuEnabled);
    setState(DesignComponentState::success, AppLocalization::text(AppLocalizationKey::settingsSaved));
    return true;
}

void AppSettingsViewModel::cancelChanges() {
    setDraft(m_saved);
    setDraftFinderMenuEnabled(m_savedFinderMenuEnabled);
    setState(DesignComponentState::default_, std::nullopt);
}

// Changes the draft alone. Nothing is stored until save(), and cancelChanges() can still bring
// back the saved values.
void AppSettingsViewModel::resetToDefaults() {
    setDraft(AppSettingsSnapshot::defaults());
    setDraftFinderMenuEnabled(false);
    setState(DesignComponentState::default_, std::nullopt);
}

bool AppSettingsViewModel::hasUnsavedChanges() const {
    return !(m_draft == m_saved) || m_draftFinderMenuEnabled != m_savedFinderMenuEnabled;
}

// Turning the flag off, or on with the extension enabled, takes effect at once. Otherwise the
// draft keeps its value until the guide is answered, and the answer becomes the new value, so
// declining sets it to false.
void AppSettingsViewModel::requestFinderMenuEnabled(bool enabled) {
    if (!enabled) {
        setDraftFinderMenuEnabled(false);
    } else if (m_dependencies.isFinderExtensionEnabled()) {
        setDraftFinderMenuEnabled(true);
    } else {
        // Weak, so that an alert left open does not keep the model alive; an answer that comes
        // after its end is ignored.
        std::weak_ptr<AppSettingsViewModel> weak = weak_from_this();
        presentFinderExtensionEnableGuideIfNeeded([weak](bool accepted) {
            if (auto self = weak.lock()) self->setDraftFinderMenuEnabled(accepted);
        });
    }
}

// Without a presenter the completion is never called. The wrapper accepts an empty completion, as
// save() passes, since calling an empty std::function would throw.
void AppSettingsViewModel::presentFinderExtensionEnableGuideIfNeeded(std::function<void(bool)> completion) {
    if (!m_dependencies.guidePresenter) return;
    m_dependencies.guidePresenter->present(LQBatchRenameFinderExtensionEnableGuide::alert(m_dependencies.productName),
                                           [completion](bool accepted) {
                                               if (completion) completion(accepted);
                                           });
}

bool AppSettingsViewModel::readFinderMenuEnabled() const {
    std::shared_ptr<Infrastructure::KeyValueStoring> suite;
    if (m_dependencies.openAppGroupSuite) suite = m_dependencies.openAppGroupSuite();
    return LQBatchRenameFinderMenuVisibility::isEnabled(m_dependencies.appGroupIdentifier, suite.get());
}

// Replaces the draft flag too, so an unsaved change of the flag is lost, while the rest of the
// draft is kept.
void AppSettingsViewModel::reloadFinderMenuVisibility() {
    const bool enabled = readFinderMenuEnabled();
    setSavedFinderMenuEnabled(enabled);
    setDraftFinderMenuEnabled(enabled);
}

// A missing or failing store gives an empty list, so callers need no error path.
std::vector<Infrastructure::WorkspacePersistedDirectoryAuthorization>
AppSettingsViewModel::loadAuthorizedDirectories() const {
    if (!m_dependencies.directoryAuthorizationStore) return {};
    try {
        auto list = m_dependencies.directoryAuthorizationStore->load();
        // Orders by path ignoring case, so "/b" comes after "/A". Paths that differ only in case,
        // such as "/A" and "/a", keep the store's order because the sort is stable.
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
            return std::lexicographical_compare(a.directoryPath.begin(), a.directoryPath.end(), b.directoryPath.begin(),
                                                b.directoryPath.end(), [](char x, char y) {
                                                    // The cast is required: tolower is undefined for
                                                    // negative values, which bytes of non-ASCII paths
                                                    // have where char is signed.
                                                    return std::tolower(static_cast<unsigned char>(x)) <
                                                           std::tolower(static_cast<unsigned char>(y));
                                                });
        });
        return list;
    } catch (...) {
        return {};
    }
}

void AppSettingsViewModel::reloadAuthorizedDirectories() { setAuthorizedDirectories(loadAuthorizedDirectories()); }

// A revoke function takes precedence over the store, and with neither the removal counts as
// failed. The list is reloaded before the state changes, so an observer of the state already sees
// the new list.
void AppSettingsViewModel::removeDirectoryAuthorization(const BatchRenameCore::UUID& id) {
    bool removed = false;
    if (m_dependencies.revokeDirectoryAuthorization) {
        removed = m_dependencies.revokeDirectoryAuthorization(id);
    } else if (m_dependencies.directoryAuthorizationStore) {
        try {
            m_dependencies.directoryAuthorizationStore->remove(id);
            removed = true;
        } catch (...) {
        }
    }
    reloadAuthorizedDirectories();
    setState(removed ? DesignComponentState::success : DesignComponentState::error,
             std::string(removed ? removalSucceededMessage : removalFailedMessage));
}

// State and message are compared and announced separately, state first, so an observer of the
// state still reads the previous message. Setting equal values announces nothing.
void AppSettingsViewModel::setState(DesignComponentState state, std::optional<std::string> message) {
    if (state != m_state) {
        m_state = state;
        notify(AppSettingsPublishedProperty::state);
    }
    if (message != m_statusMessage) {
        m_statusMessage = std::move(message);
        notify(AppSettingsPublishedProperty::statusMessage);
    }
}

void AppSettingsViewModel::setSaved(const AppSettingsSnapshot& saved) {
    if (saved == m_saved) return;
    m_saved = saved;
    notify(AppSettingsPublishedProperty::saved);
}

void AppSettingsViewModel::setDraftFinderMenuEnabled(bool enabled) {
    if (enabled == m_draftFinderMenuEnabled) return;
    m_draftFinderMenuEnabled = enabled;
    notify(AppSettingsPublishedProperty::draftFinderMenuEnabled);
}

void AppSettingsViewModel::setSavedFinderMenuEnabled(bool enabled) {
    if (enabled == m_savedFinderMenuEnabled) return;
    m_savedFinderMenuEnabled = enabled;
    notify(AppSettingsPublishedProperty::savedFinderMenuEnabled);
}

// The comparison covers order as well as content, which is why the list arrives sorted: an
// unchanged store causes no notice.
void AppSettingsViewModel::setAuthorizedDirectories(
    std::vector<Infrastructure::WorkspacePersistedDirectoryAuthorization> list) {
    if (list == m_authorizedDirectories) return;
    m_authorizedDirectories = std::move(list);
    notify(AppSettingsPublishedProperty::authorizedDirectories);
}

} // namespace LQBatchRename
