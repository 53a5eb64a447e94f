/*
 * Passes identity reads on to the real Linux reader after intercept() has numbered the call and
 * looked up what a test planned for that number. A planned failure leaves as std::system_error
 * before the real reader is asked. The plans, the counter and the lookup share one mutex, which is
 * released again before the real read starts.
 */
#pragma once

#include "Infrastructure/FileSystem/FileIdentityReading.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"

#include <map>
#include <mutex>
#include <system_error>

namespace LQBatchRename::Infrastructure::Testing {

// Reads real identities and can be told to fail or to answer another identity at a given call
// (counted from 0 over identity(), identityAt() and identityOfOpen() together).
class FakeFileIdentityReader final : public FileIdentityReading {
public:
    void failAt(int callIndex, int error) {
        std::scoped_lock lock(m_mutex);
        // A second plan for the same index replaces the first.
        m_failures[callIndex] = error;
    }
    void answerAt(int callIndex, StableFileIdentity identity) {
        std::scoped_lock lock(m_mutex);
        m_answers[callIndex] = std::move(identity);
    }
    int calls() const {
        std::scoped_lock lock(m_mutex);
        return m_calls;
    }

    StableFileIdentity identity(const std::string& path) const override {
        intercept();
        return m_real.identity(path);
    }
    StableFileIdentity identityAt(int directoryFD, const std::string& name) const override {
        if (auto answer = intercept()) return *answer;
        return m_real.identityAt(directoryFD, name);
    }
    StableFileIdentity identityOfOpen(int fd) const override {
        if (auto answer = intercept()) return *answer;
        return m_real.identityOfOpen(fd);
    }

private:
    std::optional<StableFileIdentity> intercept() const {
        std::scoped_lock lock(m_mutex);
        // The number is used up even when the call then throws: after failAt(0, EIO) a retry is
        // call 1.
        const int index = m_calls++;
        if (auto it = m_failures.find(index); it != m_failures.end()) {
            throw std::system_error(it->second, std::system_category(), "fake identity");
        }
        // Reached only when no failure is planned for this index, so a failure wins over an
        // answer.
        if (auto it = m_answers.find(index); it != m_answers.end()) return it->second;
        return std::nullopt;
    }

    LinuxFileIdentityReader m_real;
    // Mutable, like the counter, because the reads that change them are const.
    mutable std::mutex m_mutex;
    mutable int m_calls = 0;
    std::map<int, int> m_failures;
    std::map<int, StableFileIdentity> m_answers;
};

} // namespace LQBatchRename::Infrastructure::Testing
