/*
 * Lets a test run a direct update session without network, archive or engine, and see what the
 * session asked for. The server and updater fakes write into records held by shared_ptr, so a test
 * can still read them after the session has destroyed the objects; the writer and downloader keep
 * their records in themselves. Setting a failure member makes the matching call rethrow it. The
 * updater fake does not finish a cycle on its own: the test does that through the recorded
 * delegate, and queued background work waits until the test runs it.
 */
#pragma once

// Stand-ins for what the direct run talks to: the feed writer, the loopback server, the update
// engine's updater and the package download, each recording what it was asked and able to fail.

#include "UtilityPackage/Utility/Storage/StorageFileURL.h"
#include "UtilityPackage/Updater/BriscoAppcastItem.h"
#include "UtilityPackage/Updater/BriscoUpdateFramework.h"
#include "UtilityPackage/Updater/BriscoUpdateSession.h"
#include "UtilityPackage/Updater/LocalAppcastWriting.h"
#include "UtilityPackage/Updater/RemotePackageDownloading.h"

#include <deque>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename::TestSupport {

// Records the item and folder before it fails, so a test can also inspect a refused call. The
// interface method is const, which is why the lists are mutable.
class RecordingAppcastWriter final : public Utility::LocalAppcastWriting {
public:
    std::string writeAppcast(const Utility::BriscoAppcastItem& item, const std::string& directoryURL) const override {
        items.push_back(item);
        directories.push_back(directoryURL);
        if (failure) std::rethrow_exception(failure);
        // Plain concatenation without a separator, so the decoded path has to end in a slash:
        // "/tmp/c/" gives "/tmp/c/appcast.xml". The folder must exist already, as the stream
        // creates none.
        const std::string path = *Utility::StorageFileURL::path(directoryURL) + "appcast.xml";
        std::ofstream(path) << "feed of " << item.version;
        return Utility::StorageFileURL::appendingFile(directoryURL, "appcast.xml");
    }

    mutable std::vector<Utility::BriscoAppcastItem> items;
    mutable std::vector<std::string> directories;
    std::exception_ptr failure;
};

// The server's record, shared by every server the factory makes.
struct ServerRecord {
    int made = 0;
    int starts = 0;
    // Successful registrations in call order; a call that fails through registerFailure leaves no
    // entry.
    std::vector<std::pair<std::string, Utility::LocalUpdateHTTPServer::ContentType>> registrations;
    std::exception_ptr startFailure;
    std::exception_ptr registerFailure;
};

class RecordingUpdateServer final : public Utility::LocalUpdateServing {
public:
    explicit RecordingUpdateServer(std::shared_ptr<ServerRecord> record) : m_record(std::move(record)) {}
    void start() override {
        // Counted before the failure is thrown, so a failed start still shows up as an attempt.
        ++m_record->starts;
        if (m_record->startFailure) std::rethrow_exception(m_record->startFailure);
    }
    std::string registerFile(const std::string& fileURL, Utility::LocalUpdateHTTPServer::ContentType type) override {
        if (m_record->registerFailure) std::rethrow_exception(m_record->registerFailure);
        m_record->registrations.emplace_back(fileURL, type);
        // The number at the end is the count so far: the first file gets /token/1, the second
        // /token/2, also across servers that share the record. Nothing listens at this address.
        return "http://127.0.0.1:4321/token/" + std::to_string(m_record->registrations.size());
    }

private:
    std::shared_ptr<ServerRecord> m_record;
};

// The engine's updater: records its start and checks; the test ends a cycle through the delegate.
struct UpdaterRecord {
    int made = 0;
    int starts = 0;
    int checks = 0;
    std::string publicEDKey;
    std::exception_ptr startFailure;
    // Borrowed pointers to the objects the factory was called with; they are usable only while
    // those objects live.
    Utility::BriscoUserDriving* driver = nullptr;
    Utility::BriscoUpdaterDelegate* delegate = nullptr;
    // Null before the first updater is made and again once the recorded one is destroyed.
    Utility::BriscoUpdater* updater = nullptr;
    std::optional<std::string> feedURLAtCheck;
};

