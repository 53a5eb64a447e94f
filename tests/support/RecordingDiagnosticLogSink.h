/*
 * Captured lines and enabled levels share one mutex, so threads can log while a test reads. The
 * two don't affect each other: write() keeps a line even at a level isEnabled() refuses, so
 * filtering is left to callers that ask first.
 */
#pragma once

// A diagnostic log sink for tests: keeps every line it is given and answers isEnabled from a set
// of enabled levels (all by default).

#include "Packages/Support/DiagnosticLogSink.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace LQBatchRename::Fakes {

struct DiagnosticLogLine {
    std::string subsystem;
    std::string category;
    Infrastructure::DiagnosticLogLevel level;
    std::string message;
    friend bool operator==(const DiagnosticLogLine&, const DiagnosticLogLine&) = default;
};

class RecordingDiagnosticLogSink final : public Infrastructure::DiagnosticLogSink {
public:
    using Level = Infrastructure::DiagnosticLogLevel;

    // Replaces the whole set; with an empty one isEnabled() answers no to every level.
    void setEnabledLevels(std::set<Level> levels) {
        std::scoped_lock lock(m_mutex);
        m_enabled = std::move(levels);
    }

    bool isEnabled(std::string_view, std::string_view, Level level) const override {
        std::scoped_lock lock(m_mutex);
        return m_enabled.count(level) > 0;
    }

    void write(std::string_view subsystem, std::string_view category, Level level, std::string_view message) override {
        std::scoped_lock lock(m_mutex);
        // The views are copied into strings because the caller's text need not outlive the call.
        m_lines.push_back({std::string(subsystem), std::string(category), level, std::string(message)});
    }

    // Returns a copy, so later writes or clear() don't change what the test holds.
    std::vector<DiagnosticLogLine> lines() const {
        std::scoped_lock lock(m_mutex);
        return m_lines;
    }
    std::vector<std::string> messages() const {
        std::scoped_lock lock(m_mutex);
        std::vector<std::string> out;
        for (const auto& line : m_lines) out.push_back(line.message);
        return out;
    }
    // Drops the lines only; the enabled levels stay as set.
    void clear() {
        std::scoped_lock lock(m_mutex);
        m_lines.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::set<Level> m_enabled{Level::debug, Level::info, Level::notice, Level::error, Level::fault};
    std::vector<DiagnosticLogLine> m_lines;
};

} // namespace LQBatchRename::Fakes
