#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderMenuContracts.h"

#include "Infrastructure/Bundle/BundleInformation.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"

#include <exception>
#include <memory>

namespace LQBatchRename::LQBatchRenameFinderMenuVisibility {

namespace {

bool isPlainComponent(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// The stored flag: true (hidden) or false (shown); nothing when the suite cannot be opened or
// read, or holds no boolean under the key. Every reader treats nothing as a hidden menu.
std::optional<bool> storedHiddenFlag(std::string_view appGroupIdentifier, Infrastructure::KeyValueStoring* defaults) {
    try {
        std::unique_ptr<Infrastructure::KeyValueStoring> suite;
        if (defaults == nullptr) {
            if (!isPlainComponent(appGroupIdentifier)) return std::nullopt;
            suite = std::make_unique<Infrastructure::UserDefaultsFileStore>(
                Infrastructure::UserDefaultsFileStore::suitePath(appGroupIdentifier));
            defaults = suite.get();
        }
        const std::optional<BatchRenameCore::JSONValue> value = defaults->value(hiddenKey);
        // A value of another type is no flag: the menu stays off, as when none was stored.
        if (!value || !value->isBoolean()) return std::nullopt;
        return value->asBoolean();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::string appGroupIdentifier(const Infrastructure::BundleInformation& bundle) {
    return bundle.trimmedString("LQBatchRenameFinderSettingsAppGroup", "com.qm.lqbatchrename.finder");
}

bool isEnabled(std::string_view appGroupIdentifier, Infrastructure::KeyValueStoring* defaults) {
    const std::optional<bool> hidden = storedHiddenFlag(appGroupIdentifier, defaults);
    return hidden.has_value() && !*hidden;
}

bool isHidden(std::string_view appGroupIdentifier, Infrastructure::KeyValueStoring* defaults) {
    const std::optional<bool> hidden = storedHiddenFlag(appGroupIdentifier, defaults);
    return !hidden.has_value() || *hidden;
}

std::string_view didChangeNotification() { return "com.qm.lqbatchrename.finder.menu-visibility.v1"; }

} // namespace LQBatchRename::LQBatchRenameFinderMenuVisibility
