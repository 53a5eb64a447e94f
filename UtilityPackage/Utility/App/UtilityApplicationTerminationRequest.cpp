#include "UtilityPackage/Utility/App/UtilityApplicationTerminationRequest.h"

namespace Utility {

UtilityApplicationTerminationRequest UtilityApplicationTerminationRequest::current(
    const UtilityApplicationEventReading& events) {
    const std::optional<UtilityApplicationEvent> event = events.currentEvent();
    if (!event) return {};
    UtilityApplicationTerminationRequest request{event->eventClass, event->eventID, std::nullopt};
    if (event->senderProcessID && *event->senderProcessID > 0) {
        request.senderBundleIdentifier = events.bundleIdentifierOfProcess(*event->senderProcessID);
    }
    return request;
}

} // namespace Utility
