#pragma once

// Helpers of the creation feature tests: a recorder for the creation log channel and a
// diagnostics facade that keeps its events.

#include "Features/Creation/CreationOperationLog.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RecordingRenameDiagnosticReceiverV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename::CreationFeatureTesting {

struct CreationLogLine {
    std::string subsystem;
    std::string category;
    CreationLogLevelV1 level;
    std::string message;
};

// Keeps every line while installed (ScopedCreationLog); `enabled` false answers no to every level.
class RecordingCreationLog final : public CreationLogSinkV1 {
public:
    explicit RecordingCreationLog(bool enabled = true) : m_enabled(enabled) {}

    bool isEnabled(std::string_view, std::string_view, CreationLogLevelV1) const override {
        std::scoped_lock lock(m_mutex);
        ++m_questions;
        return m_enabled;
    }
    void write(std::string_view subsystem, std::string_view category, CreationLogLevelV1 level,
               std::string_view message) override {
        std::scoped_lock lock(m_mutex);
        m_lines.push_back({std::string(subsystem), std::string(category), level, std::string(message)});
    }
    std::vector<CreationLogLine> lines() const {
        std::scoped_lock lock(m_mutex);
        return m_lines;
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& line : lines()) out.push_back(line.message);
        return out;
    }
    std::size_t questions() const {
        std::scoped_lock lock(m_mutex);
        return m_questions;
    }

private:
    mutable std::mutex m_mutex;
    bool m_enabled;
    std::vector<CreationLogLine> m_lines;
    mutable std::size_t m_questions = 0;
};

class ScopedCreationLog {
public:
    explicit ScopedCreationLog(bool enabled = true)
        : m_sink(std::make_shared<RecordingCreationLog>(enabled)),
          m_previous(CreationOperationLog::installSink(m_sink)) {}
    ~ScopedCreationLog() { CreationOperationLog::installSink(m_previous); }
    ScopedCreationLog(const ScopedCreationLog&) = delete;
    ScopedCreationLog& operator=(const ScopedCreationLog&) = delete;

    RecordingCreationLog& sink() { return *m_sink; }
    std::vector<std::string> messages() const { return m_sink->messages(); }

private:
    std::shared_ptr<RecordingCreationLog> m_sink;
    std::shared_ptr<CreationLogSinkV1> m_previous;
};

struct RecordedDiagnostics {
    std::shared_ptr<BatchRenameCore::RecordingRenameDiagnosticReceiverV1> receiver =
        std::make_shared<BatchRenameCore::RecordingRenameDiagnosticReceiverV1>();
    BatchRenameCore::RenameDiagnosticsV1 facade{receiver};

    std::vector<BatchRenameCore::RenameDiagnosticEventV1> events() const { return receiver->snapshot(); }
};

} // namespace LQBatchRename::CreationFeatureTesting
