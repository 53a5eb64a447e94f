/*
 * Runs one direct update from download to the end of the engine's cycle. The package is fetched on
 * a background thread; back on the main executor it is registered with a local server, a one-item
 * feed pointing at it is written and registered, and the adapter is triggered to read that feed.
 * The adapter and the server live in a shared State and are reused by later runs, while a Run
 * carries the data of one update. Runs hold State weakly, so work that arrives after the session
 * is gone is dropped. Results, failures and cancellations pass through Run::end.
 */
#include "UtilityPackage/Updater/BriscoUpdateSession.h"

#include "UtilityPackage/Utility/Diagnostics/UtilityDebugLogger.h"
#include "UtilityPackage/Utility/Storage/StorageFileURL.h"
#include "UtilityPackage/Updater/BriscoAppcastItem.h"
#include "UtilityPackage/Updater/BriscoPackageSignature.h"
#include "UtilityPackage/Updater/BriscoUpdateAdapter.h"
#include "UtilityPackage/Updater/LocalAppcastWriting.h"
#include "UtilityPackage/Updater/UpdateFailureMessage.h"
#include "UtilityPackage/Updater/UpdatePackageInstalling.h"

#include <atomic>
#include <optional>
#include <thread>

#include <sys/stat.h>

namespace Utility {
namespace {

namespace fs = std::filesystem;

// The same error kind that isCancellation() recognises for the downloader, so a run stopped
// between steps ends like a cancelled download and publishes no failure.
std::exception_ptr cancellationError() {
    return std::make_exception_ptr(RemotePackageDownloadError(RemotePackageDownloadError::Case::cancelled));
}

// Gives nothing when the file cannot be examined, so the caller can fall back to the announced
// size.
std::optional<std::int64_t> localFileSize(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

// Built from folder and name separately: "/c/p.zip" becomes the folder URL of "/c" with "p.zip"
// appended.
std::string fileURL(const fs::path& file) {
    return StorageFileURL::appendingFile(StorageFileURL::directoryURL(file.parent_path().string()),
                                         file.filename().string());
}

} // namespace

// What outlives a single run. The session owns it through a shared_ptr, which lets a posted task
// test with lock() whether the session still exists.
struct BriscoUpdateSession::State {
    State(BriscoDirectConfiguration c, std::shared_ptr<LocalAppcastWriting> w,
          std::shared_ptr<UtilityDirectUpdateEventRelay> r, Environment e)
        : configuration(std::move(c)), appcastWriter(std::move(w)), eventRelay(std::move(r)), environment(std::move(e)) {}

    BriscoDirectConfiguration configuration;
    std::shared_ptr<LocalAppcastWriting> appcastWriter;
    std::shared_ptr<UtilityDirectUpdateEventRelay> eventRelay;
    Environment environment;
    LQBatchRename::SystemClock systemClock;
    std::unique_ptr<BriscoUpdateAdapter> adapter;
    std::unique_ptr<LocalUpdateServing> updateServer;
    // The cancel flag of the run that has not yet reached its update cycle, if any.
    std::shared_ptr<std::atomic<bool>> activeRunCancellation;

    void publish(const UtilityUpdateProcessState& processState) const {
        if (eventRelay) eventRelay->publish(processState);
    }

    // Made on first use and then kept. If the constructor throws, `adapter` stays null and the
    // next run tries again. `environment.mainExecutor` is dereferenced here, so it must be set.
    BriscoUpdateAdapter& retainedAdapter() {
        if (!adapter) {
            adapter = std::make_unique<BriscoUpdateAdapter>(configuration.publicEDKey, appcastWriter, eventRelay,
                                                            *environment.mainExecutor, environment.updaterFactory);
        }
        return *adapter;
    }

