#pragma once

#include "Packages/Support/LogSink.h"

#include <memory>
#include <string>
#include <string_view>

namespace BatchRenameCore {

// One subsystem and category of the system log, writing to the process's log sink (looked up at
// each line). Until a sink is installed, every level is disabled and lines are dropped.
class Logger {
public:
    // The subsystem of every line of the application (it has no bundle identifier on Linux).
    static constexpr std::string_view applicationSubsystem = "com.qm.lqbatchrename";

    Logger(std::string subsystem, std::string category);

    const std::string& subsystem() const { return m_subsystem; }
    const std::string& category() const { return m_category; }

    bool isEnabled(LogLevel level) const;
    // Writes `message` when `level` is enabled.
    void log(LogLevel level, std::string_view message) const;
    // Formats only when the level is enabled: logWith(level, [&] { return "..." + label; }).
    template <class MakeMessage>
    void logWith(LogLevel level, MakeMessage&& makeMessage) const {
        if (isEnabled(level)) log(level, makeMessage());
    }

    // Replaces the process-wide sink and returns the previous one; null stops all logging.
    static std::shared_ptr<LogSink> installSink(std::shared_ptr<LogSink> sink);

private:
    std::string m_subsystem;
    std::string m_category;
};

} // namespace BatchRenameCore
