#pragma once

#include <memory>

namespace Utility {
class UtilityAlertPresenting;
}

namespace LQBatchRename {

class MainExecutor;

namespace Infrastructure {
class UserDefaultsFileStore;
}

// Makes `store` tell the user when settings that could not be read started over from their
// defaults: one warning for the life of the store, naming where the old file was kept, shown
// through `alerts` on the main executor (the store may notice on any thread). Later resets of the
// same run add no second notice. Replaces the store's reset observer; call it before the store is
// shared.
void installSettingsResetNotice(Infrastructure::UserDefaultsFileStore& store, std::shared_ptr<MainExecutor> mainExecutor,
                                std::weak_ptr<Utility::UtilityAlertPresenting> alerts);

} // namespace LQBatchRename
