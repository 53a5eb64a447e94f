/*
 * A test adjusts the public fields of LaunchRig, builds a store and a client from it, then hands
 * an operation to await, which drains the manual executor and returns the operation's answer. The
 * service's replaceable functions decide what each request gets back, and a request is recorded
 * before its function runs, so one that throws still leaves a trace. The client's callbacks point
 * back into the rig, so the rig must outlive the client and stay at its address. ThreadRunner can
 * replace the inline runner when a test needs requests to run on real threads.
 */
#pragma once

// The launch client's test rig: a scripted client service that records every request, a store on a
// temporary folder, the manual main executor, and runners that do the background work inline or on
// threads of their own.

#include "UtilityPackage/Utility/ClientService/UtilityClientService.h"
#include "UtilityPackage/Utility/Runtime/UtilityRuntimeState.h"
#include "UtilityPackage/Utility/Startup/InitClient.h"
#include "UtilityPackage/Utility/Startup/StartupConfigStore.h"
#include "UtilityPackage/Utility/Storage/StorageFileURL.h"

#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/KeyValueStoring.h"
#include "Packages/Support/SecureRandom.h"
#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "UtilityPackage/Utility/Models/APIError.h"
#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"
#include "support/RealFileSystemFixtures.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Utility::TestSupport {

// One request the client service received: its name and its arguments in order.
struct ServiceRequest {
    std::string name;
    std::vector<std::string> arguments;

    // Compares the name and then the arguments by position, so an expected request also fails on
    // two swapped arguments.
    friend bool operator==(const ServiceRequest&, const ServiceRequest&) = default;
    // Lets a failed comparison print readable requests. The quotes keep empty arguments visible:
    // name userData with arguments 1001 and the empty string prints as userData("1001", "").
    friend std::ostream& operator<<(std::ostream& out, const ServiceRequest& request) {
        out << request.name << "(";
        for (std::size_t i = 0; i < request.arguments.size(); ++i) out << (i ? ", " : "") << '"' << request.arguments[i] << '"';
        return out << ")";
    }
};

// Answers as scripted and records every request. Safe from any thread; notes whether two requests
// were ever in flight at once.
class RecordingClientService final : public UtilityClientService {
public:
    // The scripted answers are plain members read without the lock, so a test sets them before any
    // request can run on another thread. A script that throws plays a failed request.
    std::function<DoLoadInfoData()> doLoadInfo = [] {
        DoLoadInfoData info;
        info.loadUrlRaw = "ad:0;logpost:1";
        return info;
    };
    std::function<std::vector<UtilityClientAdInfo>()> clientAd = [] { return std::vector<UtilityClientAdInfo>{}; };
    std::function<std::string()> deviceUserId = [] { return std::string("1001"); };
    // Echoes the requested identifier, so by default the fetched record agrees with the request.
    // Tests replace it to return another identifier, a blank one or an error.
    std::function<UserData(const std::string& uId)> userData = [](const std::string& uId) {
        UserData record;
        record.userId = uId;
        return record;
    };
    std::function<void()> skippedDeviceLogin = [] {};
    std::function<void()> clientLog = [] {};

    DoLoadInfoData fetchDoLoadInfo(std::int64_t install, std::string_view machineID, std::string_view packageName,
                                   std::string_view versionInfo) override {
        // The guard needs a name: it then lives until the method returns and covers the scripted
        // answer, while an unnamed temporary would end on this very line. The views are copied
        // into strings because the record outlives the call.
        Flight flight(*this, {"doLoadInfo", {std::to_string(install), s(machineID), s(packageName), s(versionInfo)}});
        return doLoadInfo();
    }
    std::vector<UtilityClientAdInfo> fetchClientAd(std::string_view machineID, std::string_view versionInfo) override {
        Flight flight(*this, {"clientAd", {s(machineID), s(versionInfo)}});
        return clientAd();
    }
    std::string fetchDeviceUserId(std::string_view machineID, std::string_view packageName,
                                  std::string_view versionInfo) override {
        Flight flight(*this, {"deviceUserId", {s(machineID), s(packageName), s(versionInfo)}});
        return deviceUserId();
    }
    UserData fetchUserData(std::string_view uId, std::string_view token, std::string_view machineID,
                           std::string_view packageName, std::string_view versionInfo) override {
        Flight flight(*this, {"userData", {s(uId), s(token), s(machineID), s(packageName), s(versionInfo)}});
        return userData(s(uId));
    }
    void logSkippedDeviceLogin(std::string_view machineID, std::string_view packageName, std::string_view versionInfo,
                               std::string_view reason) override {
        Flight flight(*this, {"skippedDeviceLogin", {s(machineID), s(packageName), s(versionInfo), s(reason)}});
        skippedDeviceLogin();
    }
    APIResponse<ClientUpdateInfo> fetchClientUpdateSet(const UtilityUpdateRequestContext&) override {
        // Recorded before the throw, so the request still shows in requests() even if a caller
        // swallows the exception.
        Flight flight(*this, {"clientUpdateSet", {}});
        throw std::logic_error("the launch never asks for updates");
    }
    void postClientLogPayload(const BatchRenameCore::JSONObject& payload, bool) override {
        const auto data = payload.find("data");
        // Keeps only the payload's "data" text. A missing or non-string value is recorded as an
        // empty argument instead of failing here.
        Flight flight(*this, {"clientLog", {data != payload.end() && data->second.isString() ? data->second.asString() : ""}});
        clientLog();
    }

