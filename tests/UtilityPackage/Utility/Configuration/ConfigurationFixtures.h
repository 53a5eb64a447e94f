#pragma once

#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"

namespace Utility::TestSupport {

// A complete configuration of the direct edition that breaks no rule; tests change one field.
inline UtilityConfiguration validDirectConfiguration() {
    return UtilityConfiguration{
        AppIdentity{"LQBatchRename", "com.qm.lqbatchrename", "1.2.0", "42", "Example Works", "© Example Works",
                    "https://www.example.com", "301", "131", "LQBatchRenameForMac_", "swiftMac"},
        APIEndpoints{"prod", "https://api.example.com", "https://logs.example.com", "https://ads.example.com",
                     "https://advice.example.com", "https://www.example.com/product", "https://www.example.com/help",
                     std::nullopt, std::nullopt},
        SigningKeys{"ABCDEFGHIJ0123456789", "ABCDEFGHIJKLMNOPQRST01234567"},
        DistributionConfiguration{DistributionMode::directDistribution,
                                  BriscoDirectConfiguration{"base64key=", AppcastMetadataSource::clientUpdateSet(),
                                                            true, ReleaseMetadataProvider{"LQBatchRename releases"},
                                                            "13.0"},
                                  std::nullopt},
        ShellBranding{ImageSource::assetName("ProductLogo", "com.qm.lqbatchrename"),
                      ImageSource::assetName("TrayIcon", "com.qm.lqbatchrename"),
                      ImageSource::assetName("ProductLogo", "com.qm.lqbatchrename"), "LQBatchRename",
                      ColorSource::hex("#F7F7F8"), 0.96, ColorSource::hex("#F7F7F8"), 0.96},
        StorageConfiguration{"LQBatchRename", "LQBatchRename", StorageMode::legacyDirectApplicationSupport()},
        FeatureFlags{false, true, true, false, true}};
}

// The same for the store edition.
inline UtilityConfiguration validAppStoreConfiguration() {
    UtilityConfiguration configuration = validDirectConfiguration();
    configuration.distribution = DistributionConfiguration{
        DistributionMode::appStore, std::nullopt,
        AppStoreConfiguration{"1234567890", "https://apps.example.com/app/id1234567890", false}};
    configuration.storage.mode = StorageMode::sandboxContainer();
    return configuration;
}

} // namespace Utility::TestSupport