    LocalUpdateServing& retainedUpdateServer() {
        if (!updateServer) {
            std::unique_ptr<LocalUpdateServing> server =
                environment.serverFactory ? environment.serverFactory() : std::make_unique<LoopbackUpdateServer>();
            // Started before it is stored: if start() throws, the new server is destroyed,
            // `updateServer` stays null and the next call makes another one.
            server->start();
            updateServer = std::move(server);
        }
        return *updateServer;
    }
};

// The data of one run, shared by the background thread and the posted tasks. The fields are filled
// before the download starts; after that just the atomic cancel flag changes, so the thread can
// read the others without a lock.
struct BriscoUpdateSession::Run {
    // Weak, because the adapter inside State is given a callback that holds the run; a strong
    // pointer back could keep both alive for good.
    std::weak_ptr<State> state;
    UtilityDirectUpdateState update;
    std::string cacheDirectoryURL;
    std::shared_ptr<RemotePackageDownloading> downloader;
    Completion completion;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    LQBatchRename::MainExecutor* mainExecutor = nullptr;

    bool isCancelled() const { return cancelled->load(); }

    // Compares the flag's identity, so an older run that ends late does not clear the flag of a
    // newer run that has replaced it.
    void leavePreparation(State& owner) const {
        if (owner.activeRunCancellation == cancelled) owner.activeRunCancellation.reset();
    }

    // Ends the run: `failed` first unless it was cancelled, then the completion, posted.
    static void end(const std::shared_ptr<Run>& run, State& owner, std::exception_ptr error) {
        run->leavePreparation(owner);
        UtilityDebugLogger::package("BriscoUpdateSession", error ? (BriscoUpdateSession::isCancellation(error)
                                                                      ? "direct run cancelled"
                                                                      : "direct run failed")
                                                                : "direct run finished");
        // The flag is tested as well as the error, because a cancelled run may still end with some
        // other error. That error goes to the completion but is not published as a failure.
        if (error && !run->isCancelled() && !BriscoUpdateSession::isCancellation(error)) {
            logUpdateFailure("BriscoUpdateSession", error);
            owner.publish(UtilityUpdateProcessState::failed(BriscoUpdateSession::failureDescription(error)));
        }
        if (!run->completion) return;
        // Posted even when runDirectUpdate fails at once, so early and late endings reach the
        // caller the same way. The completion is copied into the task, which then needs neither
        // the run nor State.
        run->mainExecutor->post([completion = run->completion, error] { completion(error); });
    }