    std::vector<ServiceRequest> requests() const {
        // Returns a copy made under the lock, so a caller can walk the list while other threads
        // still add requests.
        std::scoped_lock lock(m_mutex);
        return m_requests;
    }
    std::vector<std::string> requestNames() const {
        std::vector<std::string> names;
        for (const ServiceRequest& request : requests()) names.push_back(request.name);
        return names;
    }
    // The requests of one name, in order.
    std::vector<ServiceRequest> requests(const std::string& name) const {
        std::vector<ServiceRequest> found;
        // Filters one snapshot, so requests that arrive during the loop are not seen. No match
        // gives an empty list.
        for (const ServiceRequest& request : requests()) {
            if (request.name == name) found.push_back(request);
        }
        return found;
    }
    // The flag is never reset, so it covers the service's whole life and not just the latest
    // launch.
    bool everOverlapped() const { return m_overlapped.load(); }

private:
    static std::string s(std::string_view text) { return std::string(text); }

    // Marks one request as in flight from construction to destruction and records it on the way
    // in.
    struct Flight {
        Flight(RecordingClientService& service, ServiceRequest request) : m_service(service) {
            // fetch_add returns the count before the addition: a lone request sees 0, while one
            // that starts during another sees 1 and sets the flag.
            if (service.m_inFlight.fetch_add(1) != 0) service.m_overlapped = true;
            // The lock ends with the constructor, so the scripted answer runs unlocked. A script
            // may therefore call requests() without deadlocking on this non-recursive mutex.
            std::scoped_lock lock(service.m_mutex);
            service.m_requests.push_back(std::move(request));
        }
        // Runs on a throwing script too. Otherwise a failed request would count as in flight for
        // good, and the next one would be reported as an overlap.
        ~Flight() { m_service.m_inFlight.fetch_sub(1); }
        RecordingClientService& m_service;
    };

    mutable std::mutex m_mutex;
    std::vector<ServiceRequest> m_requests;
    std::atomic<int> m_inFlight{0};
    std::atomic<bool> m_overlapped{false};
};

