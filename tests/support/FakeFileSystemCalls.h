/*
 * Wraps the real Linux file calls so that a test can make a chosen one fail. Each override first
 * passes its own name to gate(), which runs a pending hook, numbers and logs the call, and decides
 * whether it fails; only then does the override forward to the shared real implementation. Plans,
 * counters and the log belong to one fake and are guarded by its mutex, which is not held during
 * the real call or a hook. Plans stay in force until replaced, except hooks, which are used up.
 */
#pragma once

#include "Packages/Support/FileSystemCalling.h"

#include <cerrno>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace LQBatchRename::Infrastructure::Testing {

// Makes the real calls and can be told to fail one of them: the call with a given index (counted
// from 0 over every call), or every call of one operation. A failed call does nothing and
// answers -1 with the given errno — except close, which closes and then reports the failure, as
// Linux does. `log()` names the calls made, in order.
class FakeFileSystemCalls : public FileSystemCalling {
public:
    // The index counts from the fake's first call, not from this one. After 5 calls,
    // failAt(calls() + 2) picks index 7, the third call from now. A second plan for the same index
    // replaces the first, and an error of 0 lets the call through.
    void failAt(int callIndex, int error = EIO) {
        std::scoped_lock lock(m_mutex);
        m_failAt[callIndex] = error;
    }
    // Fails the call of `operation` made after `occurrence` earlier calls of it (counted from 0).
    void failOccurrence(std::string operation, int occurrence, int error = EIO) {
        std::scoped_lock lock(m_mutex);
        m_failOccurrence[std::move(operation)] = {occurrence, error};
    }
    // The name must equal the string the override hands to gate(), such as "openAt"; one that
    // matches nothing is accepted and has no effect.
    void failEvery(std::string operation, int error) {
        std::scoped_lock lock(m_mutex);
        m_failEvery[std::move(operation)] = error;
    }
    // Runs `action` once, just before the next call of `operation` (to stage a race).
    void beforeNext(std::string operation, std::function<void()> action) {
        std::scoped_lock lock(m_mutex);
        m_before[std::move(operation)] = std::move(action);
    }
    int calls() const {
        std::scoped_lock lock(m_mutex);
        return m_count;
    }
    // Counts only failures made by this fake. An error from the real call isn't included, so 0
    // tells a test that no planned failure was reached.
    int failures() const {
        std::scoped_lock lock(m_mutex);
        return m_failures;
    }
    std::vector<std::string> log() const {
        std::scoped_lock lock(m_mutex);
        return m_log;
    }

