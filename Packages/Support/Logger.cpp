/*
 * Routes log lines to one process-wide sink that can be replaced while other threads log.
 * currentSink() copies the shared pointer under the lock, and isEnabled() and log() work on that
 * copy, so a replaced sink lives until the calls under way on it end.
 */
#include "Packages/Support/Logger.h"

#include <mutex>
#include <utility>

namespace BatchRenameCore {

namespace {

struct InstalledSink {
    std::mutex mutex;
    std::shared_ptr<LogSink> sink;
};

InstalledSink& installed() {
    static InstalledSink instance;
    return instance;
}

// A copy, so the sink is never called under the lock.
std::shared_ptr<LogSink> currentSink() {
    InstalledSink& slot = installed();
    std::scoped_lock lock(slot.mutex);
    return slot.sink;
}

} // namespace

Logger::Logger(std::string subsystem, std::string category)
    : m_subsystem(std::move(subsystem)), m_category(std::move(category)) {}

bool Logger::isEnabled(LogLevel level) const {
    const auto sink = currentSink();
    return sink && sink->isEnabled(m_subsystem, m_category, level);
}

void Logger::log(LogLevel level, std::string_view message) const {
    const auto sink = currentSink();
    if (sink && sink->isEnabled(m_subsystem, m_category, level)) sink->write(m_subsystem, m_category, level, message);
}

std::shared_ptr<LogSink> Logger::installSink(std::shared_ptr<LogSink> sink) {
    InstalledSink& slot = installed();
    std::scoped_lock lock(slot.mutex);
    // The parameter now holds the previous sink, which goes to the caller and is not destroyed
    // under the lock.
    std::swap(slot.sink, sink);
    return sink;
}

} // namespace BatchRenameCore
