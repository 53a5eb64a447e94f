/*
 * Runs an update cycle on a worker thread: it fetches the feed, compares versions, asks the user,
 * downloads and checks the package, asks again, then installs and relaunches. start() must have
 * succeeded before a check does anything. The worker reaches the driver and the delegate through
 * tasks posted to the main thread, and blocks while it waits for an answer. Cancellation and
 * failures travel as exceptions to one handler at the end of the cycle, which removes the staged
 * package and reports the error. The state lives in a shared object that the worker keeps alive,
 * while posted tasks are dropped once the engine is gone.
 */
#include "UtilityPackage/Updater/BriscoUpdateEngine.h"

#include "Packages/Support/FileSystemCalling.h"
#include "UtilityPackage/Utility/Diagnostics/UtilityDebugLogger.h"
#include "UtilityPackage/Utility/Diagnostics/UtilityUpdateLog.h"
#include "UtilityPackage/Updater/BriscoPackageSignature.h"
#include "UtilityPackage/Utility/Update/UtilityVersionComparison.h"
#include "UtilityPackage/Updater/BriscoUpdateEngineError.h"
#include "UtilityPackage/Updater/UpdatePackageManifest.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace Utility {

namespace {

using Error = BriscoUpdateEngineError;

constexpr const char* kTopic = "BriscoUpdateEngine";
// One fixed name is enough because cycles do not overlap; a leftover from an earlier run is
// removed before the next download.
constexpr const char* kStagedPackageName = "package.download";
// Data reports are gathered up to this many bytes before one goes to the driver.
constexpr std::uint64_t kDataReportBytes = 64 * 1024;

bool isSuccess(int statusCode) { return statusCode >= 200 && statusCode <= 299; }

// Closes a descriptor on every path.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int d) : fd(d) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

} // namespace

// Owned jointly by the engine and its worker thread. Posted tasks and the callbacks given to the
// driver hold weak references, so a driver that keeps a callback does not prolong this object's
// life.
struct BriscoUpdateEngine::Shared : std::enable_shared_from_this<Shared> {
    Environment environment;
    std::string publicEDKey;

    // Main thread only.
    BriscoUserDriving* userDriver = nullptr;
    // Borrowed, like the driver: both must live as long as the engine, since posted tasks use them
    // until the owner pointer is cleared.
    BriscoUpdaterDelegate* delegate = nullptr;
    BriscoUpdateEngine* owner = nullptr; // null once the engine is gone: posted calls are dropped
    bool started = false;
    // Set by checkForUpdates() and cleared by the task endCycle() posts, so a new check is ignored
    // until that task has run.
    bool cycleRunning = false;
    bool terminationRequested = false;
    // Stays joinable after its cycle ends; the next check or the destructor joins it.
    std::thread worker;

    // Shared with the worker.
    std::atomic<bool> cancelRequested{false};
    // Set once, by the destructor, and not reset, unlike the cancel flag, which each new cycle
    // clears.
    std::atomic<bool> stopping{false};
    // Guards the answer slots of ask(). The destructor also sets the stopping flag under it, so
    // that a waiting worker cannot miss the wake-up.
    std::mutex mutex;
    std::condition_variable answered;

    // Runs `task` on the main thread while the engine still exists.
    void onMain(std::function<void(Shared&)> task) {
        // The owner is tested when the task runs, not when it is posted, so tasks still queued at
        // the engine's destruction do nothing.
        environment.mainExecutor->post([weak = weak_from_this(), task = std::move(task)] {
            const auto shared = weak.lock();
            if (shared && shared->owner) task(*shared);
        });
    }

