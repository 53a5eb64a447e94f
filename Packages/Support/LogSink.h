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
    // write() of a line that must reach the log whatever its level: a summary of a request in a
    // log whose routine lines a sink may leave out while it is behind. A sink that leaves nothing
    // out writes it as any other line.
    virtual void writeKept(std::string_view subsystem, std::string_view category, LogLevel level,
                           std::string_view message) {
        write(subsystem, category, level, message);
    }
};

} // namespace BatchRenameCore
