/*
 * Packs the help, feedback and about actions into request values and hands each to one router,
 * whose bool answer goes back to the caller. The destinations and about text are set at
 * construction and copied into the requests, so the operations can run in any order. The about
 * text also converts to and from JSON.
 */
#include "Infrastructure/Telemetry/SupportService.h"

#include "Packages/Support/JSONObjectReader.h"

namespace LQBatchRename::Infrastructure {

using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;

JSONValue AboutInformation::toJSON() const {
    JSONObject object;
    object.emplace("productName", JSONValue(productName));
    object.emplace("version", JSONValue(version));
    object.emplace("companyName", JSONValue(companyName));
    return JSONValue(std::move(object));
}

AboutInformation AboutInformation::fromJSON(const JSONValue& json, const std::string& path) {
    const BatchRenameCore::JSONObjectReader reader(json, path);
    // The initializers are positional and all strings, so they must follow the field order of the
    // struct; a swap would still compile.
    return AboutInformation{reader.requiredString("productName"), reader.requiredString("version"),
                            reader.requiredString("companyName")};
}

SupportServiceKind SupportServiceRequest::kind() const {
    if (std::holds_alternative<Help>(value)) return SupportServiceKind::help;
    if (std::holds_alternative<Feedback>(value)) return SupportServiceKind::feedback;
    // About is the fallback, so a new alternative in the variant needs its own test above or it
    // would be reported as about.
    return SupportServiceKind::about;
}

SupportService::SupportService(TelemetryHTTPSDestination helpDestination, TelemetryHTTPSDestination feedbackDestination,
                               AboutInformation aboutInformation, std::shared_ptr<SupportServiceRouting> router)
    : m_helpDestination(std::move(helpDestination)), m_feedbackDestination(std::move(feedbackDestination)),
      m_aboutInformation(std::move(aboutInformation)), m_router(std::move(router)) {}

bool SupportService::openHelp() const {
    return m_router->route(SupportServiceRequest{SupportServiceRequest::Help{m_helpDestination}});
}

bool SupportService::submitFeedback(std::string message, TelemetryConsent diagnosticConsent,
                                    std::optional<CrashDiagnostic> diagnostic) const {
    // The attachment starts empty and is filled only on consent: under `unknown` or `denied` a
    // diagnostic the caller passed is dropped, while the message still goes out.
    FeedbackIntent intent{std::move(message), std::nullopt};
    if (diagnosticConsent == TelemetryConsent::granted) intent.diagnosticAttachment = std::move(diagnostic);
    return m_router->route(
        SupportServiceRequest{SupportServiceRequest::Feedback{m_feedbackDestination, std::move(intent)}});
}

bool SupportService::showAbout() const {
    return m_router->route(SupportServiceRequest{SupportServiceRequest::About{m_aboutInformation}});
}

} // namespace LQBatchRename::Infrastructure
