#include "UtilityPackage/Utility/Storage/UtilityStorageConfiguration.h"

#include "Packages/Support/TextTrimming.h"
#include "UtilityPackage/Utility/Configuration/ReverseDNSIdentifier.h"
#include "UtilityPackage/Utility/Storage/StorageFileURL.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace Utility {

namespace {

using Error = UtilityStorageConfigurationError;

bool isBlank(std::string_view text) {
    return LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks(text).empty();
}


} // namespace

UtilityStorageConfiguration::UtilityStorageConfiguration(StorageConfiguration storage, DistributionMode distributionMode)
    : storage(std::move(storage)), distributionMode(distributionMode) {
    validate();
}

void UtilityStorageConfiguration::validate() const {
    if (isBlank(storage.namespace_)) throw Error::emptyValue("storage.namespace");
    if (isBlank(storage.startupConfigDirectoryName)) throw Error::emptyValue("storage.startupConfigDirectoryName");
    switch (storage.mode.kind()) {
    case StorageMode::Case::sandboxContainer: return;
    case StorageMode::Case::legacyDirectApplicationSupport:
        if (distributionMode == DistributionMode::appStore) {
            throw Error::incompatibleStorageMode(std::string(caseName(storage.mode.kind())),
                                                 std::string(caseName(distributionMode)));
        }
        return;
    case StorageMode::Case::appGroupContainer: {
        const std::string& identifier = storage.mode.identifier();
        if (isBlank(identifier)) throw Error::emptyValue("storage.mode.appGroupContainer.identifier");
        if (!isReverseDNSIdentifier(identifier)) throw Error::invalidAppGroupIdentifier(identifier);
        return;
    }
    }
}

std::string UtilityStorageConfiguration::storageRootURL(const UtilityStoragePathProvider& paths) const {
    const std::optional<std::string>* base = nullptr;
    const char* field = nullptr;
    switch (storage.mode.kind()) {
    case StorageMode::Case::legacyDirectApplicationSupport:
        base = &paths.legacyApplicationSupportDirectory;
        field = "legacyApplicationSupportDirectory";
        break;
    case StorageMode::Case::sandboxContainer:
        base = &paths.sandboxApplicationSupportDirectory;
        field = "sandboxApplicationSupportDirectory";
        break;
    case StorageMode::Case::appGroupContainer:
        base = &paths.appGroupContainerDirectory;
        field = "appGroupContainerDirectory";
        break;
    }
    if (!base->has_value()) throw Error::missingBaseDirectory(field);
    if (!StorageFileURL::isFileURL(**base)) throw Error::invalidBaseDirectory(field);
    return **base;
}

std::string UtilityStorageConfiguration::startupConfigDirectoryURL(const UtilityStoragePathProvider& paths) const {
    return StorageFileURL::appendingDirectory(storageRootURL(paths), storage.startupConfigDirectoryName);
}

std::string UtilityStorageConfiguration::startupConfigFileURL(const UtilityStoragePathProvider& paths) const {
    return StorageFileURL::appendingFile(startupConfigDirectoryURL(paths), "config.json");
}

std::string UtilityStorageConfiguration::applicationConfigFileURL(const UtilityStoragePathProvider& paths) const {
    return StorageFileURL::appendingFile(startupConfigDirectoryURL(paths), "appconfig.plist");
}

std::string UtilityStorageConfiguration::updateCacheDirectoryURL(const UtilityStoragePathProvider& paths) const {
    if (storage.updateCacheDirectory) {
        if (!StorageFileURL::isFileURL(*storage.updateCacheDirectory))
            throw Error::invalidBaseDirectory("storage.updateCacheDirectory");
        return *storage.updateCacheDirectory;
    }
    if (paths.updateCacheDirectory) {
        if (!StorageFileURL::isFileURL(*paths.updateCacheDirectory))
            throw Error::invalidBaseDirectory("updateCacheDirectory");
        return *paths.updateCacheDirectory;
    }
    return StorageFileURL::appendingDirectory(startupConfigDirectoryURL(paths), "update");
}

} // namespace Utility
