#pragma once

#include "Packages/Support/LogSink.h"

#include <string_view>

namespace LQBatchRename::Infrastructure {

// Diagnostic lines go through the system log's one sink port; the log file is one of its sinks.
using DiagnosticLogLevel = BatchRenameCore::LogLevel;
using DiagnosticLogSink = BatchRenameCore::LogSink;

// "debug", "info", "notice", "error", "fault".
std::string_view diagnosticLogLevelName(DiagnosticLogLevel level) noexcept;

} // namespace LQBatchRename::Infrastructure
