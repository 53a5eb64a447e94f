#pragma once

#include "Infrastructure/Scheduling/ObserverList.h"
#include "Infrastructure/Scheduling/Clock.h"
#include "Infrastructure/Telemetry/TelemetryModels.h"
#include "Infrastructure/Telemetry/TelemetryPolicy.h"
#include "Packages/Support/EnumRawValue.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace LQBatchRename {

class AppUserMessageCenter;
class MainExecutor;

namespace Infrastructure {
class KeyValueStoring;
class TelemetryPipeline;
class TelemetryTransporting;
} // namespace Infrastructure

// Port: where the user's diagnostics choice is kept. Neither call throws; saveConsent answers
// whether the choice was kept (false: the store still holds the previous answer).
class TelemetryConsentStoring {
public:
    virtual ~TelemetryConsentStoring() = default;
    virtual Infrastructure::TelemetryConsent loadConsent() = 0;
    virtual bool saveConsent(Infrastructure::TelemetryConsent consent) = 0;
};

// The consent as its raw value, a plain string, under one key of the user defaults. "granted" and
// "denied" read as such; any other value, a value that is not a string, no value or a store that
// cannot be read gives `unknown`. A failed write is logged and answered false.
class UserDefaultsTelemetryConsentStore final : public TelemetryConsentStoring {
public:
    static constexpr std::string_view standardKey = "diagnostics-consent-v1";

    UserDefaultsTelemetryConsentStore(std::shared_ptr<Infrastructure::KeyValueStoring> defaults,
                                      std::string key = std::string(standardKey));

    Infrastructure::TelemetryConsent loadConsent() override;
    bool saveConsent(Infrastructure::TelemetryConsent consent) override;

    const std::string& key() const { return m_key; }

private:
    std::shared_ptr<Infrastructure::KeyValueStoring> m_defaults;
    std::string m_key;
};

// Where and how many telemetry events the diagnostics centre keeps. The bounds are applied on
// construction: capacity to 1...1,000, retention (seconds) to 1...2,592,000 with a value that is
// not a number becoming 1.
struct AppDiagnosticsPolicy {
    static constexpr std::int64_t defaultQueueCapacity = 100;
    static constexpr double defaultRetention = 604'800; // 7 days

    Infrastructure::TelemetryHTTPSDestination destination;
    std::int64_t queueCapacity = defaultQueueCapacity;
    double retention = defaultRetention;

    AppDiagnosticsPolicy(Infrastructure::TelemetryHTTPSDestination destination,
                         std::int64_t queueCapacity = defaultQueueCapacity, double retention = defaultRetention);

    friend bool operator==(const AppDiagnosticsPolicy&, const AppDiagnosticsPolicy&) = default;
};

// The application events the centre records; the raw value is the telemetry event name.
enum class AppTelemetryEvent { appLaunch, renamePreview, renameExecute, updateCheck };

inline constexpr std::array kAppTelemetryEventRaw{
    std::pair{AppTelemetryEvent::appLaunch, std::string_view{"app_launch"}},
    std::pair{AppTelemetryEvent::renamePreview, std::string_view{"rename_preview"}},
    std::pair{AppTelemetryEvent::renameExecute, std::string_view{"rename_execute"}},
    std::pair{AppTelemetryEvent::updateCheck, std::string_view{"update_check"}},
};

// The one-line state the consent view shows.
struct AppDiagnosticsState {
    enum class Case {
        queued,             // consent granted; `count` events wait in the queue
        sent,               // the last flush delivered `count` events
        disabled,           // consent not granted, or no pipeline to record into
        ready,              // consent granted and nothing waiting
        deferred,           // the last flush failed; the events stay queued
        configurationError, // at creation the telemetry policy could not be built
    };
    Case kind = Case::disabled;
    std::int64_t count = 0; // queued and sent only

    static AppDiagnosticsState queued(std::int64_t n) { return {Case::queued, n}; }
    static AppDiagnosticsState sent(std::int64_t n) { return {Case::sent, n}; }
    static AppDiagnosticsState disabled() { return {Case::disabled, 0}; }
    static AppDiagnosticsState ready() { return {Case::ready, 0}; }
    static AppDiagnosticsState deferred() { return {Case::deferred, 0}; }
    static AppDiagnosticsState configurationError() { return {Case::configurationError, 0}; }

    friend bool operator==(const AppDiagnosticsState&, const AppDiagnosticsState&) = default;
};

// The published properties of the centre.
enum class AppDiagnosticsProperty : std::uint8_t { consent, state };

using AppDiagnosticsObserver = std::function<void(AppDiagnosticsProperty)>;

using AppDiagnosticsObservationToken = ObservationToken;

