#pragma once

#include "Infrastructure/Scheduling/ObserverList.h"
#include "Infrastructure/Scheduling/Clock.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Infrastructure/Scheduling/MainTaskHandle.h"
#include "Infrastructure/Scheduling/SerialExecutor.h"
#include "Infrastructure/Update/UpdateCoordinator.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace LQBatchRename {

class AppDiagnosticsCenter;
class AppUserMessageCenter;

// What the application claims about its update chain: the routing contract only, not a closed
// chain of signed, published updates. The panel shows the raw value.
enum class SignedUpdateClosureEvidence { contractOnly };

inline constexpr std::array kSignedUpdateClosureEvidenceRaw{
    std::pair{SignedUpdateClosureEvidence::contractOnly, std::string_view{"signed-update-closure-not-claimed"}},
};

// The displayed state of the update centre.
class AppUpdateState {
public:
    enum class Case { idle, checking, current, available, externalRouteAvailable, failed };

    static AppUpdateState idle() { return AppUpdateState(Case::idle); }
    static AppUpdateState checking() { return AppUpdateState(Case::checking); }
    static AppUpdateState current() { return AppUpdateState(Case::current); }
    static AppUpdateState available(UpdateVersion version) {
        AppUpdateState state(Case::available);
        state.m_payload = std::move(version);
        return state;
    }
    static AppUpdateState externalRouteAvailable() { return AppUpdateState(Case::externalRouteAvailable); }
    static AppUpdateState failed(UpdateFailure failure) {
        AppUpdateState state(Case::failed);
        state.m_payload = failure;
        return state;
    }

    Case kind() const { return m_kind; }
    bool isChecking() const { return m_kind == Case::checking; }
    const UpdateVersion* version() const { return std::get_if<UpdateVersion>(&m_payload); }
    const UpdateFailure* failure() const { return std::get_if<UpdateFailure>(&m_payload); }

    friend bool operator==(const AppUpdateState& a, const AppUpdateState& b) {
        return a.m_kind == b.m_kind && a.m_payload == b.m_payload;
    }

private:
    explicit AppUpdateState(Case kind) : m_kind(kind) {}

    Case m_kind;
    std::variant<std::monostate, UpdateVersion, UpdateFailure> m_payload;
};

// Which published member of the centre changed (announced after the change).
enum class AppUpdateCenterProperty : std::uint8_t { state, lastCheckedAt };

using AppUpdateCenterObserver = std::function<void(AppUpdateCenterProperty)>;

using AppUpdateCenterObservationToken = ObservationToken;

// Runs the application's own update check and publishes its outcome: a state, one user message
// and, with consent, telemetry. Main executor only. The check itself runs on the check executor,
// never on the main executor; its result comes back through the main executor. A check that has
// not answered within the deadline ends as failed(unavailable), and its late answer is dropped.
class AppUpdateCenter {
public:
    static constexpr std::chrono::milliseconds defaultCheckDeadline{60'000};

    // `diagnostics` is held weakly; `messages` strongly. The main executor must outlive the check
    // executor's tasks (the composition owns both for its whole life). A null check executor is
    // replaced by a ThreadSerialExecutor of the centre's own.
    AppUpdateCenter(UpdateCoordinator coordinator, std::weak_ptr<AppDiagnosticsCenter> diagnostics,
                    std::shared_ptr<AppUserMessageCenter> messages, MainExecutor& mainExecutor,
                    std::shared_ptr<SerialExecutor> checkExecutor,
                    std::chrono::milliseconds checkDeadline = defaultCheckDeadline);
    ~AppUpdateCenter();
    AppUpdateCenter(const AppUpdateCenter&) = delete;
    AppUpdateCenter& operator=(const AppUpdateCenter&) = delete;

    const AppUpdateState& state() const { return m_state; }
    const std::optional<Clock::TimePoint>& lastCheckedAt() const { return m_lastCheckedAt; }
    UpdateDistributionChannel channel() const { return m_channel; }
    SignedUpdateClosureEvidence closureEvidence() const { return SignedUpdateClosureEvidence::contractOnly; }
    const UpdateCoordinator& coordinator() const { return m_coordinator; }
    // No update state, failures included, takes the core operations away.
    bool coreOperationsRemainAvailable() const { return true; }

    // Ignored while a check runs. Otherwise publishes `checking`, records "started", and starts
    // the check on the check executor; its outcome is published later on the main executor, with
    // `now` as lastCheckedAt and as the time of its message and telemetry.
    void checkForUpdates(Clock::TimePoint now);

    [[nodiscard]] AppUpdateCenterObservationToken observe(AppUpdateCenterObserver observer);

private:
    void finish(std::uint64_t generation, const UpdateCheckResult& result);
    void setState(AppUpdateState state);
    void notify(AppUpdateCenterProperty property);

    const UpdateCoordinator m_coordinator;
    const UpdateDistributionChannel m_channel;
    const std::weak_ptr<AppDiagnosticsCenter> m_diagnostics;
    const std::shared_ptr<AppUserMessageCenter> m_messages;
    MainExecutor& m_mainExecutor;
    const std::shared_ptr<SerialExecutor> m_checkExecutor;
    const std::chrono::milliseconds m_checkDeadline;

    AppUpdateState m_state = AppUpdateState::idle();
    std::optional<Clock::TimePoint> m_lastCheckedAt;
    // Raised on every check: an answer counts only for the check it belongs to.
    std::uint64_t m_generation = 0;
    Clock::TimePoint m_checkStartedAt{};
    MainTaskHandle m_deadline;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    ObserverList<AppUpdateCenterProperty> m_observers;
};

} // namespace LQBatchRename

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::SignedUpdateClosureEvidence> {
    static constexpr const auto& entries = LQBatchRename::kSignedUpdateClosureEvidenceRaw;
};