    // As in the other forwarding overrides, a failing gate skips the real call, so output
    // arguments are left untouched and errno is the planned one.
    int openAt(int d, const char* n, int f, mode_t m) override { return gate("openAt") ? -1 : real().openAt(d, n, f, m); }
    int close(int fd) override {
        const int failed = gate("close");
        // The real close below may overwrite errno, so the planned error is saved first and put
        // back before returning. The descriptor goes to the real close on both paths, so a caller
        // that sees -1 must not close it again.
        const int error = errno;
        const int status = real().close(fd);
        if (failed != 0) {
            errno = error;
            return -1;
        }
        return status;
    }
    int statAt(int d, const char* n, struct stat* o, int f) override { return gate("statAt") ? -1 : real().statAt(d, n, o, f); }
    int makeDirectoryAt(int d, const char* n, mode_t m) override {
        return gate("makeDirectoryAt") ? -1 : real().makeDirectoryAt(d, n, m);
    }
    int symlinkAt(const char* t, int d, const char* n) override { return gate("symlinkAt") ? -1 : real().symlinkAt(t, d, n); }
    ssize_t readLinkAt(int d, const char* n, char* b, std::size_t s) override {
        return gate("readLinkAt") ? -1 : real().readLinkAt(d, n, b, s);
    }
    int renameAt2(int fd, const char* fn, int td, const char* tn, unsigned f) override {
        return gate("renameAt2") ? -1 : real().renameAt2(fd, fn, td, tn, f);
    }
    int unlinkAt(int d, const char* n, int f) override { return gate("unlinkAt") ? -1 : real().unlinkAt(d, n, f); }
    int listDirectory(int d, std::vector<std::string>& names) override {
        return gate("listDirectory") ? -1 : real().listDirectory(d, names);
    }
    int mountIdentity(int fd, std::uint64_t* out) override {
        return gate("mountIdentity") ? -1 : real().mountIdentity(fd, out);
    }
    ssize_t read(int fd, void* b, std::size_t s) override { return gate("read") ? -1 : real().read(fd, b, s); }
    ssize_t write(int fd, const void* b, std::size_t s) override { return gate("write") ? -1 : real().write(fd, b, s); }
    ssize_t writeAt(int fd, const void* b, std::size_t s, off_t o) override {
        return gate("writeAt") ? -1 : real().writeAt(fd, b, s, o);
    }
    int syncData(int fd) override { return gate("syncData") ? -1 : real().syncData(fd); }
    int truncate(int fd, off_t l) override { return gate("truncate") ? -1 : real().truncate(fd, l); }
    int cloneFile(int t, int s) override { return gate("cloneFile") ? -1 : real().cloneFile(t, s); }
    ssize_t copyFileRange(int s, off_t* so, int t, off_t* to, std::size_t n) override {
        return gate("copyFileRange") ? -1 : real().copyFileRange(s, so, t, to, n);
    }
    int fsync(int fd) override { return gate("fsync") ? -1 : real().fsync(fd); }
    int changeMode(int fd, mode_t m) override { return gate("changeMode") ? -1 : real().changeMode(fd, m); }
    int changeOwnerAt(int d, const char* n, uid_t o, gid_t g, int f) override {
        return gate("changeOwnerAt") ? -1 : real().changeOwnerAt(d, n, o, g, f);
    }
    int setTimesAt(int d, const char* n, const struct timespec t[2], int f) override {
        return gate("setTimesAt") ? -1 : real().setTimesAt(d, n, t, f);
    }
    int listAttributes(int fd, std::string& names) override {
        return gate("listAttributes") ? -1 : real().listAttributes(fd, names);
    }
    int getAttribute(int fd, const char* n, std::string& v) override {
        return gate("getAttribute") ? -1 : real().getAttribute(fd, n, v);
    }
    int setAttribute(int fd, const char* n, const std::string& v) override {
        return gate("setAttribute") ? -1 : real().setAttribute(fd, n, v);
    }
    int statxAt(int d, const char* n, int f, unsigned m, struct statx* o) override {
        return gate("statxAt") ? -1 : real().statxAt(d, n, f, m, o);
    }
    int clearNonBlocking(int fd) override { return gate("clearNonBlocking") ? -1 : real().clearNonBlocking(fd); }
    ssize_t readAt(int fd, void* b, std::size_t s, off_t o) override { return gate("readAt") ? -1 : real().readAt(fd, b, s, o); }
    int resolvePath(const char* p, std::string& o) override {
        return gate("resolvePath") ? -1 : real().resolvePath(p, o);
    }

private:
    static FileSystemCalling& real() { return LinuxFileSystemCalls::shared(); }

    // 0 to go ahead; -1 with errno set to fail the call.
    int gate(std::string_view operation) {
        std::function<void()> action;
        {
            std::scoped_lock lock(m_mutex);
            if (auto it = m_before.find(operation); it != m_before.end()) {
                action = std::move(it->second);
                // Erased before the action runs, so a call of the same operation made inside the
                // action doesn't start it again.
                m_before.erase(it);
            }
        }
        // Runs unlocked because the action may use this fake, and the mutex isn't recursive. Calls
        // made by the action take their indices and log entries ahead of the call that triggered
        // it.
        if (action) action();
        std::scoped_lock lock(m_mutex);
        const int index = m_count++;
        m_log.emplace_back(operation);
        int error = 0;
        if (auto it = m_failAt.find(index); it != m_failAt.end()) error = it->second;
        if (auto it = m_failEvery.find(std::string(operation)); it != m_failEvery.end()) error = it->second;
        if (auto it = m_failOccurrence.find(operation); it != m_failOccurrence.end()) {
            // The count goes up on every call that has a plan, matching or not. With occurrence 1,
            // the first call sees 0 and passes, the second sees 1 and fails, and the third sees 2
            // and passes.
            if (m_occurrences[std::string(operation)]++ == it->second.first) error = it->second.second;
        }
        if (error == 0) return 0;
        ++m_failures;
        errno = error;
        return -1;
    }

    mutable std::mutex m_mutex;
    // Doubles as the index of the next call, and failed calls use up an index too.
    int m_count = 0;
    int m_failures = 0;
    std::map<int, int> m_failAt;
    // std::less<> lets find() take a string_view without building a std::string; operator[] still
    // needs a real string key.
    std::map<std::string, int, std::less<>> m_failEvery;
    std::map<std::string, std::pair<int, int>, std::less<>> m_failOccurrence; // occurrence, errno
    std::map<std::string, int, std::less<>> m_occurrences;
    std::vector<std::string> m_log;
    std::map<std::string, std::function<void()>, std::less<>> m_before;
};

} // namespace LQBatchRename::Infrastructure::Testing