    static void afterDownload(const std::shared_ptr<Run>& run, const fs::path& file, std::exception_ptr error);
    static void awaitCycle(const std::shared_ptr<Run>& run, State& owner, BriscoUpdateAdapter& adapter);
};

BriscoUpdateSession::BriscoUpdateSession(BriscoDirectConfiguration configuration,
                                         std::shared_ptr<LocalAppcastWriting> appcastWriter,
                                         std::shared_ptr<UtilityDirectUpdateEventRelay> eventRelay,
                                         Environment environment)
    : m_state(std::make_shared<State>(std::move(configuration), std::move(appcastWriter), std::move(eventRelay),
                                      std::move(environment))) {}

// Releasing State is what detaches pending runs: their lock() then fails, and their completion is
// not called.
BriscoUpdateSession::~BriscoUpdateSession() = default;

BriscoUpdateAdapter& BriscoUpdateSession::retainedAdapter() { return m_state->retainedAdapter(); }

LocalUpdateServing& BriscoUpdateSession::retainedUpdateServer() { return m_state->retainedUpdateServer(); }

// Unlike the retained accessors, this one and updateServer() create nothing and give null until
// the first use has made the object.
BriscoUpdateAdapter* BriscoUpdateSession::adapter() const { return m_state->adapter.get(); }

LocalUpdateServing* BriscoUpdateSession::updateServer() const { return m_state->updateServer.get(); }

void BriscoUpdateSession::runDirectUpdate(const UtilityDirectUpdateState& update, const std::string& cacheDirectoryURL,
                                          std::shared_ptr<RemotePackageDownloading> downloader, Completion completion) {
    State& state = *m_state;
    auto run = std::make_shared<Run>();
    run->state = m_state;
    run->update = update;
    run->cacheDirectoryURL = cacheDirectoryURL;
    run->downloader = std::move(downloader);
    run->completion = std::move(completion);
    run->mainExecutor = state.environment.mainExecutor;
    // Set before the preparing state is published, so a cancel request from that moment on finds
    // this run's flag.
    state.activeRunCancellation = run->cancelled;

    UtilityDebugLogger::package("BriscoUpdateSession", "direct run started");
    state.publish(UtilityUpdateProcessState::preparing());
    BriscoUpdateAdapter* adapter = nullptr;
    try {
        adapter = &state.retainedAdapter();
    } catch (...) {
        return Run::end(run, state, std::current_exception());
    }
    // Prepared here, so that the cycle's start does not reset the driver again and a cancel request
    // accepted during the download reaches the engine's cycle.
    adapter->userDriver().resetForNewCycle();
    adapter->userDriver().stage = PackageBriscoUserDriver::Stage::preparing;
    adapter->hasPreparedUserCycle = true;

    if (run->isCancelled()) return Run::end(run, state, cancellationError());
    const std::optional<std::string> cachePath = StorageFileURL::path(cacheDirectoryURL);
    if (!cachePath || !run->downloader) {
        return Run::end(run, state,
                        std::make_exception_ptr(RemotePackageDownloadError(
                            RemotePackageDownloadError::Case::fileOperationFailed,
                            cachePath ? "no package downloader" : "the update cache folder is not a file URL")));
    }

    fs::path cacheDirectory(*cachePath);
    // A path with a trailing slash has an empty last component: "/a/b/" becomes "/a/b", while
    // "/a/b" stays as it is.
    if (!cacheDirectory.has_filename()) cacheDirectory = cacheDirectory.parent_path();
    const UtilityDirectUpdateAppcastItem& item = update.appcast;
    // Everything is captured by value, since `item` refers to the caller's `update`, which may be
    // gone while the thread still runs. State is not captured; the thread reaches it through tasks
    // posted to the main executor.
    auto download = [run, downloader = run->downloader, url = item.downloadURL.text(), size = item.fileSize,
                     directory = cacheDirectory, signature = item.edSignature,
                     publicKey = adapter->publicEDKey(), cancelled = run->cancelled] {
        fs::path file;
        std::exception_ptr error;
        try {
            // Lets the downloader test a file against the item's signature, the public key and the
            // announced size.
            const auto signatureVerifies = [signature, publicKey, size](const fs::path& cached) {
                return verifyBriscoPackageSignature(cached, signature, publicKey, static_cast<std::uintmax_t>(size));
            };
            // The download shows its progress: bytes received against the announced length.
            const auto progress = [run, cancelled](std::uint64_t received, std::uint64_t expected) {
                // 25 bytes received of 100 expected give 0.25.
                const double fraction = static_cast<double>(received) / static_cast<double>(expected);
                // State belongs to the main thread, so the publishing is posted. The flag is read
                // again when the task runs, so progress queued before a cancel is not shown after
                // it.
                run->mainExecutor->post([run, cancelled, fraction] {
                    const std::shared_ptr<State> owner = run->state.lock();
                    if (owner && !cancelled->load()) owner->publish(UtilityUpdateProcessState::downloading(fraction));
                });
            };
            file = downloader->downloadPackage(url, size, directory, signatureVerifies,
                                               [cancelled] { return cancelled->load(); }, progress);
        } catch (...) {
            // An exception that left a std::thread's function would terminate the process, so it
            // is carried to the main thread as a value.
            error = std::current_exception();
        }
        run->mainExecutor->post([run, file, error] { Run::afterDownload(run, file, error); });
    };
    if (state.environment.backgroundRunner) {
        state.environment.backgroundRunner(std::move(download));
    } else {
        // Detached, so destroying the session does not wait for the download.
        std::thread(std::move(download)).detach();
    }
}

// Second half of a run, on the main executor: serves the package, writes and serves the feed, then
// hands over to the engine's cycle.
void BriscoUpdateSession::Run::afterDownload(const std::shared_ptr<Run>& run, const fs::path& file,
                                             std::exception_ptr error) {
    const std::shared_ptr<State> owner = run->state.lock();
    if (!owner) return;
    if (error) return end(run, *owner, error);
    if (run->isCancelled()) return end(run, *owner, cancellationError());
    UtilityDebugLogger::package("BriscoUpdateSession", "package ready in the update cache");
    // runDirectUpdate made the adapter before it started the download, and nothing in State resets
    // it.
    BriscoUpdateAdapter& adapter = *owner->adapter;
    adapter.userDriver().packageInCache = true;
    try {
        const UtilityDirectUpdateAppcastItem& source = run->update.appcast;
        const std::optional<std::int64_t> measured = localFileSize(file);
        LocalUpdateServing& server = owner->retainedUpdateServer();
        // The package is registered before the feed is written, because the feed has to contain
        // the address the server gives it.
        const std::string packageAddress = server.registerFile(fileURL(file), LocalUpdateHTTPServer::ContentType::updatePackage);

        BriscoAppcastItem item;
        item.downloadURL = packageAddress;
        item.version = source.version;
        item.shortVersion = source.shortVersion;
        item.releaseNotes = source.releaseNotes;
        item.edSignature = source.edSignature;
        item.installationType = source.installationType;
        item.minimumSystemVersion = source.minimumSystemVersion;
        // The size on disk wins, so the feed announces the length of the file being served; the
        // source's figure is used when the file cannot be measured.
        item.fileSize = measured.value_or(source.fileSize);
        item.publicationDate = (owner->environment.clock ? *owner->environment.clock : owner->systemClock).now();

        if (run->isCancelled()) return end(run, *owner, cancellationError());
        BriscoUpdateMetadataValidator::validate(item);
        const std::string feedFile = adapter.appcastWriter()->writeAppcast(item, run->cacheDirectoryURL);
        const std::string feedAddress = server.registerFile(feedFile, LocalUpdateHTTPServer::ContentType::appcast);
        BriscoUpdateAdapter::validateHTTPURL(feedAddress, "appcastFeedURL");
        // Assigned last, so a failure in an earlier step leaves the adapter's previous feed
        // address unchanged.
        adapter.localAppcastURL = feedAddress;
    } catch (...) {
        return end(run, *owner, std::current_exception());
    }
    awaitCycle(run, *owner, adapter);
}

void BriscoUpdateSession::Run::awaitCycle(const std::shared_ptr<Run>& run, State& owner, BriscoUpdateAdapter& adapter) {
    // From here on a cancel request is the engine's business: the run waits for the cycle's end.
    run->leavePreparation(owner);
    // The trigger is passed in rather than called beforehand, so the cycle cannot end before the
    // waiter has been told about it.
    adapter.updateCycleWaiter().waitForCycle([&adapter] { adapter.triggerBriscoUpdate(); },
                                             [run](std::exception_ptr error) {
                                                 const std::shared_ptr<State> state = run->state.lock();
                                                 if (state) end(run, *state, error);
                                             });
}

// Asks the adapter first and sets the run's flag just when the answer is neither inactive nor
// installationCommitted. During the download the flag stops the run; once awaitCycle has cleared
// activeRunCancellation, the adapter's request alone counts.
UtilityDirectUpdateCancellationDisposition BriscoUpdateSession::cancelDirectUpdate() {
    State& state = *m_state;
    if (!state.adapter) return UtilityDirectUpdateCancellationDisposition::inactive;
    const UtilityDirectUpdateCancellationDisposition answer = state.adapter->requestCancellation();
    if (answer != UtilityDirectUpdateCancellationDisposition::inactive &&
        answer != UtilityDirectUpdateCancellationDisposition::installationCommitted && state.activeRunCancellation)
        state.activeRunCancellation->store(true);
    return answer;
}

std::string BriscoUpdateSession::failureDescription(std::exception_ptr error) {
    return updateFailureUserText(error);
}

// Knows two kinds of cancellation, the downloader's and the engine's. Another download error gives
// false at once; any other type falls through to isBriscoCancellation(), and null gives false.
bool BriscoUpdateSession::isCancellation(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const RemotePackageDownloadError& failure) {
        return failure.kind == RemotePackageDownloadError::Case::cancelled;
    } catch (...) {
    }
    return error && isBriscoCancellation(error);
}

} // namespace Utility
