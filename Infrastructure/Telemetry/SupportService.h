#pragma once

#include "Infrastructure/Telemetry/TelemetryModels.h"
#include "Infrastructure/Telemetry/TelemetryPolicy.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/JSONValue.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace LQBatchRename::Infrastructure {

// The three kinds of support request. Coded as its raw value.
enum class SupportServiceKind { help, feedback, about };

inline constexpr std::array kSupportServiceKindRaw{
    std::pair{SupportServiceKind::help, std::string_view{"help"}},
    std::pair{SupportServiceKind::feedback, std::string_view{"feedback"}},
    std::pair{SupportServiceKind::about, std::string_view{"about"}},
};

// What the about panel shows. JSON members "productName", "version", "companyName", all required.
struct AboutInformation {
    std::string productName;
    std::string version;
    std::string companyName;

    BatchRenameCore::JSONValue toJSON() const;
    // Throws BatchRenameCore::DecodingError.
    static AboutInformation fromJSON(const BatchRenameCore::JSONValue& json, const std::string& path = {});

    friend bool operator==(const AboutInformation&, const AboutInformation&) = default;
};

// The user's feedback: the text as typed, and crash details only when the user consented.
struct FeedbackIntent {
    std::string message;
    std::optional<CrashDiagnostic> diagnosticAttachment;

    friend bool operator==(const FeedbackIntent&, const FeedbackIntent&) = default;
};

// One request for the router: equal when of the same kind with equal payloads.
struct SupportServiceRequest {
    struct Help {
        TelemetryHTTPSDestination destination;
        friend bool operator==(const Help&, const Help&) = default;
    };
    struct Feedback {
        TelemetryHTTPSDestination destination;
        FeedbackIntent intent;
        friend bool operator==(const Feedback&, const Feedback&) = default;
    };
    struct About {
        AboutInformation information;
        friend bool operator==(const About&, const About&) = default;
    };

    std::variant<Help, Feedback, About> value;

    SupportServiceKind kind() const;

    friend bool operator==(const SupportServiceRequest&, const SupportServiceRequest&) = default;
};

// Port: carries out a support request; true when it was handled.
class SupportServiceRouting {
public:
    virtual ~SupportServiceRouting() = default;
    virtual bool route(const SupportServiceRequest& request) = 0;
};

// Turns the user's help, feedback and about requests into router requests: one router call per
// operation, the router's answer returned, nothing logged, retried or kept.
class SupportService {
public:
    SupportService(TelemetryHTTPSDestination helpDestination, TelemetryHTTPSDestination feedbackDestination,
                   AboutInformation aboutInformation, std::shared_ptr<SupportServiceRouting> router);

    bool openHelp() const;
    // The message goes unchanged (empty too); the diagnostic is attached only under `granted`.
    bool submitFeedback(std::string message, TelemetryConsent diagnosticConsent,
                        std::optional<CrashDiagnostic> diagnostic) const;
    bool showAbout() const;

    const TelemetryHTTPSDestination& helpDestination() const { return m_helpDestination; }
    const TelemetryHTTPSDestination& feedbackDestination() const { return m_feedbackDestination; }
    const AboutInformation& aboutInformation() const { return m_aboutInformation; }

private:
    TelemetryHTTPSDestination m_helpDestination;
    TelemetryHTTPSDestination m_feedbackDestination;
    AboutInformation m_aboutInformation;
    std::shared_ptr<SupportServiceRouting> m_router;
};

} // namespace LQBatchRename::Infrastructure

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::Infrastructure::SupportServiceKind> {
    static constexpr const auto& entries = LQBatchRename::Infrastructure::kSupportServiceKindRaw;
};