    // Asks the driver a question on the main thread and waits for its answer; none when the
    // engine is being destroyed.
    template <class Answer>
    std::optional<Answer> ask(std::function<void(BriscoUserDriving&, std::function<void(Answer)>)> question) {
        // The slot is shared with the reply callback because the driver may answer after this call
        // has given up and returned.
        auto slot = std::make_shared<std::optional<Answer>>();
        onMain([slot, question = std::move(question)](Shared& shared) {
            question(*shared.userDriver, [slot, weak = shared.weak_from_this()](Answer answer) {
                const auto alive = weak.lock();
                if (!alive) return;
                {
                    std::scoped_lock lock(alive->mutex);
                    if (*slot) return; // a second reply does nothing
                    *slot = answer;
                }
                alive->answered.notify_all();
            });
        });
        // For the worker only: on the main thread this wait would block the very thread that has
        // to run the question.
        std::unique_lock lock(mutex);
        answered.wait(lock, [&] { return slot->has_value() || stopping.load(); });
        // Stopping wins even when an answer has arrived too, so the caller does not go on to a
        // further step.
        if (stopping.load()) return std::nullopt;
        return *slot;
    }

    // A safe point: throws the cancellation when a cancel was requested or the engine is going.
    void checkpoint() const {
        if (cancelRequested.load() || stopping.load()) throw Error(Error::Case::cancelled);
    }

    // The flag takes effect at the next checkpoint or the next time a download asks whether to go
    // on. The callback does nothing once the shared state is gone.
    std::function<void()> cancelCallback() {
        return [weak = weak_from_this()] {
            if (const auto shared = weak.lock()) {
                shared->cancelRequested.store(true);
                shared->answered.notify_all();
            }
        };
    }

    std::string fetchFeed(const std::string& url);
    std::filesystem::path downloadPackage(const BriscoFeedItem& item);
    void runCycle(std::optional<std::string> feedURL);
    void endCycle(std::exception_ptr error, bool installed);
};

std::string BriscoUpdateEngine::Shared::fetchFeed(const std::string& url) {
    std::string body;
    bool tooLarge = false;
    BriscoUpdateDownloading::Handlers handlers;
    handlers.head = [&](int statusCode, std::optional<std::uint64_t> contentLength) {
        if (!isSuccess(statusCode)) return false;
        // Refuses an oversized feed before reading any of it. An answer without a length passes
        // here and is counted piece by piece below.
        if (contentLength && *contentLength > environment.limits.maxFeedBytes) {
            tooLarge = true;
            return false;
        }
        return true;
    };
    handlers.body = [&](std::string_view bytes) {
        // Compares with the room left, which cannot wrap because the body never grows past the
        // limit. With a limit of 1000 and 900 bytes held, a piece of 100 fits and one of 101 is
        // refused.
        if (bytes.size() > environment.limits.maxFeedBytes - body.size()) {
            tooLarge = true;
            return false;
        }
        body.append(bytes);
        return true;
    };
    handlers.keepGoing = [&] { return !cancelRequested.load() && !stopping.load(); };
    const BriscoDownloadResult result = environment.downloader->download(url, environment.limits.requestTimeout, handlers);
    // Tested first, since a cancel also ends the download as stopped and would otherwise be
    // reported as an unavailable feed. The size flag comes next for the same reason.
    checkpoint();
    if (tooLarge) throw Error(Error::Case::feedTooLarge);
    if (result.outcome != BriscoDownloadResult::Outcome::completed || !isSuccess(result.statusCode))
        throw Error(Error::Case::feedUnavailable,
                    result.detail.empty() ? "status " + std::to_string(result.statusCode) : result.detail);
    return body;
}

