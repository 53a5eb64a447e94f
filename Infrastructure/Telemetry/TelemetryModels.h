#pragma once

#include "Infrastructure/Scheduling/Clock.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/JSONValue.h"

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace LQBatchRename::Infrastructure {

// The user's choice about anonymous diagnostics. Only `granted` lets events be queued or sent.
// Stored and coded as its raw value; any other text decodes to no value.
enum class TelemetryConsent { unknown, denied, granted };

inline constexpr std::array kTelemetryConsentRaw{
    std::pair{TelemetryConsent::unknown, std::string_view{"unknown"}},
    std::pair{TelemetryConsent::denied, std::string_view{"denied"}},
    std::pair{TelemetryConsent::granted, std::string_view{"granted"}},
};

// What happened, as the caller describes it: nothing here has been filtered yet.
struct TelemetryEventInput {
    std::string name;
    std::map<std::string, std::string> fields;
    Clock::TimePoint occurredAt;

    friend bool operator==(const TelemetryEventInput&, const TelemetryEventInput&) = default;
};

// An event as the redactor let it through (TelemetryRedactor::sanitize); the only form that is
// queued and sent. JSON members "name", "fields" (object of strings) and "occurredAt" (integer
// milliseconds since 1970, UTC), all required. Decoding checks the shape only: an event read from
// outside is not redacted again.
struct SanitizedTelemetryEvent {
    std::string name;
    std::map<std::string, std::string> fields;
    Clock::TimePoint occurredAt;

    BatchRenameCore::JSONValue toJSON() const;
    // Throws BatchRenameCore::DecodingError.
    static SanitizedTelemetryEvent fromJSON(const BatchRenameCore::JSONValue& json, const std::string& path = {});

    friend bool operator==(const SanitizedTelemetryEvent&, const SanitizedTelemetryEvent&) = default;
};

// A crash of an earlier run. JSON members "stableCode", "buildNumber", "stackFingerprint", all
// required strings.
struct CrashDiagnostic {
    std::string stableCode;
    std::string buildNumber;
    std::string stackFingerprint;

    // The event "crash_diagnostic" with exactly the fields "stable_code", "build_number" and
    // "stack_fingerprint", at `at`. It passes the redactor like any other event.
    TelemetryEventInput event(Clock::TimePoint at) const;

    BatchRenameCore::JSONValue toJSON() const;
    // Throws BatchRenameCore::DecodingError.
    static CrashDiagnostic fromJSON(const BatchRenameCore::JSONValue& json, const std::string& path = {});

    friend bool operator==(const CrashDiagnostic&, const CrashDiagnostic&) = default;
};

} // namespace LQBatchRename::Infrastructure

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::Infrastructure::TelemetryConsent> {
    static constexpr const auto& entries = LQBatchRename::Infrastructure::kTelemetryConsentRaw;
};
