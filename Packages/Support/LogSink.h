#pragma once

#include <string_view>

namespace BatchRenameCore {

// The levels of the system log, least to most severe. `notice` is the log's default level.
enum class LogLevel { debug, info, notice, error, fault };

// Where the system's diagnostic lines go (the log file in the application; an in-memory recorder
// in tests). Lines carry no paths or names, only labels. Implementations are safe to call from
// any thread and never throw.
class LogSink {
public:
    virtual ~LogSink() = default;

    // Whether a line of `level` for this subsystem and category would be kept right now. Writers
    // ask first and format nothing when the answer is no.
    virtual bool isEnabled(std::string_view subsystem, std::string_view category, LogLevel level) const = 0;
    virtual void write(std::string_view subsystem, std::string_view category, LogLevel level,
                       std::string_view message) = 0;
};

} // namespace BatchRenameCore
