#pragma once

#include "Infrastructure/Telemetry/TelemetryModels.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/LQError.h"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {

// Why a telemetry policy or destination was refused. what() is the case name.
struct TelemetryPolicyError : BatchRenameCore::LQError {
    enum class Case { invalidCapacity, invalidRetention, invalidFieldLimit, invalidStringLimit, invalidDestination };
    Case kind = Case::invalidCapacity;

    TelemetryPolicyError() = default;
    explicit TelemetryPolicyError(Case k) : kind(k) {}

    const char* what() const noexcept override;
    friend bool operator==(const TelemetryPolicyError&, const TelemetryPolicyError&) = default;
};

inline constexpr std::array kTelemetryPolicyErrorSpellings{
    BatchRenameCore::CaseSpelling{TelemetryPolicyError::Case::invalidCapacity, "invalidCapacity", "invalid-capacity"},
    BatchRenameCore::CaseSpelling{TelemetryPolicyError::Case::invalidRetention, "invalidRetention", "invalid-retention"},
    BatchRenameCore::CaseSpelling{TelemetryPolicyError::Case::invalidFieldLimit, "invalidFieldLimit",
                                  "invalid-field-limit"},
    BatchRenameCore::CaseSpelling{TelemetryPolicyError::Case::invalidStringLimit, "invalidStringLimit",
                                  "invalid-string-limit"},
    BatchRenameCore::CaseSpelling{TelemetryPolicyError::Case::invalidDestination, "invalidDestination",
                                  "invalid-destination"},
};

// The limits and the consent under which events are redacted and queued. Only a policy within its
// bounds can be made; it is then fixed. Equal when all six values are (the key set as a set).
class TelemetryPolicyV1 {
public:
    static constexpr std::int64_t maximumQueueCapacity = 1000;
    static constexpr double maximumRetention = 2'592'000; // 30 days, in seconds
    static constexpr std::int64_t maximumAllowedFields = 32;
    static constexpr std::int64_t maximumAllowedStringLength = 512;

    // Throws TelemetryPolicyError, the first failing check in this order: capacity outside 1 to
    // 1000 (invalidCapacity), retention not above 0 or above 30 days or not a number
    // (invalidRetention), fields per event outside 1 to 32 (invalidFieldLimit), string length
    // outside 1 to 512 (invalidStringLimit).
    TelemetryPolicyV1(TelemetryConsent consent, std::int64_t queueCapacity, double retention,
                      std::set<std::string> allowedFieldKeys, std::int64_t maximumFieldsPerEvent,
                      std::int64_t maximumStringLength);

    // The same limits (checked again, same errors) under another consent.
    TelemetryPolicyV1 withConsent(TelemetryConsent consent) const;

    TelemetryConsent consent() const { return m_consent; }
    std::int64_t queueCapacity() const { return m_queueCapacity; }
    double retention() const { return m_retention; } // seconds
    const std::set<std::string>& allowedFieldKeys() const { return m_allowedFieldKeys; }
    std::int64_t maximumFieldsPerEvent() const { return m_maximumFieldsPerEvent; }
    std::int64_t maximumStringLength() const { return m_maximumStringLength; }

    friend bool operator==(const TelemetryPolicyV1&, const TelemetryPolicyV1&) = default;

private:
    TelemetryConsent m_consent;
    std::int64_t m_queueCapacity;
    double m_retention;
    std::set<std::string> m_allowedFieldKeys;
    std::int64_t m_maximumFieldsPerEvent;
    std::int64_t m_maximumStringLength;
};

// Where events are sent: an https address with a host and no user, password, query or fragment
// (a port and a path may be given). Kept exactly as written; equal by that text.
class TelemetryHTTPSDestination {
public:
    // Throws TelemetryPolicyError(invalidDestination) for any other text.
    explicit TelemetryHTTPSDestination(std::string url);

    const std::string& url() const { return m_url; }

    friend bool operator==(const TelemetryHTTPSDestination&, const TelemetryHTTPSDestination&) = default;

private:
    std::string m_url;
};

// Turns what callers describe into what may leave the application, under one policy: nothing
// without consent, a stable event name, only allowed and harmless fields, every text cut to the
// policy's length in user-perceived characters. Pure: the same input gives the same result.
class TelemetryRedactor {
public:
    // Key fragments that mark a field as forbidden wherever they occur among the key's letters.
    static constexpr std::array<std::string_view, 15> forbiddenKeyFragments{
        "path",        "bookmark",     "token", "receipt", "otp",      "qrpayload", "rawbody",  "httpbody",
        "requestbody", "responsebody", "url",   "username", "userid", "machineid", "orderid"};

    explicit TelemetryRedactor(TelemetryPolicyV1 policy) : m_policy(std::move(policy)) {}

    const TelemetryPolicyV1& policy() const { return m_policy; }

    // The event as it may be queued, or no value when it may not leave at all (no consent, or a
    // name that is empty or holds anything but a-z, 0-9, "_" and "." once cut to length). Fields
    // are walked in ascending key order; a key not allowed, forbidden, or whose value looks
    // sensitive (a "/" or "\", a "file:" start, a control character, judged on the whole value
    // with white space trimmed) is left out; at most the policy's number of fields are kept.
    std::optional<SanitizedTelemetryEvent> sanitize(const TelemetryEventInput& input) const;

private:
    TelemetryPolicyV1 m_policy;
};

} // namespace LQBatchRename::Infrastructure
