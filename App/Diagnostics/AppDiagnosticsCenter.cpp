/*
 * Lets usage events and crash reports through only while consent is granted and marked as saved,
 * and publishes the outcome as an observable state. The centre loads the stored answer at
 * construction and builds a pipeline for it; recording queues into that pipeline and flush() sends
 * from it. Changing consent replaces the pipeline and advances a generation number, against which
 * flush results are checked, so that a late one cannot alter the new state.
 */
#include "App/Diagnostics/AppDiagnosticsCenter.h"

#include "App/Diagnostics/UserMessageCenter.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Infrastructure/Telemetry/TelemetryPipeline.h"
#include "Packages/Support/KeyValueStoring.h"
#include "Packages/Support/LQError.h"
#include "Packages/Support/Logger.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <set>

namespace LQBatchRename {

using Infrastructure::TelemetryConsent;
using Infrastructure::TelemetryEventInput;
using Infrastructure::TelemetryFlushResult;
using Infrastructure::TelemetryPipeline;
using Infrastructure::TelemetryPolicyV1;

namespace {

const BatchRenameCore::Logger& telemetryLog() {
    static const BatchRenameCore::Logger logger(std::string(BatchRenameCore::Logger::applicationSubsystem),
                                                "diagnostics.telemetry");
    return logger;
}

// The case name of a typed error; the description of any other could hold a path.
std::string errorCaseName(const std::exception& error) {
    return dynamic_cast<const BatchRenameCore::LQError*>(&error) ? error.what() : "unknown";
}

// Letters, marks and numbers of any script.
bool isAlphanumeric(UChar32 scalar) {
    // Marks count too, because accents and vowel signs can be code points of their own: "e"
    // followed by U+0301 keeps both.
    return (U_GET_GC_MASK(scalar) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

} // namespace

// ---- Consent store ----

UserDefaultsTelemetryConsentStore::UserDefaultsTelemetryConsentStore(std::shared_ptr<Infrastructure::KeyValueStoring> defaults,
                                                                     std::string key)
    : m_defaults(std::move(defaults)), m_key(std::move(key)) {}

TelemetryConsent UserDefaultsTelemetryConsentStore::loadConsent() {
    try {
        const auto stored = m_defaults->value(m_key);
        // A missing value, one of another type, text that matches no consent value and a failed
        // read all end as unknown, which the centre treats as not granted.
        if (!stored || !stored->isString()) return TelemetryConsent::unknown;
        const auto consent = BatchRenameCore::fromRawValue<TelemetryConsent>(stored->asString());
        return consent.value_or(TelemetryConsent::unknown);
    } catch (const std::exception& error) {
        telemetryLog().logWith(BatchRenameCore::LogLevel::error,
                               [&] { return "consent load failed error=" + errorCaseName(error); });
        return TelemetryConsent::unknown;
    }
}

// A throwing store becomes false, which setConsent() turns into disabled sharing and a notice to
// the user.
bool UserDefaultsTelemetryConsentStore::saveConsent(TelemetryConsent consent) {
    try {
        m_defaults->setValue(m_key, BatchRenameCore::JSONValue(std::string(BatchRenameCore::rawValue(consent))));
        return true;
    } catch (const std::exception& error) {
        telemetryLog().logWith(BatchRenameCore::LogLevel::error,
                               [&] { return "consent save failed error=" + errorCaseName(error); });
        return false;
    }
}

// ---- Policy ----

AppDiagnosticsPolicy::AppDiagnosticsPolicy(Infrastructure::TelemetryHTTPSDestination destination_,
                                           std::int64_t queueCapacity_, double retention_)
    : destination(std::move(destination_)),
      queueCapacity(std::clamp<std::int64_t>(queueCapacity_, 1, TelemetryPolicyV1::maximumQueueCapacity)),
      retention(std::isnan(retention_) ? 1.0 : std::clamp(retention_, 1.0, TelemetryPolicyV1::maximumRetention)) {}

// ---- Stable result ----

std::string appTelemetryStableResult(std::string_view result) {
    std::string kept;
    std::size_t scalars = 0;
    std::int32_t offset = 0;
    // ICU's macro works with signed 32-bit offsets, so the length is capped to fit; bytes past the
    // cap are not examined.
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(result.size(), INT32_MAX));
    // The limit counts kept characters, not bytes or characters read, so dropped ones cost
    // nothing: "disk full: 3" becomes "diskfull3" and uses nine of it.
    while (offset < length && scalars < AppDiagnosticsCenter::maximumResultLength) {
        const std::int32_t start = offset;
        UChar32 scalar = 0;
        // The macro moves offset past what it read, by at least one byte even for a malformed
        // sequence. That guarantees the loop ends, and makes start to offset exactly the bytes of
        // this character.
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(result.data()), offset, length, scalar);
        if (scalar < 0) continue; // not UTF-8: skipped like any other character that is not kept
        if (isAlphanumeric(scalar) || scalar == '.' || scalar == '_' || scalar == '-') {
            kept.append(result.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
            ++scalars;
        }
    }
    return kept;
}

// ---- Centre ----

AppDiagnosticsCenter::AppDiagnosticsCenter(MainExecutor& mainExecutor, AppDiagnosticsPolicy configuration,
                                           std::shared_ptr<Infrastructure::TelemetryTransporting> transport,
                                           std::shared_ptr<TelemetryConsentStoring> consentStore,
                                           std::shared_ptr<AppUserMessageCenter> messages)
    : m_mainExecutor(mainExecutor),
      m_configuration(std::move(configuration)),
      m_transport(std::move(transport)),
      m_consentStore(std::move(consentStore)),
      m_messages(messages ? std::move(messages) : std::make_shared<AppUserMessageCenter>(8, 15)) {
    m_consent = m_consentStore->loadConsent();
    // Assigned directly, without a notification, since nobody can be observing before the
    // constructor returns. An unknown answer starts out disabled, just like a denied one.
    m_state = m_consent == TelemetryConsent::granted ? AppDiagnosticsState::ready() : AppDiagnosticsState::disabled();
    m_pipeline = makePipeline(m_consent);
    if (!m_pipeline) m_state = AppDiagnosticsState::configurationError();
}

AppDiagnosticsCenter::~AppDiagnosticsCenter() = default;

std::unique_ptr<TelemetryPipeline> AppDiagnosticsCenter::makePipeline(TelemetryConsent consent) const {
    // Only a policy error becomes null; other exceptions pass through to the caller. Code that
    // uses m_pipeline therefore has to test it first.
    try {
        TelemetryPolicyV1 policy(consent, m_configuration.queueCapacity, m_configuration.retention,
                                 std::set<std::string>(allowedFieldKeys.begin(), allowedFieldKeys.end()),
                                 maximumFieldsPerEvent, maximumStringLength);
        return std::make_unique<TelemetryPipeline>(std::move(policy), m_configuration.destination, m_transport,
                                                   m_mainExecutor);
    } catch (const Infrastructure::TelemetryPolicyError&) {
        return nullptr;
    }
}

void AppDiagnosticsCenter::setConsent(TelemetryConsent consent, Clock::TimePoint now) {
    // Saving comes first because the pipeline, the state and the message below all depend on its
    // result. If the user grants consent and the save fails, m_consent is granted but
    // m_consentSaved is false: the pipeline is built as denied, the state is disabled and the
    // message says the answer was not saved.
    m_consentSaved = m_consentStore->saveConsent(consent);
    setConsentValue(consent);
    // The old pipeline goes with its queue; a send it has in flight reports nothing. An answer the
    // store did not keep differs from the one the next start reads: nothing is recorded under it.
    ++m_generation;
    // Completions waiting on the old pipeline are dropped without running. Left in the list, they
    // would be run by the first flush of the new pipeline.
    m_flushCompletions.clear();
    m_pipeline = makePipeline(m_consentSaved ? consent : TelemetryConsent::denied);
    setState(isSharingAllowed() ? AppDiagnosticsState::ready() : AppDiagnosticsState::disabled());
    if (!m_consentSaved) {
        m_messages->post(AppUserMessageKind::telemetryConsentNotSaved(), now);
        return;
    }
    m_messages->post(consent == TelemetryConsent::granted ? AppUserMessageKind::telemetryEnabled()
                                                          : AppUserMessageKind::telemetryDisabled(),
                     now);
}

bool AppDiagnosticsCenter::isSharingAllowed() const {
    return m_consent == TelemetryConsent::granted && m_consentSaved;
}

bool AppDiagnosticsCenter::record(AppTelemetryEvent event, std::string_view result, Clock::TimePoint now) {
    if (!isSharingAllowed() || !m_pipeline) {
        setState(AppDiagnosticsState::disabled());
        return false;
    }
    // The result text is the only field sent, and the filter removes spaces, slashes and other
    // punctuation from it before it is queued.
    TelemetryEventInput input{std::string(BatchRenameCore::rawValue(event)),
                              {{"result", appTelemetryStableResult(result)}},
                              now};
    return enqueue(input, now);
}

bool AppDiagnosticsCenter::recordCrash(const Infrastructure::CrashDiagnostic& crash, Clock::TimePoint now) {
    // Posted before the consent check, so the user hears of the crash even when nothing may be
    // recorded about it.
    m_messages->post(AppUserMessageKind::previousCrashDetected(), now);
    if (!isSharingAllowed() || !m_pipeline) {
        setState(AppDiagnosticsState::disabled());
        return false;
    }
    return enqueue(crash.event(now), now);
}

// Both callers have checked that m_pipeline is set. The state becomes queued even for a refused
// event, with the count read back from the pipeline afterwards, so it shows what is really held.
bool AppDiagnosticsCenter::enqueue(const TelemetryEventInput& input, Clock::TimePoint now) {
    const bool accepted = m_pipeline->record(input, now);
    setState(AppDiagnosticsState::queued(queuedCount(now)));
    return accepted;
}

std::int64_t AppDiagnosticsCenter::queuedCount(Clock::TimePoint now) const {
    if (!m_pipeline) return 0;
    return static_cast<std::int64_t>(m_pipeline->snapshot(now).events.size());
}

bool AppDiagnosticsCenter::isFlushing() const { return m_pipeline && m_pipeline->isFlushing(); }

void AppDiagnosticsCenter::flush(Clock::TimePoint now, std::function<void()> completion) {
    if (!isSharingAllowed() || !m_pipeline) {
        setState(AppDiagnosticsState::disabled());
        // Posted rather than called, so the caller's completion does not run inside flush() on
        // this path.
        if (completion) m_mainExecutor.post(std::move(completion));
        return;
    }
    // Stored before the pipeline is asked to flush, so the result handler finds it in the list
    // whenever it runs.
    if (completion) m_flushCompletions.push_back(std::move(completion));
    const std::weak_ptr<bool> alive = m_alive;
    const std::uint64_t generation = m_generation;
    m_pipeline->flush(now, [this, alive, generation](TelemetryFlushResult result) {
        // The alive test must come first, since reading m_generation needs a living centre. A
        // flush begun at generation 4 whose result arrives after setConsent() made it 5 stops
        // here, leaving the new state and any newer completions untouched.
        if (!alive.lock() || generation != m_generation) return; // the centre or its consent moved on
        switch (result.kind) {
        case TelemetryFlushResult::Case::sent: setState(AppDiagnosticsState::sent(result.count)); break;
        case TelemetryFlushResult::Case::disabled: setState(AppDiagnosticsState::disabled()); break;
        case TelemetryFlushResult::Case::empty: setState(AppDiagnosticsState::ready()); break;
        case TelemetryFlushResult::Case::deferred: setState(AppDiagnosticsState::deferred()); break;
        }
        // A flush asked for while one ran shares its result: every waiting completion runs once.
        auto completions = std::exchange(m_flushCompletions, {});
        // The list was moved into a local first, so a completion that calls flush() again adds to
        // the emptied member and does not disturb this loop.
        for (auto& waiting : completions) waiting();
    });
}

void AppDiagnosticsCenter::setConsentValue(TelemetryConsent consent) {
    m_consent = consent;
    notify(AppDiagnosticsProperty::consent);
}

void AppDiagnosticsCenter::setState(AppDiagnosticsState state) {
    // The value is stored before observers are told, so they read the new one. It is not compared
    // with the old one: setting the same state twice notifies twice.
    m_state = state;
    notify(AppDiagnosticsProperty::state);
}

AppDiagnosticsObservationToken AppDiagnosticsCenter::observe(AppDiagnosticsObserver observer) {
    return m_observers.add(std::move(observer));
}

void AppDiagnosticsCenter::notify(AppDiagnosticsProperty property) { m_observers.notify(property); }

} // namespace LQBatchRename
