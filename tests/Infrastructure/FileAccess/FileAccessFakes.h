#pragma once

// Fakes of the access layer's ports, one per port, for the FileAccess tests.

#include "Infrastructure/FileAccess/BookmarkResolving.h"
#include "Infrastructure/FileAccess/FileBookmarking.h"
#include "Infrastructure/FileAccess/LinuxFileBookmarks.h"
#include "Infrastructure/FileAccess/SecurityScopeAccessing.h"
#include "Infrastructure/FileAccess/WorkspaceDirectoryAuthorizationPersistence.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Packages/Support/KeyValueStoring.h"
#include "support/FakeFileIdentityReader.h"

#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace LQBatchRename::Infrastructure::Testing {

// Counts starts and stops per URL. Access starts when the path is reachable (as on Linux) unless
// the URL was told to refuse; a hook runs inside every start, without the fake's lock.
class FakeSecurityScopeAccessor final : public SecurityScopeAccessing {
public:
    void refuse(const std::string& url) {
        std::scoped_lock lock(m_mutex);
        m_refused.insert(url);
    }
    void setStartHook(std::function<void(const std::string&)> hook) {
        std::scoped_lock lock(m_mutex);
        m_hook = std::move(hook);
    }
    // The hook runs before the decision, so what it changes decides this same start: if it calls
    // refuse(url) or deletes the folder, the start returns false.
    bool startAccessing(const std::string& url) const override {
        std::function<void(const std::string&)> hook;
        {
            std::scoped_lock lock(m_mutex);
            hook = m_hook;
        }
        // Called on the copy with the mutex free, because a hook that calls refuse() or calls()
        // would otherwise lock the same non-recursive mutex again and hang.
        if (hook) hook(url);
        std::scoped_lock lock(m_mutex);
        // Logged before the check, so a refused start shows in calls() while starts() and the open
        // count stay as they were.
        m_calls.push_back("start " + url);
        if (m_refused.contains(url) || ::access(url.c_str(), F_OK) != 0) return false;
        ++m_open[url];
        ++m_starts;
        return true;
    }
    void stopAccessing(const std::string& url) const override {
        std::scoped_lock lock(m_mutex);
        m_calls.push_back("stop " + url);
        // A URL not seen before begins at 0, so a stop without a start leaves -1. Start, stop,
        // stop gives 1, 0, -1, which unbalanced() then reports.
        --m_open[url];
        ++m_stops;
    }

    int starts() const { std::scoped_lock lock(m_mutex); return m_starts; }
    int stops() const { std::scoped_lock lock(m_mutex); return m_stops; }
    // Accesses started and not yet stopped on this URL (negative when stopped too often).
    int open(const std::string& url) const {
        std::scoped_lock lock(m_mutex);
        auto it = m_open.find(url);
        return it == m_open.end() ? 0 : it->second;
    }
    // Every URL whose starts and stops do not balance.
    std::map<std::string, int> unbalanced() const {
        std::scoped_lock lock(m_mutex);
        std::map<std::string, int> out;
        for (const auto& [url, count] : m_open) {
            // Balanced URLs stay in the map with a count of 0, so they have to be skipped here.
            if (count != 0) out.emplace(url, count);
        }
        return out;
    }
    std::vector<std::string> calls() const { std::scoped_lock lock(m_mutex); return m_calls; }

private:
    mutable std::mutex m_mutex;
    std::set<std::string> m_refused;
    std::function<void(const std::string&)> m_hook;
    // The records are mutable because the port declares start and stop const.
    mutable std::map<std::string, int> m_open;
    mutable int m_starts = 0;
    mutable int m_stops = 0;
    mutable std::vector<std::string> m_calls;
};

// Real Linux bookmarks that can be told to refuse one creation option, and that run a hook
// inside every call (without the fake's lock).
class FakeFileBookmarks final : public FileBookmarking {
public:
    // Refusals add up and there is no way to lift one, so a test that needs the option again needs
    // a new fake.
    void refuseCreation(BookmarkCreationOption option) {
        std::scoped_lock lock(m_mutex);
        m_refused.insert(option);
    }
    void setHook(std::function<void()> hook) {
        std::scoped_lock lock(m_mutex);
        m_hook = std::move(hook);
    }
    std::vector<BookmarkResolutionOption> resolutionOptions() const {
        std::scoped_lock lock(m_mutex);
        return m_resolutionOptions;
    }

