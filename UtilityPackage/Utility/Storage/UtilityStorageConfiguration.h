#pragma once

#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Storage/UtilityStorageConfigurationError.h"
#include "UtilityPackage/Utility/Storage/UtilityStoragePathProvider.h"

#include <string>

namespace Utility {

// The host's storage settings joined with the edition, checked once when made, and the shell's
// folders and files computed from a set of base folders. Every location is a file URL text
// (StorageFileURL.h); nothing here touches the disk. The URL operations do not validate again, so
// a field changed after construction is taken as it is.
//
// Layout below the mode's base folder (`<name>` is startupConfigDirectoryName, untrimmed):
//   <base>/<name>/config.json, <base>/<name>/appconfig.plist, and the update cache: the
//   configured folder, else the provider's cache folder, else <base>/<name>/update/.
struct UtilityStorageConfiguration {
    StorageConfiguration storage;
    DistributionMode distributionMode;

    // Throws UtilityStorageConfigurationError as validate() does.
    UtilityStorageConfiguration(StorageConfiguration storage, DistributionMode distributionMode);

    // In order, the first failure thrown: a namespace and a folder name that are not empty after
    // trimming; the legacy mode only for the direct edition; an app-group identifier that is not
    // empty after trimming and, split at "." with empty pieces dropped, has at least two pieces of
    // an ASCII letter or digit followed by letters, digits and "-".
    void validate() const;

    // The mode's base folder; missingBaseDirectory or invalidBaseDirectory with the field's name.
    std::string storageRootURL(const UtilityStoragePathProvider& paths) const;
    std::string startupConfigDirectoryURL(const UtilityStoragePathProvider& paths) const;
    std::string startupConfigFileURL(const UtilityStoragePathProvider& paths) const;
    std::string applicationConfigFileURL(const UtilityStoragePathProvider& paths) const;
    // The configured folder when set (invalidBaseDirectory("storage.updateCacheDirectory") when it
    // is not a file URL; the base folders are then not consulted), else the provider's cache
    // folder (invalidBaseDirectory("updateCacheDirectory") when not a file URL), else
    // <base>/<name>/update/.
    std::string updateCacheDirectoryURL(const UtilityStoragePathProvider& paths) const;

    friend bool operator==(const UtilityStorageConfiguration&, const UtilityStorageConfiguration&) = default;
};

} // namespace Utility