// The settings store of the generated machine identifier, in memory.
class MemoryKeyValues final : public LQBatchRename::Infrastructure::KeyValueStoring {
public:
    std::optional<BatchRenameCore::JSONValue> value(std::string_view key) override {
        // The map's default comparison accepts no string_view for a lookup, hence the temporary
        // string.
        const auto found = values.find(std::string(key));
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
    void setValue(std::string_view key, const BatchRenameCore::JSONValue& value) override {
        values.insert_or_assign(std::string(key), value);
    }
    void removeValue(std::string_view key) override { values.erase(std::string(key)); }

    // Public so that a test can seed or inspect it directly. There is no lock, so it must not be
    // used from two threads at once.
    std::map<std::string, BatchRenameCore::JSONValue> values;
};

// Runs each piece of background work on a thread of its own; joins them all when destroyed.
class ThreadRunner {
public:
    // Destroying a std::thread that is still joinable terminates the process, so the join cannot
    // be left to the tests.
    ~ThreadRunner() { joinAll(); }
    InitClient::BackgroundRunner runner() {
        // The returned function captures this object, so the ThreadRunner must outlive every
        // client that holds the function.
        return [this](std::function<void()> work) {
            std::scoped_lock lock(m_mutex);
            m_threads.emplace_back(std::move(work));
        };
    }
    void joinAll() {
        std::vector<std::thread> threads;
        {
            std::scoped_lock lock(m_mutex);
            // Takes the threads out under the lock and joins them outside it. Work that is still
            // running may ask for another thread, which needs the same lock, so joining while
            // holding it could deadlock. A repeated call finds an empty list and does nothing.
            threads.swap(m_threads);
        }
        for (std::thread& thread : threads) thread.join();
    }

private:
    std::mutex m_mutex;
    std::vector<std::thread> m_threads;
};

// A file that cannot be opened reads as an empty string, so a test that must tell a missing file
// from an empty one needs another check.
inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeText(const std::string& path, const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes can be read back
    // on return. It creates the file but no folder, and a failed open goes unreported.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Leaves every field but userId at its default, so comparing against this record also checks that
// nothing else was filled in.
inline UserData userRecord(std::optional<std::string> userId) {
    UserData record;
    record.userId = std::move(userId);
    return record;
}

// A launch client over a store on a temporary folder (<tmp>/data/Shell/Box/config.json), the
// recording service, the manual executor and, unless a test asks for threads, an inline runner:
// each request is answered at once and its next step waits on the executor.
struct LaunchRig {
    // Declared first and therefore destroyed last, after the other members of the rig.
    LQBatchRename::TestSupport::TemporaryFolder tmp;
    UtilityConfiguration configuration = validDirectConfiguration(); // version text "131120301"
    UtilityRuntimeState state;
    std::shared_ptr<RecordingClientService> service = std::make_shared<RecordingClientService>();
    LQBatchRename::Fakes::FakeClock clock;
    LQBatchRename::Fakes::ManualMainExecutor executor;
    MemoryKeyValues defaults;
    BatchRenameCore::SecureRandomNumberSource random;
    std::vector<std::string> debugLines;

    // The serial number is what the user tests expect as the machine identifier in requests. The
    // client gets the facts through a callback that reads this field when called.
    UtilityHardwareInfo::Facts facts{{"machine_name", "box"}, {"serial_number", "SERIAL-1"}};
    std::optional<std::string> marker;
    int markerReads = 0;
    std::string providedPackageName = "Provided_301_120";
    // To run on threads, a test assigns a ThreadRunner's runner() here before it calls makeClient.
    InitClient::BackgroundRunner runner = [](std::function<void()> work) { work(); };
    // The user's consent to usage data leaving the machine.
    bool usageDataConsent = true;

    std::string folder() const { return tmp / "data/Shell/Box"; }
    std::string configFile() const { return folder() + "/config.json"; }

    // Puts `bytes` at config.json's place before any store exists.
    void seedConfig(const std::string& bytes) const {
        // The folders come first, parent before child, because writeText creates only the file.
        LQBatchRename::Infrastructure::Testing::makeFolder(tmp / "data");
        LQBatchRename::Infrastructure::Testing::makeFolder(tmp / "data/Shell");
        LQBatchRename::Infrastructure::Testing::makeFolder(folder());
        writeText(configFile(), bytes);
    }

    std::shared_ptr<StartupConfigStore> makeStore(LQBatchRename::Infrastructure::FileSystemCalling& calls =
                                                      LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared()) const {
        // "Box" here and the data/Shell folder below together must give the same place as
        // folder(). If they part, seedConfig writes a file that the store never reads.
        const UtilityStorageConfiguration storage{
            StorageConfiguration{"lq.shell", "Box", StorageMode::sandboxContainer()}, DistributionMode::directDistribution};
        const UtilityStoragePathProvider paths{std::nullopt, StorageFileURL::directoryURL(tmp / "data/Shell"), std::nullopt,
                                               StorageFileURL::directoryURL(tmp / "cache/Updates")};
        return std::make_shared<StartupConfigStore>(storage, paths, calls);
    }

    // A client over `store`; null: the client makes its own from the configuration.
    std::unique_ptr<InitClient> makeClient(std::shared_ptr<StartupConfigStore> store) {
        // The callbacks read the rig's fields at the moment they are called, so a test can still
        // change the facts, the marker or the consent after the client is built.
        return std::make_unique<InitClient>(
            configuration, state, service, std::move(store),
            InitClient::SystemInfoProvider([this] { return facts; }),
            InitClient::PackageNameProvider([this] { return providedPackageName; }),
            InitClient::InstalledPackageNameProvider([this](const std::string& bundleIdentifier) {
                // Checked inside the callback, so each lookup of the installed package name has to
                // ask for the configured bundle identifier.
                EXPECT_EQ(bundleIdentifier, configuration.appIdentity.bundleIdentifier);
                ++markerReads;
                return marker;
            }),
            executor, clock, defaults, random, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared(), runner,
            [this](std::string_view, std::string_view message) { debugLines.emplace_back(message); },
            [this] { return usageDataConsent; });
    }

    // Runs an operation to its completion on the executor; the answer never comes from inside the call.
    template <class Operation>
    bool await(Operation operation) {
        // An optional keeps "answered false" apart from "not answered yet". The completion writes
        // to this local, so it must not run after await has returned.
        std::optional<bool> answer;
        operation([&answer](bool value) { answer = value; });
        // Even with the inline runner the answer has to be queued on the executor. This catches a
        // client that completes directly on the caller's stack.
        EXPECT_FALSE(answer.has_value()) << "answered from inside the call";
        executor.runAll();
        EXPECT_TRUE(answer.has_value()) << "never answered";
        // A missing answer counts as false here and has already failed the expectation above.
        return answer.value_or(false);
    }

    bool launch(InitClient& client) {
        return await([&client](InitClient::BoolCompletion done) { client.start(std::move(done)); });
    }

    bool logged(const std::string& line) const {
        // Matches the whole message exactly, not a part of it. The first argument of the debug
        // callback is dropped, so it cannot be checked.
        return std::find(debugLines.begin(), debugLines.end(), line) != debugLines.end();
    }
};

} // namespace Utility::TestSupport