    std::string bookmarkData(const std::string& path, BookmarkCreationOption option) const override {
        runHook();
        {
            std::scoped_lock lock(m_mutex);
            // The real maker reports a missing item with this same kind, so callers take their
            // usual failure path. The check comes after the hook, which may therefore refuse the
            // option for the call in progress.
            if (m_refused.contains(option)) throw FileBookmarkError(FileBookmarkError::Case::itemUnreadable);
        }
        return m_real.bookmarkData(path, option);
    }
    BookmarkResolution resolveBookmarkData(std::string_view data, BookmarkResolutionOption option) const override {
        runHook();
        {
            std::scoped_lock lock(m_mutex);
            // Recorded before the real resolution, so attempts that go on to throw are listed too,
            // in call order.
            m_resolutionOptions.push_back(option);
        }
        return m_real.resolveBookmarkData(data, option);
    }

private:
    void runHook() const {
        std::function<void()> hook;
        {
            std::scoped_lock lock(m_mutex);
            hook = m_hook;
        }
        if (hook) hook();
    }

    LinuxFileBookmarks m_real;
    mutable std::mutex m_mutex;
    std::set<BookmarkCreationOption> m_refused;
    std::function<void()> m_hook;
    mutable std::vector<BookmarkResolutionOption> m_resolutionOptions;
};

// Answers a fixed resolution or throws a fixed error; counts its calls.
class FakeBookmarkResolver final : public BookmarkResolving {
public:
    explicit FakeBookmarkResolver(BookmarkResolution answer) : m_answer(std::move(answer)) {}
    // The constructor chosen fixes the behaviour for the object's whole life: with an error,
    // m_answer stays default-made and is not returned.
    explicit FakeBookmarkResolver(std::exception_ptr error) : m_error(std::move(error)) {}
    BookmarkResolution resolve(const FileAccessGrant&) const override {
        ++m_calls;
        // A null pointer means an answer was given. The test is needed because rethrowing a null
        // exception_ptr is undefined. The call has already been counted, so calls() includes those
        // that throw.
        if (m_error) std::rethrow_exception(m_error);
        return m_answer;
    }
    int calls() const { return m_calls; }

private:
    BookmarkResolution m_answer;
    std::exception_ptr m_error;
    mutable int m_calls = 0;
};

// The application's key-value store in memory; can be told to fail writes.
class InMemoryKeyValueStore final : public KeyValueStoring {
public:
    std::optional<BatchRenameCore::JSONValue> value(std::string_view key) override {
        std::scoped_lock lock(m_mutex);
        auto it = m_values.find(key);
        if (it == m_values.end()) return std::nullopt;
        return it->second;
    }
    void setValue(std::string_view key, const BatchRenameCore::JSONValue& value) override {
        std::scoped_lock lock(m_mutex);
        // Thrown before the map is touched, so the previous value survives a failed write. Only
        // setValue heeds this flag; removeValue still works while writes fail.
        if (m_failWrites) throw std::system_error(EIO, std::system_category(), "fake store");
        m_values.insert_or_assign(std::string(key), value);
    }
    void removeValue(std::string_view key) override {
        std::scoped_lock lock(m_mutex);
        if (auto it = m_values.find(key); it != m_values.end()) m_values.erase(it);
    }
    void failWrites(bool fail) {
        std::scoped_lock lock(m_mutex);
        m_failWrites = fail;
    }

private:
    std::mutex m_mutex;
    // The transparent comparator lets find() take a string_view without building a string for each
    // lookup.
    std::map<std::string, BatchRenameCore::JSONValue, std::less<>> m_values;
    bool m_failWrites = false;
};

// Folder authorizations in memory, with the real upsert rule; each operation can be told to fail.
class FakeDirectoryAuthorizationStore final : public WorkspaceDirectoryAuthorizationPersisting {
public:
    // Plain public switches that stay on until the test clears them. Each is checked before the
    // inner store is reached, so a failed operation changes nothing.
    bool failLoad = false;
    bool failUpsert = false;
    bool failRemove = false;

    std::vector<WorkspacePersistedDirectoryAuthorization> load() override {
        if (failLoad) throw std::system_error(EIO, std::system_category(), "fake load");
        return m_inner.load();
    }
    void upsert(const WorkspacePersistedDirectoryAuthorization& authorization) override {
        if (failUpsert) throw std::system_error(EIO, std::system_category(), "fake upsert");
        // Counts only the upserts that get past the failure switch; one made to fail is not
        // included.
        ++upserts;
        m_inner.upsert(authorization);
    }
    void remove(const BatchRenameCore::UUID& id) override {
        if (failRemove) throw std::system_error(EIO, std::system_category(), "fake remove");
        m_inner.remove(id);
    }
    int upserts = 0;

private:
    // The real store over a key-value store of its own, so stored authorizations are not shared
    // between two fakes.
    UserDefaultsWorkspaceDirectoryAuthorizationStore m_inner{std::make_shared<InMemoryKeyValueStore>()};
};

} // namespace LQBatchRename::Infrastructure::Testing
