#pragma once

// The state machine of the application's own login session: turns sign-in evidence into a verified
// session through the transport, restores a stored credential by refreshing it, logs out, reacts to
// transport failures and to invalidations declared by the service, and publishes a snapshot after
// every step. It is the only caller of the credential vault and of the web-authority clearer.
//
// Its fields live on its own serial executor. Every public operation posts its work there and hands
// its answer to the completion on the caller's executor (never inline). Each port call is a point at
// which another operation may run (a logout while a verification waits on the transport, say); the
// revision counter and the pending attempt decide which result stands, and an operation displaced in
// this way fails with `superseded`. Completions of ports hold the adapter weakly: once it is gone
// they do nothing, and the caller's completion of a displaced-by-destruction operation never runs.

#include "Infrastructure/Scheduling/Clock.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Infrastructure/Scheduling/SerialExecutor.h"
#include "Infrastructure/Services/Auth/AuthContractsV1.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace LQBatchRename {

class AuthSessionAdapterV1 : public std::enable_shared_from_this<AuthSessionAdapterV1> {
public:
    // `replies` is the executor the caller's completions run on (the main executor). `now` defaults
    // to the system clock and `executor` to a serial executor over a worker thread of its own.
    static std::shared_ptr<AuthSessionAdapterV1> create(std::shared_ptr<AuthTransportV1> transport,
                                                        std::shared_ptr<AuthCredentialVaultV1> vault,
                                                        std::shared_ptr<WebAuthorityClearingV1> webAuthority,
                                                        MainExecutor& replies,
                                                        std::shared_ptr<const Clock> now = nullptr,
                                                        std::shared_ptr<SerialExecutor> executor = nullptr);

    AuthSessionAdapterV1(const AuthSessionAdapterV1&) = delete;
    AuthSessionAdapterV1& operator=(const AuthSessionAdapterV1&) = delete;
    ~AuthSessionAdapterV1();

    // Every completion receives an AuthSessionAdapterErrorV1 as its error when the operation fails.
    void currentSnapshot(AuthCompletionV1<AuthSessionSnapshotV1> completion);
    // Fails with invalidTransition while a session is active; replaces an earlier pending attempt.
    void beginVerification(AuthEvidenceV1 evidence, BatchRenameCore::UUID requestID,
                           AuthCompletionV1<AuthSessionSnapshotV1> completion);
    void verifyPending(AuthCompletionV1<AuthSessionSnapshotV1> completion);
    void restoreAndRefresh(BatchRenameCore::UUID requestID, AuthCompletionV1<AuthSessionSnapshotV1> completion);
    // Ends the session locally in every case; fails only when clearing the vault or the web sign-in
    // state failed. A remote failure is part of the disposition, never an error.
    void logout(BatchRenameCore::UUID requestID, AuthCompletionV1<AuthLogoutRemoteDispositionV1> completion);
    void applyAuthoritativeInvalidation(AuthInvalidationReasonV1 reason,
                                        AuthCompletionV1<AuthSessionSnapshotV1> completion);

private:
    struct State;

    AuthSessionAdapterV1(std::shared_ptr<AuthTransportV1> transport, std::shared_ptr<AuthCredentialVaultV1> vault,
                         std::shared_ptr<WebAuthorityClearingV1> webAuthority, MainExecutor& replies,
                         std::shared_ptr<const Clock> now, std::shared_ptr<SerialExecutor> executor);

    std::shared_ptr<AuthTransportV1> m_transport;
    std::shared_ptr<AuthCredentialVaultV1> m_vault;
    std::shared_ptr<WebAuthorityClearingV1> m_webAuthority;
    MainExecutor& m_replies;
    std::shared_ptr<const Clock> m_now;
    std::shared_ptr<SerialExecutor> m_executor;
    std::unique_ptr<State> m_state; // touched only on m_executor
};

} // namespace LQBatchRename
