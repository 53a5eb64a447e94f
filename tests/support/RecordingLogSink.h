#pragma once

// A log sink for tests: keeps every line it is given, answers isEnabled from a set of enabled
// levels (all by default) and counts the questions. ScopedLogSink installs one as the process's
// sink for the life of a test and puts the previous sink back; ScopedRecordingLog is both.

#include "Packages/Support/LogSink.h"
#include "Packages/Support/Logger.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename::Fakes {

using BatchRenameCore::LogLevel;
using BatchRenameCore::LogSink;
using BatchRenameCore::Logger;

struct LogLine {
    std::string subsystem;
    std::string category;
    LogLevel level;
    std::string message;
    friend bool operator==(const LogLine&, const LogLine&) = default;
};

class RecordingLogSink final : public LogSink {
public:
    void setEnabledLevels(std::set<LogLevel> levels) {
        std::scoped_lock lock(m_mutex);
        m_enabled = std::move(levels);
    }

    bool isEnabled(std::string_view, std::string_view, LogLevel level) const override {
        std::scoped_lock lock(m_mutex);
        ++m_questions;
        return m_enabled.count(level) > 0;
    }

    void write(std::string_view subsystem, std::string_view category, LogLevel level,
               std::string_view message) override {
        std::scoped_lock lock(m_mutex);
        m_lines.push_back({std::string(subsystem), std::string(category), level, std::string(message)});
    }

    std::vector<LogLine> lines() const {
        std::scoped_lock lock(m_mutex);
        return m_lines;
    }
    std::size_t questions() const {
        std::scoped_lock lock(m_mutex);
        return m_questions;
    }

private:
    mutable std::mutex m_mutex;
    std::set<LogLevel> m_enabled{LogLevel::debug, LogLevel::info, LogLevel::notice, LogLevel::error, LogLevel::fault};
    std::vector<LogLine> m_lines;
    mutable std::size_t m_questions = 0;
};

class ScopedLogSink {
public:
    explicit ScopedLogSink(std::shared_ptr<LogSink> sink) : m_previous(Logger::installSink(std::move(sink))) {}
    ~ScopedLogSink() { Logger::installSink(m_previous); }
    ScopedLogSink(const ScopedLogSink&) = delete;
    ScopedLogSink& operator=(const ScopedLogSink&) = delete;

private:
    std::shared_ptr<LogSink> m_previous;
};

// A RecordingLogSink installed for one scope; `enabled` false answers no to every level.
class ScopedRecordingLog {
public:
    explicit ScopedRecordingLog(bool enabled = true) {
        if (!enabled) m_sink->setEnabledLevels({});
    }
    ScopedRecordingLog(const ScopedRecordingLog&) = delete;
    ScopedRecordingLog& operator=(const ScopedRecordingLog&) = delete;

    RecordingLogSink& sink() { return *m_sink; }
    // The messages written, of one category when one is named.
    std::vector<std::string> messages(std::string_view category = {}) const {
        std::vector<std::string> out;
        for (const auto& line : m_sink->lines()) {
            if (category.empty() || line.category == category) out.push_back(line.message);
        }
        return out;
    }
    bool anyMessageContains(std::string_view text, std::string_view category = {}) const {
        for (const std::string& message : messages(category)) {
            if (message.find(text) != std::string::npos) return true;
        }
        return false;
    }

private:
    std::shared_ptr<RecordingLogSink> m_sink = std::make_shared<RecordingLogSink>();
    ScopedLogSink m_installed{m_sink};
};

} // namespace LQBatchRename::Fakes
