#include "UtilityPackage/Utility/Storage/UtilityStoragePathProvider.h"

#include "Packages/Support/ProcessEnvironment.h"
#include "UtilityPackage/Utility/Storage/StorageFileURL.h"

#include <cstdlib>

namespace Utility {

namespace {

std::optional<std::string> absoluteVariable(const UtilityStoragePathProvider::Environment& environment,
                                            std::string_view name) {
    auto value = environment ? environment(name) : std::nullopt;
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return value;
}

// $<variable>, else $HOME/<fallback>; nothing without an absolute $HOME.
std::optional<std::string> baseFolder(const UtilityStoragePathProvider::Environment& environment,
                                      std::string_view variable, std::string_view homeFallback) {
    if (auto value = absoluteVariable(environment, variable)) return StorageFileURL::directoryURL(*value);
    auto home = absoluteVariable(environment, "HOME");
    if (!home) return std::nullopt;
    std::string url = StorageFileURL::directoryURL(*home);
    for (std::size_t at = 0; at < homeFallback.size();) {
        const std::size_t slash = std::min(homeFallback.find('/', at), homeFallback.size());
        url = StorageFileURL::appendingDirectory(url, homeFallback.substr(at, slash - at));
        at = slash + 1;
    }
    return url;
}

std::optional<std::string> applicationFolder(std::optional<std::string> base, std::string_view leaf) {
    if (!base) return std::nullopt;
    return StorageFileURL::appendingDirectory(StorageFileURL::appendingDirectory(*base, "LQBatchRename"), leaf);
}

} // namespace

UtilityStoragePathProvider UtilityStoragePathProvider::systemDefault(const StorageConfiguration& storage) {
    return systemDefault(storage, LQBatchRename::Infrastructure::processEnvironment);
}

UtilityStoragePathProvider UtilityStoragePathProvider::systemDefault(const StorageConfiguration& storage,
                                                                     const Environment& environment) {
    const auto root = applicationFolder(baseFolder(environment, "XDG_DATA_HOME", ".local/share"), "Shell");
    UtilityStoragePathProvider paths;
    paths.legacyApplicationSupportDirectory = root;
    paths.sandboxApplicationSupportDirectory = root;
    if (storage.mode.kind() == StorageMode::Case::appGroupContainer) paths.appGroupContainerDirectory = root;
    paths.updateCacheDirectory = applicationFolder(baseFolder(environment, "XDG_CACHE_HOME", ".cache"), "Updates");
    return paths;
}

const std::string& InstalledPackageNameMarker::defaultSystemApplicationSupportDirectory() {
    static const std::string url = StorageFileURL::directoryURL("/usr/share/lqbatchrename");
    return url;
}

} // namespace Utility