std::filesystem::path BriscoUpdateEngine::Shared::downloadPackage(const BriscoFeedItem& item) {
    // The feed's length is the measure for the checks below. runCycle() has already refused 0 and
    // anything over the package limit.
    const std::uint64_t announced = item.contentLength;
    const std::filesystem::path file = environment.stagingDirectory / kStagedPackageName;
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    // O_EXCL demands a newly created file, so this fails if the removal above did not work.
    // O_NOFOLLOW refuses a symbolic link at that name, and 0600 keeps the file to its owner.
    Descriptor descriptor(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (descriptor.fd < 0) throw Error(Error::Case::engineFailed, "cannot create the staged package");

    std::uint64_t received = 0;
    std::uint64_t unreported = 0;
    // A handler can answer only false, so the exact reason waits here and is thrown once the
    // download has returned.
    std::optional<Error> refusal;
    const auto report = [&] {
        // After a cancel the driver shows `cancelling`; no progress may follow it.
        if (unreported == 0 || cancelRequested.load() || stopping.load()) return;
        // The count is captured by value because it is reset right after posting, before the main
        // thread may have run the task.
        onMain([length = unreported](Shared& shared) {
            // A cancel accepted since this report was sent wins over it.
            if (!shared.cancelRequested.load()) shared.userDriver->showDownloadDidReceiveData(length);
        });
        unreported = 0;
    };
    BriscoUpdateDownloading::Handlers handlers;
    handlers.head = [&](int statusCode, std::optional<std::uint64_t> contentLength) {
        if (!isSuccess(statusCode)) {
            refusal = Error(Error::Case::packageUnavailable, "status " + std::to_string(statusCode));
            return false;
        }
        // A wrong length is refused before any body byte is written. Without a stated length, the
        // byte counts below do the checking.
        if (contentLength && *contentLength != announced) {
            refusal = Error(Error::Case::packageLengthMismatch, "announced " + std::to_string(*contentLength));
            return false;
        }
        return true;
    };
    handlers.body = [&](std::string_view bytes) {
        // The subtraction cannot wrap because received never exceeds announced. With 1000
        // announced and 990 received, a piece of 11 is refused before it is written.
        if (bytes.size() > announced - received) {
            refusal = Error(Error::Case::packageLengthMismatch, "more bytes than announced");
            return false;
        }
        namespace Files = LQBatchRename::Infrastructure;
        if (!Files::writeFully(Files::LinuxFileSystemCalls::shared(), descriptor.fd, bytes)) {
            refusal = Error(Error::Case::engineFailed, "cannot write the staged package");
            return false;
        }
        received += bytes.size();
        unreported += bytes.size();
        // Pieces of 16 KiB give one report for every four, 65536 bytes; the call after the
        // download sends what remains.
        if (unreported >= kDataReportBytes) report();
        return true;
    };
    handlers.keepGoing = [&] { return !cancelRequested.load() && !stopping.load(); };

    try {
        const BriscoDownloadResult result =
            environment.downloader->download(item.downloadURL, environment.limits.requestTimeout, handlers);
        report();
        // A cancel takes precedence over any refusal or transport error found in the same
        // download.
        checkpoint();
        if (refusal) throw *refusal;
        if (result.outcome == BriscoDownloadResult::Outcome::completed && !isSuccess(result.statusCode))
            throw Error(Error::Case::packageUnavailable, "status " + std::to_string(result.statusCode));
        // A transfer that breaks off after a 2xx head counts as truncated, for example 700 of 1000
        // bytes, whatever outcome the downloader gave. The next test takes the other incomplete
        // transfers.
        if (isSuccess(result.statusCode) && received < announced)
            throw Error(Error::Case::packageTruncated, std::to_string(received) + " of " + std::to_string(announced));
        if (result.outcome != BriscoDownloadResult::Outcome::completed)
            throw Error(Error::Case::packageUnavailable, result.detail);
        if (::fsync(descriptor.fd) != 0) throw Error(Error::Case::engineFailed, "cannot sync the staged package");
    } catch (...) {
        // The file must be removed here: the caller's path variable is still empty when this
        // throws, so its own clean-up would skip it.
        std::filesystem::remove(file, ignored);
        throw;
    }
    return file;
}

void BriscoUpdateEngine::Shared::endCycle(std::exception_ptr error, bool installed) {
    onMain([error, installed](Shared& shared) {
        // Cleared before the delegate is told, so that a check started from inside its callback is
        // not ignored.
        shared.cycleRunning = false;
        shared.delegate->didFinishUpdateCycle(*shared.owner, BriscoUpdateCheck::updates, error);
        // The delegate may have destroyed the engine (and with it this task's owner pointer).
        if (installed && shared.owner && shared.terminationRequested && shared.environment.terminateApplication)
            shared.environment.terminateApplication();
    });
}

// Body of the worker thread. It catches everything, because an exception leaving a thread function
// would terminate the process.
void BriscoUpdateEngine::Shared::runCycle(std::optional<std::string> feedURL) {
    std::filesystem::path staged;
    try {
        if (!feedURL || feedURL->empty()) throw Error(Error::Case::missingFeedURL);
        const BriscoFeedItem item = parseFeed(fetchFeed(*feedURL));
        checkpoint();
        if (!isRemoteVersionNewer(item.version, environment.runningVersion))
            throw Error(Error::Case::versionNotNewer,
                        "feed " + item.version + ", running " + environment.runningVersion);

        const auto found = ask<BriscoUserUpdateChoice>([item](BriscoUserDriving& driver, auto reply) {
            driver.showUpdateFound(item, std::move(reply));
        });
        // No answer means that the engine is being destroyed. endCycle() is not called, since its
        // task would be dropped anyway, and nothing has been staged yet.
        if (!found) return;
        if (*found != BriscoUserUpdateChoice::install) throw Error(Error::Case::cancelled, "update declined");
        checkpoint();

        if (item.contentLength == 0) throw Error(Error::Case::packageTruncated, "announced length 0");
        if (item.contentLength > environment.limits.maxPackageBytes) throw Error(Error::Case::packageTooLarge);
        // Both calls share one task that is posted before the download starts, so the expected
        // length is announced ahead of any data report.
        onMain([cancellation = cancelCallback(), length = item.contentLength](Shared& shared) {
            shared.userDriver->showDownloadInitiated(cancellation);
            shared.userDriver->showDownloadDidReceiveExpectedContentLength(length);
        });
        staged = downloadPackage(item);
        checkpoint();

        onMain([](Shared& shared) { shared.userDriver->showDownloadDidStartExtractingUpdate(); });
        // The signature is checked before the manifest is read, so the version compared next comes
        // from signed content.
        if (!verifyBriscoPackageSignature(staged, item.edSignature, publicEDKey, environment.limits.maxPackageBytes))
            throw Error(Error::Case::invalidSignature);
        // The signature covers the manifest: the version it names is the one the package holds.
        if (const auto bound = readUpdatePackageManifestVersion(staged); bound != item.version)
            throw Error(Error::Case::packageVersionMismatch,
                        "package " + bound.value_or("(none)") + ", feed " + item.version);
        checkpoint();
        onMain([](Shared& shared) { shared.userDriver->showExtractionReceivedProgress(1.0); });

        const auto ready = ask<BriscoUserUpdateChoice>([](BriscoUserDriving& driver, auto reply) {
            driver.showReadyToInstallAndRelaunch(std::move(reply));
        });
        // This return bypasses the handler below, so the package is removed here.
        if (!ready) {
            std::error_code ignored;
            std::filesystem::remove(staged, ignored);
            return;
        }
        if (*ready != BriscoUserUpdateChoice::install) throw Error(Error::Case::cancelled, "installation declined");
        // Past this point the installation runs to its end, even when the engine is being destroyed.

        onMain([](Shared& shared) {
            // The request to terminate is merely recorded. endCycle() acts on it after a
            // successful installation, so it cannot cut the installation short.
            shared.userDriver->showInstallingUpdate(false, [weak = shared.weak_from_this()] {
                if (const auto alive = weak.lock()) alive->terminationRequested = true;
            });
        });
        const UpdatePackageInstallation installation = environment.installer->install(staged, item.version);
        std::error_code ignored;
        std::filesystem::remove(staged, ignored);
        // An empty path tells the handler below that nothing is left to remove if the relaunch
        // throws. That failure ends the cycle as not installed, and the running application is not
        // terminated.
        staged.clear();
        environment.installer->relaunch(installation, environment.relaunchArguments);
        UtilityDebugLogger::package(kTopic, "installed and relaunched");
        UtilityUpdateLog::notice(kTopic, "installed version=" + item.version + " and started it");
        onMain([](Shared& shared) { shared.userDriver->showUpdateInstalledAndRelaunched(true, [] {}); });
        endCycle(nullptr, true);
    } catch (...) {
        if (!staged.empty()) {
            std::error_code ignored;
            std::filesystem::remove(staged, ignored);
        }
        // Keeps the exception alive beyond this handler, for the tasks that run later on the main
        // thread.
        const std::exception_ptr error = std::current_exception();
        if (isBriscoCancellation(error)) {
            UtilityDebugLogger::package(kTopic, "cycle cancelled");
        } else {
            UtilityDebugLogger::package(kTopic, "cycle failed");
            bool noItem = false;
            try {
                // Rethrows the current exception just to learn its type; both inner handlers
                // absorb it.
                throw;
            } catch (const Error& e) {
                noItem = e.kind == Error::Case::feedHasNoItem;
            } catch (...) {
            }
            onMain([error, noItem](Shared& shared) {
                if (noItem) shared.userDriver->showUpdateNotFound(error, [] {});
                else shared.userDriver->showUpdaterError(error, [] {});
            });
        }
        // The delegate hears of a cancelled cycle too, although the driver is shown no error for
        // it.
        endCycle(error, false);
    }
}

BriscoUpdateEngine::BriscoUpdateEngine(Environment environment, BriscoUserDriving& userDriver,
                                       BriscoUpdaterDelegate& delegate, std::string publicEDKey)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->environment = std::move(environment);
    m_shared->publicEDKey = std::move(publicEDKey);
    m_shared->userDriver = &userDriver;
    m_shared->delegate = &delegate;
    m_shared->owner = this;
}

