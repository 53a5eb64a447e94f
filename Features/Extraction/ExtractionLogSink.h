#pragma once

#include <memory>
#include <string_view>

namespace LQBatchRename {

// The levels of an extraction log line, least to most severe; `notice` is the default level.
enum class ExtractionLogLevel { debug, info, notice, error, fault };

// Where the "ExtractionOperation" lines go: the application's log file (the composition adapts
// its diagnostic log sink), a recorder in tests. Lines hold labels, codes and numbers, never a
// name or a path. Implementations are safe to call from any thread and never throw.
class ExtractionLogSink {
public:
    virtual ~ExtractionLogSink() = default;

    // Whether a line of `level` would be kept right now; writers format nothing otherwise.
    virtual bool isEnabled(std::string_view subsystem, std::string_view category, ExtractionLogLevel level) const = 0;
    virtual void write(std::string_view subsystem, std::string_view category, ExtractionLogLevel level,
                       std::string_view message) = 0;
};

// The "ExtractionOperation" channel of the log. A logger built without a sink writes to the
// process-wide sink (ExtractionOperationLog::installSink), looked up at each line; one built with
// a sink writes there only.
class ExtractionLogger {
public:
    static constexpr std::string_view applicationSubsystem = "com.qm.lqbatchrename";
    static constexpr std::string_view extractionCategory = "ExtractionOperation";

    ExtractionLogger() = default;
    explicit ExtractionLogger(std::shared_ptr<ExtractionLogSink> sink) : m_sink(std::move(sink)), m_fixed(true) {}

    bool isEnabled(ExtractionLogLevel level) const;
    // Writes `message` when `level` is enabled.
    void log(ExtractionLogLevel level, std::string_view message) const;

private:
    std::shared_ptr<ExtractionLogSink> currentSink() const;
    std::shared_ptr<ExtractionLogSink> m_sink;
    bool m_fixed = false;
};

} // namespace LQBatchRename
