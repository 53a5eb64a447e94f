// The user's defaults file and the records kept in it: the settings, the remembered workbench
// parameters and the folder authorizations. The input is the whole file, read the way the
// application reads it at start-up.

#include "App/Settings/AppSettingsPersisting.h"
#include "App/Settings/UserDefaultsAppSettingsStore.h"
#include "App/Workspace/WorkspaceRememberedParameters.h"
#include "FuzzSupport.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Infrastructure/FileAccess/WorkspaceDirectoryAuthorizationPersistence.h"
#include "Packages/Support/FileSystemCalling.h"

#include <memory>

using namespace LQBatchRename;
using namespace LQBatchRename::Infrastructure;

namespace {

const LQFuzz::ScratchFolder& folder() {
    static const LQFuzz::ScratchFolder scratch;
    return scratch;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    folder().clear();
    const auto file = folder().write("defaults.json", LQFuzz::bytesOf(data, size));
    const auto defaults = std::make_shared<UserDefaultsFileStore>(file.string(), Infrastructure::LinuxFileSystemCalls::shared());

    LQFuzz::Expecting<UserDefaultsStoreError>::run([&] {
        defaults->value(UserDefaultsAppSettingsStore::key);
        defaults->value("");
    });
    // Loading settings that do not read sets them aside and writes the built-in ones: a second load
    // then reads what the first wrote.
    const UserDefaultsAppSettingsStore settings(defaults);
    std::optional<AppSettingsSnapshot> loaded;
    LQFuzz::Expecting<AppSettingsPersistenceError, UserDefaultsStoreError>::run([&] { loaded = settings.load(); });
    if (loaded) {
        LQFuzz::Expecting<UserDefaultsStoreError>::run([&] {
            LQFuzz::require(settings.load() == *loaded, "loaded settings do not load again the same");
        });
    }

    if (const auto parameters = WorkspaceRememberedParametersStore(defaults).load())
        LQFuzz::require(WorkspaceRememberedParameters::fromJSON(parameters->toJSON()) == parameters,
                        "remembered parameters do not read back what they wrote");

    UserDefaultsWorkspaceDirectoryAuthorizationStore authorizations(defaults);
    LQFuzz::Expecting<WorkspaceDirectoryAuthorizationPersistenceError, UserDefaultsStoreError>::run(
        [&] { authorizations.load(); });
    return 0;
}
