#pragma once

// Shared by the telemetry tests: a fixed moment and a policy that lets everything through but
// what a test narrows.

#include "Infrastructure/Telemetry/TelemetryPolicy.h"

#include <chrono>
#include <cstdint>
#include <set>
#include <string>

namespace LQBatchRename::TelemetryTests {

using Infrastructure::TelemetryConsent;
using Infrastructure::TelemetryPolicyV1;

inline const Clock::TimePoint kNow{std::chrono::seconds(1772352000)}; // 2026-03-01 08:00:00 UTC

struct PolicyShape {
    TelemetryConsent consent = TelemetryConsent::granted;
    std::int64_t queueCapacity = 100;
    double retention = 3600;
    std::set<std::string> allowedFieldKeys{"result", "a", "b", "c", "d"};
    std::int64_t maximumFieldsPerEvent = 32;
    std::int64_t maximumStringLength = 128;
};

inline TelemetryPolicyV1 makePolicy(const PolicyShape& shape = {}) {
    return TelemetryPolicyV1(shape.consent, shape.queueCapacity, shape.retention, shape.allowedFieldKeys,
                             shape.maximumFieldsPerEvent, shape.maximumStringLength);
}

} // namespace LQBatchRename::TelemetryTests
