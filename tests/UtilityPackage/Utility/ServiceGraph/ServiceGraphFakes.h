#pragma once

// Fakes of the ports the service graph drives: the window layer, the application's activation,
// the tray, the client service, alerts, the browser and the menu chrome. The window layer, the
// application and the tray write one shared event log, so a test reads the start order from it.

#include "Packages/Support/KeyValueStoring.h"
#include "Packages/Support/SecureRandom.h"
#include "UtilityPackage/Utility/App/ApplicationMenuController.h"
#include "UtilityPackage/Utility/ClientService/UtilityClientService.h"
#include "UtilityPackage/Utility/Models/APIError.h"
#include "UtilityPackage/Utility/Platform/MsgBox.h"
#include "UtilityPackage/Utility/Platform/UtilityBrowser.h"
#include "UtilityPackage/Utility/ServiceGraph/UtilityApplicationActivating.h"
#include "UtilityPackage/Utility/ServiceGraph/UtilityTrayManaging.h"
#include "UtilityPackage/Utility/ServiceGraph/UtilityWindowManaging.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Utility::TestSupport {

struct EventLog {
    std::vector<std::string> events;
    void add(std::string event) { events.push_back(std::move(event)); }
    // The events since the last take.
    std::vector<std::string> take() { return std::exchange(events, {}); }
};

// The window layer with the manager's own flag rules: prepareHome(true) suppresses home opening
// until closeLoading(); the toast is only stored.
class FakeWindowManager final : public UtilityWindowManaging {
public:
    explicit FakeWindowManager(EventLog& log) : m_log(log) {}

    std::optional<UtilityConfiguration> configuration;
    std::optional<HomeWindowClosePolicy> closePolicy;
    bool suppressed = false;
    bool exiting = false;
    bool homeWindow = true;
    bool miniaturized = false;
    std::optional<std::string> toast;

    void setConfiguration(std::optional<UtilityConfiguration> value) override { configuration = std::move(value); }
    void setClosePolicy(std::optional<HomeWindowClosePolicy> value) override { closePolicy = value; }
    // Whether the configuration and the close policy were there when the home window was configured.
    bool configuredWithSettings = false;
    void configureHomeWindowIfNeeded() override {
        m_log.add("configureHome");
        configuredWithSettings = configuration && closePolicy;
    }
    void prepareHome(bool hideUntilOpened) override {
        m_log.add(hideUntilOpened ? "prepareHome(hidden)" : "prepareHome(visible)");
        if (hideUntilOpened) suppressed = true;
    }
    void openLoading(const UtilityConfiguration&) override { m_log.add("openLoading"); }
    void closeLoading() override {
        m_log.add("closeLoading");
        suppressed = false;
    }
    void showFatalErrorAndExit(const std::string& message) override { m_log.add("fatal: " + message); }
    void openHome() override { m_log.add("windowManager.openHome"); }
    bool isExitingAll() const override { return exiting; }
    bool isHomeOpeningSuppressedByLaunchWindow() const override { return suppressed; }
    const std::optional<std::string>& lastToastMessage() const override { return toast; }
    void setLastToastMessage(std::optional<std::string> message) override { toast = std::move(message); }
    bool hasHomeWindow() const override { return homeWindow; }
    bool isHomeWindowMiniaturized() const override { return miniaturized; }
    void deminiaturizeHomeWindow() override {
        m_log.add("home.deminiaturize");
        miniaturized = false;
    }
    void makeHomeWindowKeyAndOrderFront() override { m_log.add("home.front"); }
    void orderOutHomeWindow() override { m_log.add("home.orderOut"); }
    void closeHomeWindow() override { m_log.add("home.close"); }
    void clearHomeWindow() override {
        m_log.add("home.clear");
        homeWindow = false;
    }

private:
    EventLog& m_log;
};

class FakeApplication final : public UtilityApplicationActivating {
public:
    explicit FakeApplication(EventLog& log) : m_log(log) {}
    void setActivationPolicy(UtilityActivationPolicy policy) override {
        m_log.add(policy == UtilityActivationPolicy::regular ? "policy.regular" : "policy.accessory");
    }
    void activateIgnoringOtherApps() override { m_log.add("activate"); }

private:
    EventLog& m_log;
};

class FakeTray final : public UtilityTrayManaging {
public:
    FakeTray(EventLog& log, UtilityTrayHooks hooks) : hooks(std::move(hooks)), m_log(log) {}
    void setup() override {
        m_log.add("tray.setup");
        shown = true;
    }
    bool isIconVisible() const override { return shown && hostRunning; }
    UtilityTrayHooks hooks;
    bool shown = false;
    // Whether a status-area host shows the icon.
    bool hostRunning = true;

private:
    EventLog& m_log;
};

// The client service, safe from the background runner's threads. The launch answers come from
// the fields below; a failing request throws the service's business error.
class FakeClientService final : public UtilityClientService {
public:
    std::atomic<bool> failDoLoadInfo{false};
    std::atomic<bool> failUserData{false};
    std::atomic<bool> failLogPosting{false};
    // The launch information answered; a newer "OlVersion" than the application's lets the
    // direct edition's check ask for the update set.
    DoLoadInfoData doLoadInfo;
    // The update-set answer; by default nothing newer ("isHighest" "1").
    APIResponse<ClientUpdateInfo> updateSet;

