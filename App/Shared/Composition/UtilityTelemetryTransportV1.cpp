/*
 * Provides two telemetry transports: one refuses every batch, the other converts events to
 * behaviour-log events and sends them in sequence. A shared delivery object carries each batch,
 * alternating between a posted send and its answer until the events run out or one fails.
 */
#include "App/Shared/Composition/UtilityTelemetryTransportV1.h"

#include "Infrastructure/Scheduling/MainExecutor.h"
#include "UtilityPackage/Utility/ClientActionLog/UtilityClientActionLogEvent.h"

#include <cstddef>
#include <utility>

namespace LQBatchRename {

using Infrastructure::SanitizedTelemetryEvent;
using Infrastructure::TelemetryHTTPSDestination;

void FailClosedTelemetryTransportV1::send(const std::vector<SanitizedTelemetryEvent>&, const TelemetryHTTPSDestination&,
                                          Completion completion) {
    completion(std::make_exception_ptr(FailClosedTelemetryErrorV1{}));
}

UtilityTelemetryTransportV1::UtilityTelemetryTransportV1(std::shared_ptr<MainExecutor> mainExecutor, SendAction sendAction)
    : m_mainExecutor(std::move(mainExecutor)), m_sendAction(std::move(sendAction)) {}

Utility::UtilityClientActionLogEvent UtilityTelemetryTransportV1::clientActionLogEvent(const SanitizedTelemetryEvent& event) {
    std::map<std::string, Utility::UtilityClientActionLogExtValue> extData;
    for (const auto& [key, value] : event.fields) extData.emplace(key, Utility::UtilityClientActionLogExtValue::string(value));
    return Utility::UtilityClientActionLogEvent{
        .window = "LQBatchRename",
        .button = event.name,
        .type = "diagnostics",
        .extData = std::move(extData),
        .logType = "1",
    };
}

namespace {

// One batch on its way: the events still to send and where the answer goes.
struct Delivery : std::enable_shared_from_this<Delivery> {
    std::vector<Utility::UtilityClientActionLogEvent> events;
    // Index of the next event to send; it advances when the posted turn runs, before the send.
    std::size_t next = 0;
    std::shared_ptr<MainExecutor> executor;
    UtilityTelemetryTransportV1::SendAction sendAction;
    Infrastructure::TelemetryTransporting::Completion completion;

    // Posts the next event's send, or completes once every event was accepted.
    void step() {
        // With three events, the fourth call finds next at 3 and reports success.
        if (next == events.size()) {
            completion(nullptr);
            return;
        }
        // The captured pointer keeps the delivery alive between turns. Posting each send also
        // keeps the stack flat when the sender answers immediately.
        executor->post([self = shared_from_this()] {
            const std::size_t index = self->next++;
            try {
                self->sendAction(self->events[index], [self](std::exception_ptr error) {
                    if (error) {
                        self->completion(error);
                    } else {
                        self->step();
                    }
                });
            } catch (...) {
                // A sender that throws ends the batch just as a reported error does.
                self->completion(std::current_exception());
            }
        });
    }
};

} // namespace

void UtilityTelemetryTransportV1::send(const std::vector<SanitizedTelemetryEvent>& events,
                                       const TelemetryHTTPSDestination&, Completion completion) {
    if (events.empty()) {
        completion(nullptr);
        return;
    }
    // Must be owned by a shared pointer, because step() calls shared_from_this().
    auto delivery = std::make_shared<Delivery>();
    delivery->events.reserve(events.size());
    for (const SanitizedTelemetryEvent& event : events) delivery->events.push_back(clientActionLogEvent(event));
    // The delivery gets its own copies of the executor and the action, so a batch under way does
    // not need the transport to stay alive.
    delivery->executor = m_mainExecutor;
    delivery->sendAction = m_sendAction;
    delivery->completion = std::move(completion);
    delivery->step();
}

} // namespace LQBatchRename
