#pragma once

// What the update prompt's tests share: two offers and a start-up store in a folder of its own.

#include "Packages/Support/FileSystemCalling.h"
#include "UtilityPackage/Utility/Startup/StartupConfigStore.h"
#include "UtilityPackage/Utility/Storage/StorageFileURL.h"
#include "UtilityPackage/Utility/Update/UtilityUpdatePromptInfo.h"
#include "support/TemporaryFolder.h"

#include <chrono>
#include <cstdint>

namespace Utility::UpdatePromptTestSupport {

inline const UtilityUpdatePromptInfo kOptional{"2.3.0", "Faster renaming.", "12.3 MB", false};
inline const UtilityUpdatePromptInfo kMandatory{"2.3.0", "Security fix.", "", true};

inline std::int64_t seconds(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// A start-up store in a folder of its own (<tmp>/data/Shell/Box/config.json).
struct ReminderStore {
    LQBatchRename::TestSupport::TemporaryFolder tmp;
    StartupConfigStore store{
        UtilityStorageConfiguration{StorageConfiguration{"lq.shell", "Box", StorageMode::sandboxContainer()},
                                    DistributionMode::directDistribution},
        UtilityStoragePathProvider{std::nullopt, StorageFileURL::directoryURL(tmp / "data/Shell"), std::nullopt,
                                   StorageFileURL::directoryURL(tmp / "cache/Updates")},
        LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared()};

    std::int64_t lastTipUpdateTime() { return store.loadConfig().lastTipUpdateTime; }
};

} // namespace Utility::UpdatePromptTestSupport
