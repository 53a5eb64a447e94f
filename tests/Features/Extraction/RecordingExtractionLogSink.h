#pragma once

// An extraction log sink for tests: keeps every line, answers isEnabled from a set of enabled
// levels (all by default). ScopedExtractionLogSink installs one as the process's extraction sink
// for the life of a test and puts the previous one back.

#include "Features/Extraction/ExtractionLogSink.h"
#include "Features/Extraction/ExtractionOperationLog.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace LQBatchRename::Fakes {

struct ExtractionLogLine {
    std::string category;
    ExtractionLogLevel level;
    std::string message;
};

class RecordingExtractionLogSink final : public ExtractionLogSink {
public:
    void setEnabledLevels(std::set<ExtractionLogLevel> levels) {
        std::scoped_lock lock(m_mutex);
        m_enabled = std::move(levels);
    }
    bool isEnabled(std::string_view, std::string_view, ExtractionLogLevel level) const override {
        std::scoped_lock lock(m_mutex);
        return m_enabled.count(level) > 0;
    }
    void write(std::string_view, std::string_view category, ExtractionLogLevel level, std::string_view message) override {
        std::scoped_lock lock(m_mutex);
        m_lines.push_back({std::string(category), level, std::string(message)});
    }
    std::vector<ExtractionLogLine> lines() const {
        std::scoped_lock lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    std::set<ExtractionLogLevel> m_enabled{ExtractionLogLevel::debug, ExtractionLogLevel::info, ExtractionLogLevel::notice,
                                           ExtractionLogLevel::error, ExtractionLogLevel::fault};
    std::vector<ExtractionLogLine> m_lines;
};

class ScopedExtractionLogSink {
public:
    ScopedExtractionLogSink() : m_previous(ExtractionOperationLog::installSink(m_sink)) {}
    ~ScopedExtractionLogSink() { ExtractionOperationLog::installSink(m_previous); }
    RecordingExtractionLogSink& operator*() const { return *m_sink; }
    RecordingExtractionLogSink* operator->() const { return m_sink.get(); }

private:
    std::shared_ptr<RecordingExtractionLogSink> m_sink = std::make_shared<RecordingExtractionLogSink>();
    std::shared_ptr<ExtractionLogSink> m_previous;
};

} // namespace LQBatchRename::Fakes