    FakeClientService() {
        updateSet.errno_ = "1000";
        updateSet.res = ClientUpdateInfo{};
        updateSet.res->isHighest = "1";
    }

    DoLoadInfoData fetchDoLoadInfo(std::int64_t, std::string_view, std::string_view, std::string_view) override {
        ++doLoadInfoRequests;
        if (failDoLoadInfo) throw APIError::businessError("refused");
        return doLoadInfo;
    }
    std::vector<UtilityClientAdInfo> fetchClientAd(std::string_view, std::string_view) override { return {}; }
    std::string fetchDeviceUserId(std::string_view, std::string_view, std::string_view) override { return "1001"; }
    UserData fetchUserData(std::string_view uId, std::string_view token, std::string_view, std::string_view,
                           std::string_view) override {
        {
            std::scoped_lock lock(m_mutex);
            m_userRequests.push_back(std::string(uId) + "|" + std::string(token));
        }
        if (failUserData) throw APIError::businessError("no user");
        return UserData{std::string(uId.empty() ? "1001" : uId), std::nullopt, std::nullopt, std::nullopt};
    }
    void logSkippedDeviceLogin(std::string_view, std::string_view, std::string_view, std::string_view) override {}
    APIResponse<ClientUpdateInfo> fetchClientUpdateSet(const UtilityUpdateRequestContext& context) override {
        std::scoped_lock lock(m_mutex);
        m_updateContexts.push_back(context);
        return updateSet;
    }
    void postClientLogPayload(const BatchRenameCore::JSONObject&, bool) override {
        ++logPosts;
        if (failLogPosting) throw APIError::httpError(503);
    }

    std::vector<UtilityUpdateRequestContext> updateContexts() const {
        std::scoped_lock lock(m_mutex);
        return m_updateContexts;
    }
    // "u_id|token" of each user-record request.
    std::vector<std::string> userRequests() const {
        std::scoped_lock lock(m_mutex);
        return m_userRequests;
    }

    std::atomic<int> doLoadInfoRequests{0};
    std::atomic<int> logPosts{0};

private:
    mutable std::mutex m_mutex;
    std::vector<UtilityUpdateRequestContext> m_updateContexts;
    std::vector<std::string> m_userRequests;
};

class RecordingMsgBox final : public MsgBox {
public:
    std::vector<MsgBoxAlert> alerts;
    int runModal(const MsgBoxAlert& alert) override {
        alerts.push_back(alert);
        return 0;
    }
};

// Records what was opened; asynchronous opens answer `accepts` on the next turn of the executor.
class RecordingBrowser final : public UtilityBrowser {
public:
    explicit RecordingBrowser(LQBatchRename::MainExecutor& executor) : m_executor(executor) {}
    std::vector<std::pair<std::string, std::string>> opened; // url, source
    bool open(const std::string& url, std::string_view source) override {
        opened.emplace_back(url, std::string(source));
        return true;
    }
    void openAsync(const std::string& url, std::string_view source, std::function<void(bool)> completion) override {
        opened.emplace_back(url, std::string(source));
        m_executor.post([completion = std::move(completion)] {
            if (completion) completion(true);
        });
    }

private:
    LQBatchRename::MainExecutor& m_executor;
};

class CountingMenuPresenter final : public ApplicationMenuPresenting {
public:
    int installations = 0;
    void clearServicesMenu() override {}
    void setMainMenu(const ApplicationMainMenu&) override { ++installations; }
};

class MemoryDefaults final : public LQBatchRename::Infrastructure::KeyValueStoring {
public:
    std::optional<BatchRenameCore::JSONValue> value(std::string_view key) override {
        const auto found = m_values.find(std::string(key));
        if (found == m_values.end()) return std::nullopt;
        return found->second;
    }
    void setValue(std::string_view key, const BatchRenameCore::JSONValue& value) override {
        m_values.insert_or_assign(std::string(key), value);
    }
    void removeValue(std::string_view key) override { m_values.erase(std::string(key)); }

private:
    std::map<std::string, BatchRenameCore::JSONValue> m_values;
};

class CountingRandom final : public BatchRenameCore::RandomNumberSource {
public:
    std::uint64_t nextUInt64() override { return m_next++; }

private:
    std::uint64_t m_next = 0;
};

// Runs each piece of blocking work on a thread of its own; every thread is joined on destruction.
class JoiningThreadRunner {
public:
    JoiningThreadRunner() = default;
    JoiningThreadRunner(const JoiningThreadRunner&) = delete;
    JoiningThreadRunner& operator=(const JoiningThreadRunner&) = delete;
    ~JoiningThreadRunner() { joinAll(); }

    std::function<void(std::function<void()>)> runner() {
        return [this](std::function<void()> work) {
            std::scoped_lock lock(m_mutex);
            m_threads.emplace_back(std::move(work));
        };
    }
    void joinAll() {
        for (;;) {
            std::vector<std::thread> threads;
            {
                std::scoped_lock lock(m_mutex);
                threads.swap(m_threads);
            }
            if (threads.empty()) return;
            for (std::thread& thread : threads) thread.join();
        }
    }

private:
    std::mutex m_mutex;
    std::vector<std::thread> m_threads;
};

} // namespace Utility::TestSupport
