/*
 * Runs update checks on a separate executor and publishes each outcome on the main one. A check
 * enters the checking state, then races the coordinator's answer against a deadline; whichever
 * reaches finish first ends it and the other is ignored. The outcome goes out as state, user
 * message and telemetry result. State changes take no lock, so checks must be started, and the
 * centre destroyed, on the main executor's thread.
 */
#include "App/Updates/AppUpdateCenter.h"

#include "App/Diagnostics/AppDiagnosticsCenter.h"
#include "App/Diagnostics/UserMessageCenter.h"

namespace LQBatchRename {

namespace {

// The message kind and the telemetry result of one outcome.
struct Publication {
    AppUpdateState state;
    AppUserMessageKind message;
    std::string telemetryResult;
};

Publication publicationFor(const UpdateCheckResult& result) {
    switch (result.kind()) {
    case UpdateCheckResult::Case::available:
        return {AppUpdateState::available(*result.version()),
                AppUserMessageKind::updateAvailable(result.version()->displayVersion), "available"};
    case UpdateCheckResult::Case::failed:
        return {AppUpdateState::failed(*result.failure()), AppUserMessageKind::updateFailed(*result.failure()),
                std::string(result.failure()->rawValue())};
    case UpdateCheckResult::Case::upToDate:
        return {AppUpdateState::current(), AppUserMessageKind::updateCurrent(), "current"};
    case UpdateCheckResult::Case::externalRouteAvailable:
        return {AppUpdateState::externalRouteAvailable(), AppUserMessageKind::updateRouteAvailable(), "external_route"};
    }
    // Reached only if kind() matches no case above; reported as an adapter failure so that the
    // check still ends.
    return {AppUpdateState::failed(UpdateFailure::adapterFailure()),
            AppUserMessageKind::updateFailed(UpdateFailure::adapterFailure()), "adapterFailure"};
}

} // namespace

// The channel is read from m_coordinator because the parameter has been moved from by then, so
// that member must be declared before m_channel.
AppUpdateCenter::AppUpdateCenter(UpdateCoordinator coordinator, std::weak_ptr<AppDiagnosticsCenter> diagnostics,
                                 std::shared_ptr<AppUserMessageCenter> messages, MainExecutor& mainExecutor,
                                 std::shared_ptr<SerialExecutor> checkExecutor,
                                 std::chrono::milliseconds checkDeadline)
    : m_coordinator(std::move(coordinator)),
      m_channel(m_coordinator.route().channel()),
      m_diagnostics(std::move(diagnostics)),
      m_messages(std::move(messages)),
      m_mainExecutor(mainExecutor),
      // Without an executor of its own the centre starts one: checks never run on the main executor.
      m_checkExecutor(checkExecutor ? std::move(checkExecutor) : std::make_shared<ThreadSerialExecutor>()),
      m_checkDeadline(checkDeadline) {}

AppUpdateCenter::~AppUpdateCenter() {
    // A check already posted is not cancelled; its answer finds the alive token expired and stops.
    m_deadline.cancel();
}

void AppUpdateCenter::checkForUpdates(Clock::TimePoint now) {
    if (m_state.isChecking()) return;
    const std::uint64_t generation = ++m_generation;
    m_checkStartedAt = now;
    setState(AppUpdateState::checking());
    if (const auto diagnostics = m_diagnostics.lock()) diagnostics->record(AppTelemetryEvent::updateCheck, "started", now);

    const std::weak_ptr<bool> alive = m_alive;
    // A check that never answers must not leave the panel checking for ever.
    m_deadline = MainTaskHandle::postAfter(m_mainExecutor, m_checkDeadline, [this, alive, generation] {
        if (!alive.lock()) return;
        finish(generation, UpdateCheckResult::failed(UpdateFailure::unavailable()));
    });
    // The worker uses its own copy of the coordinator and only passes `this` along; the pointer is
    // first used on the main executor, after the alive test.
    m_checkExecutor->post([coordinator = m_coordinator, main = &m_mainExecutor, this, alive, generation] {
        UpdateCheckResult result = coordinator.checkForUpdates();
        main->post([this, alive, generation, result = std::move(result)] {
            if (!alive.lock()) return;
            finish(generation, result);
        });
    });
}

// Example: the deadline ends generation 1 and a new check starts generation 2; a late answer for 1
// no longer matches and is dropped. Without a new check the number still matches, but the state is
// no longer checking.
void AppUpdateCenter::finish(std::uint64_t generation, const UpdateCheckResult& result) {
    // A late answer of a check that already ended (deadline) or was overtaken counts for nothing.
    if (generation != m_generation || !m_state.isChecking()) return;
    m_deadline.cancel();
    // A check is dated by its start: begun at 10:00:00 and answered at 10:00:05, it is recorded as
    // 10:00:00.
    const Clock::TimePoint now = m_checkStartedAt;
    m_lastCheckedAt = now;
    notify(AppUpdateCenterProperty::lastCheckedAt);
    Publication publication = publicationFor(result);
    setState(std::move(publication.state));
    m_messages->post(publication.message, now);
    if (const auto diagnostics = m_diagnostics.lock())
        diagnostics->record(AppTelemetryEvent::updateCheck, publication.telemetryResult, now);
}

void AppUpdateCenter::setState(AppUpdateState state) {
    if (state == m_state) return;
    // Stored before notifying, so an observer that reads the state sees the new one.
    m_state = std::move(state);
    notify(AppUpdateCenterProperty::state);
}

AppUpdateCenterObservationToken AppUpdateCenter::observe(AppUpdateCenterObserver observer) {
    return m_observers.add(std::move(observer));
}

void AppUpdateCenter::notify(AppUpdateCenterProperty property) { m_observers.notify(property); }

} // namespace LQBatchRename
