#pragma once

#include <string>

namespace Utility {

// One behaviour-log event of the shell: what the user or the application did.
struct UtilityClientActionLogEvent {
    std::string window;
    std::string button;
    std::string type;
    std::string logType;

    friend bool operator==(const UtilityClientActionLogEvent&, const UtilityClientActionLogEvent&) = default;
};

} // namespace Utility