// Anonymous diagnostics, opt-in: keeps the user's consent, queues redacted application events in
// memory only while consent is granted, sends them only when asked (flush), and posts consent
// notices to the message centre. Every change of consent replaces the pipeline, so whatever was
// queued before is dropped, and a send still in flight on the old pipeline reports nothing.
// Main executor only.
class AppDiagnosticsCenter {
public:
    // The field keys the centre's telemetry policy lets through.
    static constexpr std::array<std::string_view, 4> allowedFieldKeys{"result", "stable_code", "build_number",
                                                                       "stack_fingerprint"};
    static constexpr std::int64_t maximumFieldsPerEvent = 4;
    static constexpr std::int64_t maximumStringLength = 128;
    // Scalars kept of a recorded result.
    static constexpr std::size_t maximumResultLength = 64;

    // `messages` null: the centre makes its own (capacity 8, retention 15 seconds). The executor
    // runs the flush completions; it and the transport must outlive the centre's sends.
    AppDiagnosticsCenter(MainExecutor& mainExecutor, AppDiagnosticsPolicy configuration,
                         std::shared_ptr<Infrastructure::TelemetryTransporting> transport,
                         std::shared_ptr<TelemetryConsentStoring> consentStore,
                         std::shared_ptr<AppUserMessageCenter> messages);
    ~AppDiagnosticsCenter();
    AppDiagnosticsCenter(const AppDiagnosticsCenter&) = delete;
    AppDiagnosticsCenter& operator=(const AppDiagnosticsCenter&) = delete;

    Infrastructure::TelemetryConsent consent() const { return m_consent; }
    const AppDiagnosticsState& state() const { return m_state; }
    AppUserMessageCenter& messages() const { return *m_messages; }
    const std::shared_ptr<AppUserMessageCenter>& sharedMessages() const { return m_messages; }
    const AppDiagnosticsPolicy& configuration() const { return m_configuration; }

    // Saves the consent, replaces the pipeline (dropping the queue), sets `ready` or `disabled`
    // and posts telemetryEnabled (granted) or telemetryDisabled (anything else) at `now`. When the
    // store cannot keep the answer, the centre still takes it as the user's answer but records and
    // sends nothing (state `disabled`) until a later answer is kept, and posts
    // telemetryConsentNotSaved instead.
    void setConsent(Infrastructure::TelemetryConsent consent, Clock::TimePoint now);

    // Whether events may be recorded and leave the machine now: the user's answer is `granted`
    // and it is the answer the store holds.
    bool isSharingAllowed() const;
    // False while the user's last answer could not be kept by the store.
    bool isConsentSaved() const { return m_consentSaved; }

    // Queues the event with the field "result" = the result's letters and digits of any script
    // and ".", "_", "-" (first 64 of them); true when the redactor let it through. Without consent
    // or pipeline: `disabled`, false.
    bool record(AppTelemetryEvent event, std::string_view result, Clock::TimePoint now);
    // Posts previousCrashDetected at `now` whatever the consent, then queues the crash's event
    // like record().
    bool recordCrash(const Infrastructure::CrashDiagnostic& crash, Clock::TimePoint now);

    // Sends the queue. Without consent or pipeline: `disabled` at once. Otherwise the state
    // follows the send's result on the main executor (sent(n), ready when the queue was empty,
    // deferred when the send failed); `completion`, when given, runs after that. While a send is
    // in flight another flush shares its result. A result that arrives after the consent changed
    // is ignored and its completion not run.
    void flush(Clock::TimePoint now, std::function<void()> completion = {});
    bool isFlushing() const;

    // Events waiting in the current pipeline at `now` (0 without one).
    std::int64_t queuedCount(Clock::TimePoint now) const;

    [[nodiscard]] AppDiagnosticsObservationToken observe(AppDiagnosticsObserver observer);

private:
    std::unique_ptr<Infrastructure::TelemetryPipeline> makePipeline(Infrastructure::TelemetryConsent consent) const;
    bool enqueue(const Infrastructure::TelemetryEventInput& input, Clock::TimePoint now);
    void setState(AppDiagnosticsState state);
    void setConsentValue(Infrastructure::TelemetryConsent consent);
    void notify(AppDiagnosticsProperty property);

    MainExecutor& m_mainExecutor;
    const AppDiagnosticsPolicy m_configuration;
    const std::shared_ptr<Infrastructure::TelemetryTransporting> m_transport;
    const std::shared_ptr<TelemetryConsentStoring> m_consentStore;
    const std::shared_ptr<AppUserMessageCenter> m_messages;
    Infrastructure::TelemetryConsent m_consent = Infrastructure::TelemetryConsent::unknown;
    bool m_consentSaved = true;
    AppDiagnosticsState m_state;
    std::unique_ptr<Infrastructure::TelemetryPipeline> m_pipeline;
    // Raised on every consent change: a send's result counts only for the generation it began in.
    std::uint64_t m_generation = 0;
    std::vector<std::function<void()>> m_flushCompletions;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    ObserverList<AppDiagnosticsProperty> m_observers;
};

// What "result" a recorded event carries for `result`: its letters and digits of any script and
// ".", "_", "-", in order, the first 64 of them.
std::string appTelemetryStableResult(std::string_view result);

} // namespace LQBatchRename

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::AppTelemetryEvent> {
    static constexpr const auto& entries = LQBatchRename::kAppTelemetryEventRaw;
};
