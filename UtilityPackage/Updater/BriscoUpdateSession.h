#pragma once

#include "Infrastructure/Scheduling/Clock.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Update/UtilityDirectUpdateCancellationDisposition.h"
#include "UtilityPackage/Utility/Update/UtilityDirectUpdateEventRelay.h"
#include "UtilityPackage/Utility/Update/UtilityDirectUpdateState.h"
#include "UtilityPackage/Updater/BriscoUpdateFramework.h"
#include "UtilityPackage/Updater/LocalUpdateHTTPServer.h"
#include "UtilityPackage/Updater/RemotePackageDownloading.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace Utility {

class BriscoUpdateAdapter;
class LocalAppcastWriting;

// The loopback update server as the session uses it: started once, then files registered.
class LocalUpdateServing {
public:
    virtual ~LocalUpdateServing() = default;
    // Throws the server's error (LocalUpdateHTTPServerError).
    virtual void start() = 0;
    // The loopback address of the file at the file URL text; throws the server's error.
    virtual std::string registerFile(const std::string& fileURL, LocalUpdateHTTPServer::ContentType contentType) = 0;
};

// The real server.
class LoopbackUpdateServer final : public LocalUpdateServing {
public:
    void start() override { m_server.start(); }
    std::string registerFile(const std::string& fileURL, LocalUpdateHTTPServer::ContentType contentType) override {
        return m_server.registerFile(fileURL, contentType);
    }

private:
    LocalUpdateHTTPServer m_server;
};

// What one update service of the direct edition keeps between direct runs: the adapter and the
// loopback server, both made on first use and kept for the session's life. Main executor only;
// only the package download runs on the background runner.
class BriscoUpdateSession {
public:
    using BackgroundRunner = std::function<void(std::function<void()>)>;
    using ServerFactory = std::function<std::unique_ptr<LocalUpdateServing>()>;
    using Completion = std::function<void(std::exception_ptr)>;

    struct Environment {
        // Required; outlives the session and every task it posts.
        LQBatchRename::MainExecutor* mainExecutor = nullptr;
        // The feed's publication date; null: the system clock.
        const LQBatchRename::Clock* clock = nullptr;
        // Runs the package download; empty: a detached thread per download (it holds only what it
        // needs, never the session).
        BackgroundRunner backgroundRunner;
        // Makes the update engine's updater for the adapter.
        BriscoUpdaterFactory updaterFactory;
        // Empty: LoopbackUpdateServer.
        ServerFactory serverFactory;
    };

    BriscoUpdateSession(BriscoDirectConfiguration configuration, std::shared_ptr<LocalAppcastWriting> appcastWriter,
                        std::shared_ptr<UtilityDirectUpdateEventRelay> eventRelay, Environment environment);
    ~BriscoUpdateSession();
    BriscoUpdateSession(const BriscoUpdateSession&) = delete;
    BriscoUpdateSession& operator=(const BriscoUpdateSession&) = delete;

    // The adapter, made on first use from the configured public key; a failure is thrown and
    // nothing is kept, so the next run tries again.
    BriscoUpdateAdapter& retainedAdapter();
    // The running loopback server, made and started on first use; a failure is thrown and nothing kept.
    LocalUpdateServing& retainedUpdateServer();
    BriscoUpdateAdapter* adapter() const;
    LocalUpdateServing* updateServer() const;

    // The direct run, for the update service's hand-off. In order: publish `preparing`; the adapter;
    // the user driver prepared for the coming cycle (reset, stage `preparing`, the adapter's
    // hasPreparedUserCycle set); the package downloaded into `cacheDirectoryURL` on the background
    // runner (a cached package is reused only when its signature verifies with the adapter's key);
    // the loopback server; the package registered; a one-item feed describing it (its measured
    // length, the announced one when it cannot be measured, published now) validated, written into
    // the cache folder and registered; its address checked (http or https) and given to the
    // adapter; then one update cycle, and `completion` when the engine reports it finished.
    // Cancellation is checked before and during the download, after it, and before the feed is
    // validated. Any failure ends the run: unless the run was cancelled or the failure is a
    // cancellation, `failed` with the failure's description is published first. `completion` runs
    // once, on the main executor, never inside this call; it is dropped when the session is gone.
    // Nothing is removed afterwards: the package and the feed stay in the cache folder.
    void runDirectUpdate(const UtilityDirectUpdateState& state, const std::string& cacheDirectoryURL,
                         std::shared_ptr<RemotePackageDownloading> downloader, Completion completion);

    // The cancel hook: `inactive` without an adapter; otherwise the user driver's answer. When the
    // answer is neither `inactive` nor `installationCommitted`, a run that has not yet reached its
    // update cycle is also cancelled: its download stops and it ends with a cancellation (no
    // `failed`); a run already waiting for its cycle is left to the engine.
    UtilityDirectUpdateCancellationDisposition cancelDirectUpdate();

    // The user's text a run publishes for a failure, from the update area's message table (the
    // English cause goes to the diagnostic log).
    static std::string failureDescription(std::exception_ptr error);
    // Whether a failure is a cancellation (the run's, the download's or the engine's).
    static bool isCancellation(std::exception_ptr error);

private:
    struct State;
    struct Run;
    std::shared_ptr<State> m_state;
};

} // namespace Utility
