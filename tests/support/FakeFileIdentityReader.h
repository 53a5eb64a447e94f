#pragma once

#include "Infrastructure/FileSystem/FileIdentityReading.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include <unistd.h>

namespace LQBatchRename::Infrastructure::Testing {

// The one fake of the identity-reading port: reads real identities (LinuxFileIdentityReader) and
// can be told, per test,
//   - by call, counted from 0 over identity(), identityAt() and identityOfOpen() together: failAt(n, errno) fails
//     the n-th read, answerAt(n, identity) answers another identity for it (an identityAt() read);
//   - by path, for identity(path): answer(path, identity), fail(path, error);
//   - `failing` paths throw EIO, also when read as an entry of an open folder unless
//     `failsThroughFolders` is false (the no-overwrite move reads through a held folder);
//   - `before` runs once before a read of `hookPath`, `after` once after it.
// calls() counts every read.
class FakeFileIdentityReader final : public FileIdentityReading {
public:
    std::string hookPath;
    mutable std::function<void()> before;
    mutable std::function<void()> after;
    std::set<std::string> failing;
    bool failsThroughFolders = true;

    void failAt(int callIndex, int error) {
        std::scoped_lock lock(m_mutex);
        m_failures[callIndex] = error;
    }
    void answerAt(int callIndex, StableFileIdentity identity) {
        std::scoped_lock lock(m_mutex);
        m_answers[callIndex] = std::move(identity);
    }
    void answer(const std::string& path, StableFileIdentity identity) {
        std::scoped_lock lock(m_mutex);
        m_pathAnswers.insert_or_assign(path, std::move(identity));
    }
    void fail(const std::string& path, std::exception_ptr error) {
        std::scoped_lock lock(m_mutex);
        m_pathFailures.insert_or_assign(path, std::move(error));
    }
    int calls() const {
        std::scoped_lock lock(m_mutex);
        return m_calls;
    }

    StableFileIdentity identity(const std::string& path) const override {
        std::optional<StableFileIdentity> answer;
        std::function<void()> hookBefore;
        {
            std::scoped_lock lock(m_mutex);
            intercept();
            if (auto it = m_pathFailures.find(path); it != m_pathFailures.end()) std::rethrow_exception(it->second);
            if (auto it = m_pathAnswers.find(path); it != m_pathAnswers.end()) answer = it->second;
            if (before && path == hookPath) hookBefore = std::exchange(before, nullptr);
        }
        // The hooks run outside the lock: a planner reads identities on several threads at once.
        if (hookBefore) hookBefore();
        if (failing.contains(path)) throw std::system_error(EIO, std::system_category(), "fake identity");
        StableFileIdentity result = answer ? *answer : m_real.identity(path);
        std::function<void()> hookAfter;
        {
            std::scoped_lock lock(m_mutex);
            if (after && path == hookPath) hookAfter = std::exchange(after, nullptr);
        }
        if (hookAfter) hookAfter();
        return result;
    }
    StableFileIdentity identityAt(int directoryFD, const std::string& name) const override {
        {
            std::scoped_lock lock(m_mutex);
            if (auto answer = intercept()) return *answer;
        }
        if (failsThroughFolders && !failing.empty() && failing.contains(folderPath(directoryFD) + "/" + name)) {
            throw std::system_error(EIO, std::system_category(), "fake identity");
        }
        return m_real.identityAt(directoryFD, name);
    }
    StableFileIdentity identityOfOpen(int fd) const override {
        {
            std::scoped_lock lock(m_mutex);
            if (auto answer = intercept()) return *answer;
        }
        return m_real.identityOfOpen(fd);
    }

private:
    // Counts the read and applies what was set for it by call; m_mutex held.
    std::optional<StableFileIdentity> intercept() const {
        const int index = m_calls++;
        if (auto it = m_failures.find(index); it != m_failures.end()) {
            throw std::system_error(it->second, std::system_category(), "fake identity");
        }
        if (auto it = m_answers.find(index); it != m_answers.end()) return it->second;
        return std::nullopt;
    }
    static std::string folderPath(int directoryFD) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", directoryFD);
        char folder[4096];
        const ssize_t got = ::readlink(link, folder, sizeof folder - 1);
        return got > 0 ? std::string(folder, static_cast<std::size_t>(got)) : std::string();
    }

    LinuxFileIdentityReader m_real;
    mutable std::mutex m_mutex;
    mutable int m_calls = 0;
    std::map<int, int> m_failures;
    std::map<int, StableFileIdentity> m_answers;
    std::map<std::string, StableFileIdentity> m_pathAnswers;
    std::map<std::string, std::exception_ptr> m_pathFailures;
};

} // namespace LQBatchRename::Infrastructure::Testing
