#pragma once

// The process's time zone (TZ) for the life of a test, put back afterwards.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace LQBatchRename::TestSupport {

class HostTimeZone {
public:
    explicit HostTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~HostTimeZone() {
        if (m_old) {
            ::setenv("TZ", m_old->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    HostTimeZone(const HostTimeZone&) = delete;
    HostTimeZone& operator=(const HostTimeZone&) = delete;

private:
    std::optional<std::string> m_old;
};

} // namespace LQBatchRename::TestSupport
