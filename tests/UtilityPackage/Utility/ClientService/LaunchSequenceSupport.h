#pragma once

// What the launch-sequence tests share: a shell configuration over chosen addresses, a launch
// client on a manual main executor with a thread per background task, a start-up store in a
// temporary folder, and a loop that runs the executor until the launch has answered.

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/KeyValueStoring.h"
#include "Packages/Support/SecureRandom.h"
#include "UtilityPackage/Utility/API/APIClientTestSupport.h"
#include "UtilityPackage/Utility/ClientService/UtilityClientService.h"
#include "UtilityPackage/Utility/Runtime/UtilityRuntimeState.h"
#include "UtilityPackage/Utility/Startup/InitClient.h"
#include "UtilityPackage/Utility/Startup/StartupConfig.h"
#include "UtilityPackage/Utility/Startup/StartupConfigStore.h"
#include "support/FakeClock.h"
#include "support/FileContents.h"
#include "support/ManualMainExecutor.h"
#include "support/TemporaryFolder.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Utility::LaunchSequenceSupport {

// The machine identifier the launch gets from its machine facts.
inline const std::string kMachineID = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
inline const std::string kPackageName = "LQBatchRenameForMac__301_321";

// Each piece of background work on a thread of its own; every thread is joined on destruction.
class ThreadPerTaskRunner {
public:
    ThreadPerTaskRunner() = default;
    ThreadPerTaskRunner(const ThreadPerTaskRunner&) = delete;
    ThreadPerTaskRunner& operator=(const ThreadPerTaskRunner&) = delete;
    ~ThreadPerTaskRunner() {
        for (;;) {
            std::vector<std::jthread> threads;
            {
                const std::scoped_lock lock(m_mutex);
                threads.swap(m_threads);
            }
            if (threads.empty()) return;
            threads.clear(); // joins
        }
    }
    InitClient::BackgroundRunner runner() {
        return [this](std::function<void()> work) {
            const std::scoped_lock lock(m_mutex);
            m_threads.emplace_back(std::move(work));
        };
    }

private:
    std::mutex m_mutex;
    std::vector<std::jthread> m_threads;
};

// The generated machine identifier is never needed (the facts carry one); a use is recorded.
class UnusedDefaults final : public LQBatchRename::Infrastructure::KeyValueStoring {
public:
    std::optional<BatchRenameCore::JSONValue> value(std::string_view) override {
        ++uses;
        return std::nullopt;
    }
    void setValue(std::string_view, const BatchRenameCore::JSONValue&) override { ++uses; }
    void removeValue(std::string_view) override { ++uses; }
    int uses = 0;
};

inline UtilityConfiguration withEdition(UtilityConfiguration configuration, DistributionMode mode, std::string channel) {
    configuration.appIdentity.channel = std::move(channel);
    if (mode == DistributionMode::appStore) {
        configuration.distribution =
            DistributionConfiguration{DistributionMode::appStore, std::nullopt, AppStoreConfiguration{"1234567890", std::nullopt, false}};
        configuration.storage.mode = StorageMode::sandboxContainer();
    }
    return configuration;
}

// One launch environment: $HOME, $XDG_DATA_HOME and $XDG_CACHE_HOME inside a temporary folder, the
// log folder beside them. Several launch clients may run one after the other over the same files.
class LaunchBench {
public:
    explicit LaunchBench(UtilityConfiguration configuration) : m_configuration(std::move(configuration)) {}

    std::string logFolder() const { return m_folder / "logs"; }
    const UtilityConfiguration& configuration() const { return m_configuration; }
    UtilityRuntimeState& runtimeState() { return *m_runtimeState; }
    const std::shared_ptr<StartupConfigStore>& store() const { return m_store; }
    const APIClientTestSupport::RecordingDebugLog& launchLog() const { return m_launchLog; }
    // The user's answer to sharing usage data, asked by the launch at every send (given by default).
    void setUsageDataConsent(bool consent) { m_usageDataConsent = consent; }

    // Runs one launch (a fresh launch client, runtime state and store, as a new process would)
    // against `service`, with `stored` in config.json when given; the answer of start(), or
    // nothing when it did not answer in time.
    std::optional<bool> launch(const std::shared_ptr<UtilityClientService>& service,
                               const std::optional<StartupConfig>& stored = std::nullopt) {
        m_client.reset();
        m_runtimeState = std::make_unique<UtilityRuntimeState>();
        const std::string home = m_folder.path();
        m_store = InitClient::makeStartupConfigStore(m_configuration, [home](std::string_view name) -> std::optional<std::string> {
            if (name == "HOME") return home;
            if (name == "XDG_DATA_HOME") return home + "/data";
            if (name == "XDG_CACHE_HOME") return home + "/cache";
            return std::nullopt;
        }, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
        if (!m_store) throw std::runtime_error("no start-up store");
        if (stored && !m_store->save(*stored)) throw std::runtime_error("config.json not written");
        m_client = std::make_unique<InitClient>(
            m_configuration, *m_runtimeState, service, m_store,
            InitClient::SystemInfoProvider([] {
                return UtilityHardwareInfo::Facts{{"serial_number", kMachineID}, {"cpu_model", "Test CPU"}};
            }),
            InitClient::PackageNameProvider([] { return kPackageName; }),
            InitClient::InstalledPackageNameProvider([](const std::string&) { return std::nullopt; }), m_main, m_clock,
            m_defaults, BatchRenameCore::SecureRandomNumberSource::shared(),
            LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared(), m_runner.runner(), m_launchLog.sink(),
            [this] { return m_usageDataConsent; });
        std::optional<bool> answer;
        m_client->start([&answer](bool ok) { answer = ok; });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!answer && std::chrono::steady_clock::now() < deadline)
            if (m_main.runAll() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_main.runAll();
        return answer;
    }

    StartupConfig storedConfig() const {
        const auto bytes = LQBatchRename::TestSupport::readFile(m_folder / "data/LQBatchRename/Shell/LQBatchRename/config.json");
        if (!bytes) throw std::runtime_error("no config.json");
        return StartupConfig::decode(*bytes).value();
    }

    int defaultsUses() const { return m_defaults.uses; }

private:
    UtilityConfiguration m_configuration;
    LQBatchRename::TestSupport::TemporaryFolder m_folder;
    LQBatchRename::Fakes::FakeClock m_clock;
    LQBatchRename::Fakes::ManualMainExecutor m_main{m_clock};
    UnusedDefaults m_defaults;
    bool m_usageDataConsent = true;
    APIClientTestSupport::RecordingDebugLog m_launchLog;
    std::unique_ptr<UtilityRuntimeState> m_runtimeState = std::make_unique<UtilityRuntimeState>();
    std::shared_ptr<StartupConfigStore> m_store;
    // Declared after what its threads touch, so it joins them before those go.
    ThreadPerTaskRunner m_runner;
    std::unique_ptr<InitClient> m_client;
};

} // namespace Utility::LaunchSequenceSupport
