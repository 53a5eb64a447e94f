#pragma once

#include "Infrastructure/Scheduling/ObserverList.h"
#include "Infrastructure/Scheduling/Clock.h"
#include "Infrastructure/Services/Auth/AuthContractsV1.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename {

class AuthSessionAdapterV1;

// The published properties of the account centre.
enum class AppAccountProperty : std::uint8_t { snapshot, isWorking, message };

using AppAccountObserver = std::function<void(AppAccountProperty)>;

using AppAccountObservationToken = ObservationToken;

// The user interface's side of the login session: runs the session adapter's operations for the
// views and publishes the session snapshot, a busy flag and one user-facing message. No operation
// fails: every failure ends in a published snapshot re-read from the adapter and a message.
//
// Main executor only. The adapter answers on the main executor; an answer that arrives after the
// centre is gone does nothing. Operations do not wait for each other: overlapping ones each write
// their results when they resume, and the adapter decides which session result stands.
class AppAccountCenter {
public:
    static constexpr std::string_view kOfflineLogoutMessage = "已清除本地登录状态；远端退出确认将在网络恢复后处理。";
    static constexpr std::string_view kLogoutCleanupMessage = "本地登录状态已失效，但凭据或 Web 清理需要重试。";
    static constexpr std::string_view kInvalidatedMessage = "登录状态已由服务端失效，请重新登录。";

    // The adapter must answer on the main executor. `clock` answers isAuthoritativelyVerified and
    // must outlive the centre; `requestLoginSurface` asks the host to show the login page.
    AppAccountCenter(std::shared_ptr<AuthSessionAdapterV1> adapter, std::function<void()> requestLoginSurface,
                     const Clock& clock);
    ~AppAccountCenter();
    AppAccountCenter(const AppAccountCenter&) = delete;
    AppAccountCenter& operator=(const AppAccountCenter&) = delete;

    const AuthSessionSnapshotV1& snapshot() const { return m_snapshot; }
    bool isWorking() const { return m_isWorking; }
    const std::optional<std::string>& message() const { return m_message; }
    std::string_view visualEvidence() const { return "pending-human-review"; }
    const std::shared_ptr<AuthSessionAdapterV1>& adapter() const { return m_adapter; }

    // "用户 ••••" followed by the subject's last four user-perceived characters (the whole subject
    // when it has four or fewer); none without a subject or with an empty one.
    std::optional<std::string> maskedSubject() const;
    // Verified, with a validity strictly later than the clock's now.
    bool isAuthoritativelyVerified() const;

    // Asks the host for the login page unless a verification is pending; isWorking is not consulted.
    void openLogin();

    // Each of these runs to its end on the main executor and then calls `completion` (when given)
    // there, after isWorking has been set back, unless the centre is gone by then.
    void receiveLoginEvidence(AuthEvidenceV1 evidence, std::function<void()> completion = {});
    void restoreSession(std::function<void()> completion = {});
    void logout(std::function<void()> completion = {});
    // Leaves isWorking alone and does not clear the message first.
    void applyInvalidation(AuthInvalidationReasonV1 reason, std::function<void()> completion = {});

    // The user-facing text for an error of a session operation (the adapter's errors by case, any
    // other error as the service being unavailable).
    static std::string messageFor(const std::exception_ptr& error);

    [[nodiscard]] AppAccountObservationToken observe(AppAccountObserver observer);

private:
    // Re-reads the adapter's snapshot, publishes it and the message, then runs `then`.
    void publishCurrent(std::optional<std::string> message, std::function<void()> then);
    void setSnapshot(AuthSessionSnapshotV1 snapshot);
    void setWorking(bool working);
    void setMessage(std::optional<std::string> message);
    void notify(AppAccountProperty property);

    // A completion that runs `body` on the centre while it still exists.
    template <class T, class Body>
    AuthCompletionV1<T> whileAlive(Body body);

    const std::shared_ptr<AuthSessionAdapterV1> m_adapter;
    const std::function<void()> m_requestLoginSurface;
    const Clock& m_clock;
    AuthSessionSnapshotV1 m_snapshot;
    bool m_isWorking = false;
    std::optional<std::string> m_message;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    ObserverList<AppAccountProperty> m_observers;
};

} // namespace LQBatchRename
