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

// The stored flag: true (hidden) or false (shown); nothing when the suite cannot be read, or holds
// no boolean under the key. Every reader treats nothing as a hidden menu.
std::optional<bool> storedHiddenFlag(Infrastructure::KeyValueStoring& defaults) {
    try {
        const std::optional<BatchRenameCore::JSONValue> value = defaults.value(hiddenKey);
        // A value of another type is no flag: the menu stays off, as when none was stored.
        if (!value || !value->isBoolean()) return std::nullopt;
        return value->asBoolean();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The flag in the app group's own suite; nothing when the suite cannot be named or opened.
std::optional<bool> storedHiddenFlag(std::string_view appGroupIdentifier, Infrastructure::FileSystemCalling& calls) {
    if (!isPlainComponent(appGroupIdentifier)) return std::nullopt;
    try {
        Infrastructure::UserDefaultsFileStore suite(Infrastructure::UserDefaultsFileStore::suitePath(appGroupIdentifier),
                                                    calls);
        return storedHiddenFlag(suite);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool shown(const std::optional<bool>& hidden) { return hidden.has_value() && !*hidden; }

} // namespace

std::string appGroupIdentifier(const Infrastructure::BundleInformation& bundle) {
    return bundle.trimmedString("LQBatchRenameFinderSettingsAppGroup", "com.qm.lqbatchrename.finder");
}

bool isEnabled(std::string_view, Infrastructure::KeyValueStoring& defaults) { return shown(storedHiddenFlag(defaults)); }

bool isEnabled(std::string_view appGroupIdentifier, Infrastructure::FileSystemCalling& calls) {
    return shown(storedHiddenFlag(appGroupIdentifier, calls));
}

bool isHidden(std::string_view appGroupIdentifier, Infrastructure::KeyValueStoring& defaults) {
    return !isEnabled(appGroupIdentifier, defaults);
}

bool isHidden(std::string_view appGroupIdentifier, Infrastructure::FileSystemCalling& calls) {
    return !isEnabled(appGroupIdentifier, calls);
}

std::string_view didChangeNotification() { return "com.qm.lqbatchrename.finder.menu-visibility.v1"; }

} // namespace LQBatchRename::LQBatchRenameFinderMenuVisibility
