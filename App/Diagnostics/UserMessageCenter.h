#pragma once

#include "Infrastructure/Scheduling/ObserverList.h"
#include "Infrastructure/Scheduling/Clock.h"
#include "Infrastructure/Update/UpdateContracts.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/UUID.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace LQBatchRename {

// How a user notice is presented.
enum class AppUserMessageTone { information, success, warning, error };

inline constexpr std::array kAppUserMessageToneRaw{
    std::pair{AppUserMessageTone::information, std::string_view{"information"}},
    std::pair{AppUserMessageTone::success, std::string_view{"success"}},
    std::pair{AppUserMessageTone::warning, std::string_view{"warning"}},
    std::pair{AppUserMessageTone::error, std::string_view{"error"}},
};

// One posted notice: its code, title, body and tone come from the centre's table of kinds.
struct AppUserMessage {
    BatchRenameCore::UUID id;   // fresh for every post
    std::string code;           // stable machine code of the kind ("telemetry_enabled")
    std::string title;          // short title
    std::string message;        // body text
    AppUserMessageTone tone = AppUserMessageTone::information;
    Clock::TimePoint createdAt; // the `now` given to post
    Clock::TimePoint expiresAt; // createdAt plus the centre's retention

    friend bool operator==(const AppUserMessage&, const AppUserMessage&) = default;
};

// What a poster asks the centre to show. Two kinds are equal when their cases are equal and, for
// the two cases with payloads, their version texts (byte equality) or their failures (by case).
struct AppUserMessageKind {
    enum class Case {
        updateAvailable, // displayVersion
        updateFailed,    // failure
        telemetryEnabled,
        telemetryDisabled,
        diagnosticsExported,
        diagnosticsExportFailed,
        previousCrashDetected,
        updateCurrent,
        updateRouteAvailable,
        telemetryConsentNotSaved,
    };

    Case kind = Case::telemetryEnabled;
    std::string displayVersion; // updateAvailable only
    UpdateFailure failure;      // updateFailed only

    static AppUserMessageKind updateAvailable(std::string displayVersion);
    static AppUserMessageKind updateFailed(UpdateFailure failure);
    static AppUserMessageKind telemetryEnabled() { return AppUserMessageKind(Case::telemetryEnabled); }
    static AppUserMessageKind telemetryDisabled() { return AppUserMessageKind(Case::telemetryDisabled); }
    static AppUserMessageKind diagnosticsExported() { return AppUserMessageKind(Case::diagnosticsExported); }
    static AppUserMessageKind diagnosticsExportFailed() { return AppUserMessageKind(Case::diagnosticsExportFailed); }
    static AppUserMessageKind previousCrashDetected() { return AppUserMessageKind(Case::previousCrashDetected); }
    static AppUserMessageKind updateCurrent() { return AppUserMessageKind(Case::updateCurrent); }
    static AppUserMessageKind updateRouteAvailable() { return AppUserMessageKind(Case::updateRouteAvailable); }
    static AppUserMessageKind telemetryConsentNotSaved() { return AppUserMessageKind(Case::telemetryConsentNotSaved); }

    AppUserMessageKind() = default;
    explicit AppUserMessageKind(Case k) : kind(k) {}

    friend bool operator==(const AppUserMessageKind& a, const AppUserMessageKind& b);
};

// A change of the centre's message list: announced before it happens (willChange) and after it
// (didChange), so a view redraws from the list it reads in didChange.
enum class AppUserMessageChangePhase : std::uint8_t { willChange, didChange };

using AppUserMessageObserver = std::function<void(AppUserMessageChangePhase)>;

using AppUserMessageObservationToken = ObservationToken;

// The bounded, expiring list of user notices, oldest first. Main executor only; it takes no lock
// and runs no timer: expired messages go when the next message is posted (or on purgeExpired).
class AppUserMessageCenter {
public:
    static constexpr int maximumCapacity = 20;
    static constexpr double maximumRetention = 86'400; // seconds

    // capacity is clamped to 1...20; retention (seconds) to 1...86,400, a value that is not a
    // number becoming 1.
    AppUserMessageCenter(int capacity, double retention);
    AppUserMessageCenter(const AppUserMessageCenter&) = delete;
    AppUserMessageCenter& operator=(const AppUserMessageCenter&) = delete;

    int capacity() const { return m_capacity; }
    double retention() const { return m_retention; }

    // Drops every message expired at `now` (expiresAt <= now), drops the oldest when the list is
    // full, then appends the kind's message stamped with a fresh identifier. Never fails.
    void post(const AppUserMessageKind& kind, Clock::TimePoint now);

    // The oldest message, whether or not it has expired; none when the list is empty.
    std::optional<AppUserMessage> current() const;

    // Removes every message with this identifier; an unknown identifier changes nothing.
    void dismiss(const BatchRenameCore::UUID& id);
    // Removes every message whose expiresAt is at or before `now`.
    void purgeExpired(Clock::TimePoint now);

    const std::vector<AppUserMessage>& messages() const { return m_messages; }
    void setMessages(std::vector<AppUserMessage> messages);

    // Observers are called in registration order; one may register or drop observers from inside
    // its call, and one dropped during a notification is not called again.
    AppUserMessageObservationToken observe(AppUserMessageObserver observer);

private:
    template <class Change>
    void change(Change&& apply);

    int m_capacity;
    double m_retention;
    std::vector<AppUserMessage> m_messages;
    ObserverList<AppUserMessageChangePhase> m_observers;
};

} // namespace LQBatchRename

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::AppUserMessageTone> {
    static constexpr const auto& entries = LQBatchRename::kAppUserMessageToneRaw;
};
