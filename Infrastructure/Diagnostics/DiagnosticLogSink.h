#pragma once

#include <string_view>

namespace LQBatchRename::Infrastructure {

// The levels of a diagnostic log line, least to most severe.
enum class DiagnosticLogLevel { debug, info, notice, error, fault };

// "debug", "info", "notice", "error", "fault".
std::string_view diagnosticLogLevelName(DiagnosticLogLevel level) noexcept;

// Where diagnostic log lines go: a log file in the application, a recorder in tests. A message
// is one line of labels and numbers, never a path or a name. Implementations are safe to call
// from any thread and never throw.
class DiagnosticLogSink {
public:
    virtual ~DiagnosticLogSink() = default;

    // Whether a line of `level` for this subsystem and category would be kept. Writers ask first
    // and format nothing when the answer is no.
    virtual bool isEnabled(std::string_view subsystem, std::string_view category, DiagnosticLogLevel level) const = 0;
    virtual void write(std::string_view subsystem, std::string_view category, DiagnosticLogLevel level,
                       std::string_view message) = 0;
};

} // namespace LQBatchRename::Infrastructure
