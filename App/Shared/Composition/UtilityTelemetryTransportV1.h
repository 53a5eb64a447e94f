#pragma once

#include "Infrastructure/Telemetry/TelemetryPipeline.h"
#include "Packages/Support/LQError.h"

#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace Utility {
struct UtilityClientActionLogEvent;
}

namespace LQBatchRename {

class MainExecutor;

// The one error of the telemetry transport used while no shell is there to carry events.
struct FailClosedTelemetryErrorV1 : BatchRenameCore::LQError {
    enum class Case { unavailable };
    Case kind = Case::unavailable;

    const char* what() const noexcept override { return "unavailable"; }
    friend bool operator==(const FailClosedTelemetryErrorV1&, const FailClosedTelemetryErrorV1&) = default;
};

// Refuses every batch with FailClosedTelemetryErrorV1::unavailable, before send() returns.
class FailClosedTelemetryTransportV1 final : public Infrastructure::TelemetryTransporting {
public:
    void send(const std::vector<Infrastructure::SanitizedTelemetryEvent>& events,
              const Infrastructure::TelemetryHTTPSDestination& destination, Completion completion) override;
};

// Delivers the application's sanitized telemetry into the shell's behaviour log: each event becomes
// one behaviour-log event (window "LQBatchRename", button = the event's name, type "diagnostics",
// log type "1", the event's fields as string extension values; its time is not sent). The
// destination is ignored: the behaviour log has its own endpoint.
//
// Events go one at a time, in order, each from its own turn of the main executor (the shell's
// sender runs there); the next is sent only after the previous one's answer. The first failure
// ends the batch with that error, unchanged, and the remaining events are not sent. An empty batch
// completes at once without sending anything.
class UtilityTelemetryTransportV1 final : public Infrastructure::TelemetryTransporting {
public:
    using SendCompletion = std::function<void(std::exception_ptr)>;
    // Sends one behaviour-log event on the main executor; calls its completion exactly once, with
    // null when the event was accepted, else with the error.
    using SendAction = std::function<void(const Utility::UtilityClientActionLogEvent&, SendCompletion)>;

    UtilityTelemetryTransportV1(std::shared_ptr<MainExecutor> mainExecutor, SendAction sendAction);

    void send(const std::vector<Infrastructure::SanitizedTelemetryEvent>& events,
              const Infrastructure::TelemetryHTTPSDestination& destination, Completion completion) override;

    // The behaviour-log event one telemetry event becomes.
    static Utility::UtilityClientActionLogEvent clientActionLogEvent(const Infrastructure::SanitizedTelemetryEvent& event);

private:
    std::shared_ptr<MainExecutor> m_mainExecutor;
    SendAction m_sendAction;
};

} // namespace LQBatchRename
