#pragma once

// Journals, sessions and a failing log writer for the journal store tests.

#include "support/FakeFileSystemCalls.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalSession.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename::Infrastructure::Testing {

inline const BatchRenameCore::UUID kStoreRequestID =
    *BatchRenameCore::UUID::parse("f0e1d2c3-b4a5-4968-8776-655443322110");
inline const BatchRenameCore::DigestV1 kStorePlanDigest{std::string(64, 'a')};
inline const BatchRenameCore::JournalRetentionPolicyV1 kStorePolicy{86'400'000, 604'800'000};

inline BatchRenameCore::JournalItemDescriptorV1 storeDescriptor(const std::string& id) {
    return {id, "vol:1", "ino:" + id, "src." + id, "tgt." + id, "final." + id};
}

inline std::shared_ptr<BatchRenameCore::OperationJournalSession>
beginStoreSession(std::shared_ptr<BatchRenameCore::OperationJournalDurableStore> store,
                  BatchRenameCore::UUID journalID = BatchRenameCore::UUID::random(),
                  BatchRenameCore::UUID requestID = kStoreRequestID) {
    return BatchRenameCore::OperationJournalSession::begin(journalID, requestID, kStorePlanDigest,
                                                           BatchRenameCore::OperationEntrypointV1::gui, 1'000,
                                                           kStorePolicy, std::move(store));
}

// Prepares, authorises and commits items `first` ..< `first + count`: three records each.
inline void commitItems(BatchRenameCore::OperationJournalSession& session, int first, int count,
                        std::int64_t& clock) {
    for (int i = first; i < first + count; ++i) {
        const std::string id = "item-" + std::to_string(i);
        session.prepare(storeDescriptor(id), ++clock);
        const auto authorization = session.authorizeSideEffect(id, ++clock);
        session.markCommitted(authorization, "final-" + id, ++clock);
    }
}

// The Linux calls, with chosen calls of the journal's log (its write, data sync and truncation)
// and of its folders (a sync of an open folder) made to fail, or write short, and counted.
class FailingLogWriting final : public FakeFileSystemCalls {
public:
    enum class Call { write, sync, truncate, syncFolder };

    // After `after` further calls of kind `call` succeed, the next one fails with `error`. For a
    // write, `partialBytes` > 0 first writes that many bytes and reports them; the next write
    // then fails. One pending failure per kind. Sessions of different journals call the store
    // from their own threads, so the bookkeeping is guarded; the calls themselves run unlocked.
    void failNext(Call call, int error, long after = 0, std::size_t partialBytes = 0) {
        std::scoped_lock lock(m_mutex);
        m_pending[call] = {error, after, partialBytes};
    }

    std::int64_t writes() const {
        std::scoped_lock lock(m_mutex);
        return m_writes;
    }
    std::int64_t syncs() const {
        std::scoped_lock lock(m_mutex);
        return m_syncs;
    }
    std::int64_t truncations() const {
        std::scoped_lock lock(m_mutex);
        return m_truncations;
    }
    // The folders synced, by path, in order.
    std::vector<std::string> syncedFolders() const {
        std::scoped_lock lock(m_mutex);
        return m_syncedFolders;
    }

    ssize_t writeAt(int fd, const void* buffer, std::size_t size, off_t offset) override {
        std::optional<Pending> failure;
        bool partial = false;
        {
            std::scoped_lock lock(m_mutex);
            ++m_writes;
            failure = take(Call::write);
            partial = failure && failure->partialBytes > 0 && failure->partialBytes < size;
            if (partial) m_pending[Call::write] = {failure->error, 0, 0};
        }
        if (partial) return FakeFileSystemCalls::writeAt(fd, buffer, failure->partialBytes, offset);
        if (failure) {
            errno = failure->error;
            return -1;
        }
        return FakeFileSystemCalls::writeAt(fd, buffer, size, offset);
    }
    int syncData(int fd) override {
        if (const auto failure = count(m_syncs, Call::sync)) {
            errno = failure->error;
            return -1;
        }
        return FakeFileSystemCalls::syncData(fd);
    }
    int truncate(int fd, off_t length) override {
        if (const auto failure = count(m_truncations, Call::truncate)) {
            errno = failure->error;
            return -1;
        }
        return FakeFileSystemCalls::truncate(fd, length);
    }
    int fsync(int fd) override {
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode)) return FakeFileSystemCalls::fsync(fd);
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
        std::string target(4096, '\0');
        const ssize_t length = ::readlink(path, target.data(), target.size());
        target.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
        std::optional<Pending> failure;
        {
            std::scoped_lock lock(m_mutex);
            m_syncedFolders.push_back(target);
            failure = take(Call::syncFolder);
        }
        if (failure) {
            errno = failure->error;
            return -1;
        }
        return FakeFileSystemCalls::fsync(fd);
    }

private:
    struct Pending {
        int error;
        long after;
        std::size_t partialBytes;
    };

    // Counts one call of `call` and takes its pending failure, if due.
    std::optional<Pending> count(std::int64_t& counter, Call call) {
        std::scoped_lock lock(m_mutex);
        ++counter;
        return take(call);
    }
    // Requires m_mutex.
    std::optional<Pending> take(Call call) {
        const auto found = m_pending.find(call);
        if (found == m_pending.end()) return std::nullopt;
        if (found->second.after-- > 0) return std::nullopt;
        const Pending pending = found->second;
        m_pending.erase(found);
        return pending;
    }

    mutable std::mutex m_mutex;
    std::map<Call, Pending> m_pending;
    std::int64_t m_writes = 0;
    std::int64_t m_syncs = 0;
    std::int64_t m_truncations = 0;
    std::vector<std::string> m_syncedFolders;
};

} // namespace LQBatchRename::Infrastructure::Testing
