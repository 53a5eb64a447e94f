// Stand-ins for the launch client's members until its sequence lands; the lead deletes this file
// at merge. They keep the shape the graph relies on: completions on the main executor, blocking
// requests on the background runner, false when the product information cannot be had.

#include "UtilityPackage/Utility/Startup/InitClient.h"

#include "Infrastructure/Scheduling/MainExecutor.h"
#include "UtilityPackage/Utility/ClientService/UtilityClientService.h"
#include "UtilityPackage/Utility/Runtime/UtilityRuntimeState.h"
#include "UtilityPackage/Utility/Startup/StartupConfigStore.h"
#include "UtilityPackage/Utility/Storage/UtilityStorageConfiguration.h"

#include <exception>
#include <thread>

namespace Utility {

// State shared with work in flight. Callbacks hold it weakly, so once the client is destroyed
// their lock fails and neither the runtime state nor the completion is touched. The raw pointers
// are not owned; their targets must outlive the client and its work.
struct InitClient::Shared {
    explicit Shared(UtilityConfiguration configuration) : configuration(std::move(configuration)) {}
    UtilityConfiguration configuration;
    UtilityRuntimeState* runtimeState = nullptr;
    std::shared_ptr<UtilityClientService> clientService;
    std::shared_ptr<StartupConfigStore> store;
    SystemInfoProvider systemInfo;
    LQBatchRename::MainExecutor* mainExecutor = nullptr;
    BackgroundRunner runner;
};

InitClient::InitClient(UtilityConfiguration configuration, UtilityRuntimeState& runtimeState,
                       std::shared_ptr<UtilityClientService> clientService,
                       std::shared_ptr<StartupConfigStore> startupConfigStore,
                       std::optional<SystemInfoProvider> systemInfoProvider, std::optional<PackageNameProvider>,
                       std::optional<InstalledPackageNameProvider>, LQBatchRename::MainExecutor& mainExecutor,
                       const LQBatchRename::Clock&, LQBatchRename::Infrastructure::KeyValueStoring&,
                       BatchRenameCore::RandomNumberSource&, BackgroundRunner backgroundRunner, DebugLog)
    : m_shared(std::make_shared<Shared>(configuration)) {
    // Shared received a copy of the configuration, so it is still intact for the fallback here.
    // The fallback can yield null, which start() answers with false.
    m_shared->store = startupConfigStore ? std::move(startupConfigStore) : makeStartupConfigStore(configuration);
    m_shared->runtimeState = &runtimeState;
    m_shared->clientService = std::move(clientService);
    // Checks both the optional and the function inside it, so an optional holding an empty
    // function also falls back to empty facts.
    m_shared->systemInfo = systemInfoProvider && *systemInfoProvider ? std::move(*systemInfoProvider)
                                                                     : SystemInfoProvider([] { return UtilityHardwareInfo::Facts{}; });
    m_shared->mainExecutor = &mainExecutor;
    // The fallback thread is detached and not joined by the client, so work must carry its own
    // copies and may use the shared state only through the weak pointer.
    m_shared->runner = backgroundRunner ? std::move(backgroundRunner)
                                        : BackgroundRunner([](std::function<void()> work) { std::thread(std::move(work)).detach(); });
}

InitClient::~InitClient() = default;

// Gathers the facts and makes three requests on the runner, then stores the results on the main
// executor. With the serial number "SN-42" and a device user "1001", the user record is asked for
// "1001" with an empty token.
void InitClient::start(BoolCompletion completion) {
    const std::weak_ptr<Shared> weak = m_shared;
    if (!m_shared->store) {
        // Posted rather than called directly, so the failure arrives the same way as other
        // answers.
        m_shared->mainExecutor->post([weak, completion] {
            if (weak.lock()) completion(false);
        });
        return;
    }
    // A local owner keeps the state, and the runner being called, alive even if work run inline
    // releases the client.
    const auto shared = m_shared;
    shared->runner([weak, service = shared->clientService, facts = shared->systemInfo, main = shared->mainExecutor,
                    completion] {
        UtilityHardwareInfo::Facts info = facts();
        const std::string machine = info["serial_number"];
        try {
            // The order is fixed by the data: the device user's id is needed for the user record.
            // A throw skips the remaining requests and leaves the runtime state as it was.
            DoLoadInfoData doLoad = service->fetchDoLoadInfo(1, machine, "package", "version");
            const std::string deviceUser = service->fetchDeviceUserId(machine, "package", "version");
            UserData user = service->fetchUserData(deviceUser, "", machine, "package", "version");
            main->post([weak, info, doLoad, user, completion] {
                const auto self = weak.lock();
                if (!self) return;
                // All three results are stored before the completion, so the caller finds the
                // complete state when it gets true.
                self->runtimeState->setSystemInfo(UtilityRuntimeState::SystemInfo(info.begin(), info.end()));
                self->runtimeState->setDoLoadInfo(doLoad);
                self->runtimeState->recordUserData(user);
                completion(true);
            });
        } catch (...) {
            // The cause of the failure is not passed on; the caller only learns false.
            main->post([weak, completion] {
                if (weak.lock()) completion(false);
            });
        }
    });
}

// Makes no request and only posts the completion, which may be empty. There is no weak check, so
// it runs even if the client is gone by then.
void InitClient::sendSystemDataLog(Completion completion) {
    m_shared->mainExecutor->post([completion] {
        if (completion) completion();
    });
}

void InitClient::recordLoginAndRefreshUserData(std::string token, std::string userId, BoolCompletion completion) {
    // Recorded at once on the caller's thread, before the request. If the refresh then fails, the
    // completion gets false but the id stays recorded.
    m_shared->runtimeState->recordUserId(userId, false);
    const std::weak_ptr<Shared> weak = m_shared;
    m_shared->runner([weak, service = m_shared->clientService, main = m_shared->mainExecutor, token, userId, completion] {
        try {
            // User "7" with token "t" appears as "7|t" in FakeClientService::userRequests().
            UserData user = service->fetchUserData(userId, token, "", "", "");
            main->post([weak, user, completion] {
                const auto self = weak.lock();
                if (!self) return;
                self->runtimeState->recordUserData(user);
                completion(true);
            });
        } catch (...) {
            main->post([weak, completion] {
                if (weak.lock()) completion(false);
            });
        }
    });
}

// Takes effect before returning and starts no request; fetching the device user again is a
// separate call.
void InitClient::clearLoginInformation() { m_shared->runtimeState->clearUserData(); }

// Does not clear anything itself. It asks for the device user's id, then for that user's record
// with an empty token, and replaces the user data only if both succeed.
void InitClient::refreshDeviceUserAfterLoginInformationClear(BoolCompletion completion) {
    const std::weak_ptr<Shared> weak = m_shared;
    m_shared->runner([weak, service = m_shared->clientService, main = m_shared->mainExecutor, completion] {
        try {
            const std::string deviceUser = service->fetchDeviceUserId("", "", "");
            UserData user = service->fetchUserData(deviceUser, "", "", "", "");
            main->post([weak, user, completion] {
                const auto self = weak.lock();
                if (!self) return;
                self->runtimeState->recordUserData(user);
                completion(true);
            });
        } catch (...) {
            main->post([weak, completion] {
                if (weak.lock()) completion(false);
            });
        }
    });
}

// A reference into the shared state, so it is valid only while that state lives, and the pointer
// may be null.
const std::shared_ptr<StartupConfigStore>& InitClient::startupConfigStore() const { return m_shared->store; }

// Turns a standard exception from the storage configuration, the paths or the store into null, so
// constructing a client does not fail on it.
std::shared_ptr<StartupConfigStore> InitClient::makeStartupConfigStore(const UtilityConfiguration& configuration,
                                                                       const UtilityStoragePathProvider::Environment& environment) {
    try {
        const UtilityStorageConfiguration storage(configuration.storage, configuration.distribution.mode);
        return std::make_shared<StartupConfigStore>(storage,
                                                    UtilityStoragePathProvider::systemDefault(configuration.storage, environment));
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The overload the constructor falls back to; it leaves the environment to the path provider.
std::shared_ptr<StartupConfigStore> InitClient::makeStartupConfigStore(const UtilityConfiguration& configuration) {
    try {
        const UtilityStorageConfiguration storage(configuration.storage, configuration.distribution.mode);
        return std::make_shared<StartupConfigStore>(storage, UtilityStoragePathProvider::systemDefault(configuration.storage));
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Ignores its arguments and yields no facts, the same as the constructor's own fallback.
InitClient::SystemInfoProvider InitClient::defaultSystemInfoProvider(const UtilityConfiguration&,
                                                                    std::shared_ptr<const UtilityDisplayMetricsProviding>) {
    return [] { return UtilityHardwareInfo::Facts{}; };
}

std::string InitClient::defaultPackageName(const AppIdentity& identity) { return identity.displayName; }

std::string InitClient::versionInfo(const AppIdentity& identity) { return identity.gID; }

// Answers that no marker exists without reading the file system.
std::optional<std::string> InitClient::readInstalledPackageNameMarker(const std::string&, const std::string&,
                                                                      LQBatchRename::Infrastructure::FileSystemCalling&) {
    return std::nullopt;
}

} // namespace Utility
