/*
 * Maps a log level to its fixed lower-case word.
 */
#include "Packages/Support/DiagnosticLogSink.h"

namespace LQBatchRename::Infrastructure {

std::string_view diagnosticLogLevelName(DiagnosticLogLevel level) noexcept {
    switch (level) {
    case DiagnosticLogLevel::debug: return "debug";
    case DiagnosticLogLevel::info: return "info";
    case DiagnosticLogLevel::notice: return "notice";
    case DiagnosticLogLevel::error: return "error";
    case DiagnosticLogLevel::fault: return "fault";
    }
    // Reached by a value that matches no case above, which is then labelled as info.
    return "info";
}

} // namespace LQBatchRename::Infrastructure
