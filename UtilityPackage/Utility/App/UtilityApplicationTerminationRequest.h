#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Utility {

// The desktop's request being answered while the application is asked to quit.
struct UtilityApplicationEvent {
    std::uint32_t eventClass = 0;
    std::uint32_t eventID = 0;
    // The sender's process identifier as the event carries it; absent when it carries none.
    std::optional<std::int32_t> senderProcessID;
};

// Port: the desktop session's view of the current request and of running applications.
class UtilityApplicationEventReading {
public:
    virtual ~UtilityApplicationEventReading() = default;
    // The request being handled now, when there is one.
    virtual std::optional<UtilityApplicationEvent> currentEvent() const = 0;
    // The bundle identifier of the running application with this process identifier; absent
    // when none runs or it has none.
    virtual std::optional<std::string> bundleIdentifierOfProcess(std::int32_t processID) const = 0;
};

// Which request the quit answers and which application sent it.
struct UtilityApplicationTerminationRequest {
    std::optional<std::uint32_t> eventClass;
    std::optional<std::uint32_t> eventID;
    std::optional<std::string> senderBundleIdentifier;

    // No current request gives all three absent; a sender process identifier that is missing or
    // not positive gives no sender.
    static UtilityApplicationTerminationRequest current(const UtilityApplicationEventReading& events);

    friend bool operator==(const UtilityApplicationTerminationRequest&,
                           const UtilityApplicationTerminationRequest&) = default;
};

} // namespace Utility