class RecordingUpdater final : public Utility::BriscoUpdater {
public:
    explicit RecordingUpdater(std::shared_ptr<UpdaterRecord> record) : m_record(std::move(record)) {}
    ~RecordingUpdater() override {
        // Clears the pointer only if it still means this object. When a newer updater was recorded
        // before the old one goes away, the newer entry stays.
        if (m_record->updater == this) m_record->updater = nullptr;
    }
    void start() override {
        ++m_record->starts;
        if (m_record->startFailure) std::rethrow_exception(m_record->startFailure);
    }
    void checkForUpdates() override {
        ++m_record->checks;
        // Asks the delegate at the moment of the check, so the record shows which feed address was
        // in force then. The delegate must have been set, which recordingUpdaterFactory does.
        m_record->feedURLAtCheck = m_record->delegate->feedURLString(*this);
    }

private:
    std::shared_ptr<UpdaterRecord> m_record;
};

// Each call overwrites driver, delegate, key and updater, so the record describes the latest
// updater while "made" counts them all.
inline Utility::BriscoUpdaterFactory recordingUpdaterFactory(std::shared_ptr<UpdaterRecord> record) {
    return [record](Utility::BriscoUserDriving& driver, Utility::BriscoUpdaterDelegate& delegate,
                    const std::string& publicEDKey) -> std::unique_ptr<Utility::BriscoUpdater> {
        ++record->made;
        record->driver = &driver;
        record->delegate = &delegate;
        record->publicEDKey = publicEDKey;
        auto updater = std::make_unique<RecordingUpdater>(record);
        record->updater = updater.get();
        return updater;
    };
}

// Writes `content` as the package named after the address, or fails; also keeps the check it was
// given for a cached package and answers whether the run was cancelled when it ran.
class ScriptedPackageDownloader final : public Utility::RemotePackageDownloading {
public:
    struct Call {
        std::string remoteURL;
        std::int64_t expectedContentLength;
        std::filesystem::path directory;
    };

    // The order is fixed: record the call, run beforeDownload, look at cancellation, then fail or
    // write. A test can therefore cancel from inside beforeDownload and get the cancelled error,
    // which wins over a scripted failure.
    std::filesystem::path downloadPackage(const std::string& remoteURL, std::int64_t expectedContentLength,
                                          const std::filesystem::path& directory,
                                          const CachedPackageCheck& cachedPackageIsUsable,
                                          const CancellationCheck& isCancelled,
                                          const ProgressReport& progress = {}) override {
        calls.push_back({remoteURL, expectedContentLength, directory});
        // Kept and not called, so a test can try the check later on a file of its own.
        cachedCheck = cachedPackageIsUsable;
        if (beforeDownload) beforeDownload();
        if (isCancelled && isCancelled())
            throw Utility::RemotePackageDownloadError(Utility::RemotePackageDownloadError::Case::cancelled);
        if (failure) std::rethrow_exception(failure);
        std::filesystem::create_directories(directory);
        const std::filesystem::path file = directory / "package.tar.gz";
        std::ofstream(file) << content;
        // Half of it, then all of it, as a download reports.
        if (progress) {
            // With the default twelve bytes this reports 6 of 12, then 12 of 12.
            progress(content.size() / 2, content.size());
            progress(content.size(), content.size());
        }
        return file;
    }

    std::string content = "0123456789AB";
    std::exception_ptr failure;
    std::function<void()> beforeDownload;
    std::vector<Call> calls;
    CachedPackageCheck cachedCheck;
};

// Background work queued until the test runs it.
class QueuedBackgroundRunner {
public:
    void post(std::function<void()> task) { m_tasks.push_back(std::move(task)); }
    // Also runs tasks that are posted while it is running: one task that posts another gives a
    // result of 2. A task that keeps posting itself would not let it return.
    std::size_t runAll() {
        std::size_t ran = 0;
        while (!m_tasks.empty()) {
            // Taken off the queue before it runs, so a task may post to the same queue without
            // disturbing the one being executed.
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            task();
            ++ran;
        }
        return ran;
    }
    std::size_t pending() const { return m_tasks.size(); }

private:
    std::deque<std::function<void()>> m_tasks;
};

} // namespace LQBatchRename::TestSupport