// The owner is cleared first, so that tasks still queued are dropped. The worker is then woken
// from any pending question and joined, which can take as long as an installation already under
// way.
BriscoUpdateEngine::~BriscoUpdateEngine() {
    m_shared->owner = nullptr;
    {
        std::scoped_lock lock(m_shared->mutex);
        m_shared->stopping.store(true);
    }
    m_shared->answered.notify_all();
    if (m_shared->worker.joinable()) m_shared->worker.join();
}

void BriscoUpdateEngine::start() {
    const Environment& environment = m_shared->environment;
    if (!environment.mainExecutor || !environment.downloader || !environment.installer)
        throw Error(Error::Case::engineFailed, "incomplete environment");
    if (!isValidBriscoPublicEDKey(m_shared->publicEDKey)) throw Error(Error::Case::invalidPublicKey);
    std::error_code error;
    std::filesystem::create_directories(environment.stagingDirectory, error);
    // The folder is tested as well as the error code, so start() succeeds only when a directory is
    // really there.
    if (error || !std::filesystem::is_directory(environment.stagingDirectory))
        throw Error(Error::Case::engineFailed, "cannot make the staging folder");
    m_shared->started = true;
}

void BriscoUpdateEngine::checkForUpdates() {
    Shared& shared = *m_shared;
    if (!shared.started || shared.cycleRunning) return;
    // Set before the delegate is asked for the address, so a check started from inside that call
    // returns at once.
    shared.cycleRunning = true;
    shared.terminationRequested = false;
    shared.cancelRequested.store(false);
    // The previous cycle's worker has posted its end and is returning.
    if (shared.worker.joinable()) shared.worker.join();

    // The delegate is asked here, on the caller's thread, and the worker gets the plain value. A
    // missing address is not refused here but fails inside the cycle, and so reaches the driver
    // and the delegate like other errors.
    std::optional<std::string> feedURL = shared.delegate->feedURLString(*this);
    shared.onMain([cancellation = shared.cancelCallback()](Shared& s) {
        s.userDriver->showUserInitiatedUpdateCheck(cancellation);
    });
    // The captured pointer keeps the shared state alive until the thread function has returned.
    shared.worker = std::thread([keep = m_shared, feedURL = std::move(feedURL)]() mutable {
        keep->runCycle(std::move(feedURL));
    });
}

BriscoUpdaterFactory BriscoUpdateEngine::factory(Environment environment) {
    // Each call copies the environment, so the factory can be used repeatedly. The engine it
    // returns still has to be started.
    return [environment = std::move(environment)](BriscoUserDriving& userDriver, BriscoUpdaterDelegate& delegate,
                                                  const std::string& publicEDKey) -> std::unique_ptr<BriscoUpdater> {
        return std::make_unique<BriscoUpdateEngine>(environment, userDriver, delegate, publicEDKey);
    };
}

} // namespace Utility
