#pragma once

#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Utility {

// The platform base folders from which every shell path is computed, as folder file URL texts
// (see StorageFileURL.h). Each storage mode takes its root from one field; `updateCacheDirectory`
// is the platform's folder for the update-download cache, used when the settings name none.
struct UtilityStoragePathProvider {
    std::optional<std::string> legacyApplicationSupportDirectory;
    std::optional<std::string> sandboxApplicationSupportDirectory;
    std::optional<std::string> appGroupContainerDirectory;
    std::optional<std::string> updateCacheDirectory = std::nullopt;

    using Environment = std::function<std::optional<std::string>(std::string_view name)>;

    // The Linux defaults for `storage`: the shell's root $XDG_DATA_HOME/LQBatchRename/Shell/ for the
    // two application-support fields and, only in the app-group mode, for the container field; the
    // update cache $XDG_CACHE_HOME/LQBatchRename/Updates/. An unset, empty or relative XDG variable
    // falls back to $HOME/.local/share or $HOME/.cache; without an absolute $HOME the fields are
    // absent. Never fails and touches no file.
    static UtilityStoragePathProvider systemDefault(const StorageConfiguration& storage);
    static UtilityStoragePathProvider systemDefault(const StorageConfiguration& storage, const Environment& environment);

    friend bool operator==(const UtilityStoragePathProvider&, const UtilityStoragePathProvider&) = default;
};

// The machine-wide folder in which the installer leaves its package-name marker: read only, and
// absent is normal.
namespace InstalledPackageNameMarker {
// "file:///usr/share/lqbatchrename/"
const std::string& defaultSystemApplicationSupportDirectory();
} // namespace InstalledPackageNameMarker

} // namespace Utility
