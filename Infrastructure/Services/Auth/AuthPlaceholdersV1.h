#pragma once

// The ports the application wires while no sign-in service is configured: a transport that refuses
// every call, a vault that keeps nothing and a web-authority clearer with nothing to clear. Each
// answers at once, before the call returns.

#include "Infrastructure/Services/Auth/AuthContractsV1.h"

namespace LQBatchRename {

// verify, refresh and logout each fail at once with serviceUnavailable and contact nothing.
class FailClosedAuthTransportV1 final : public AuthTransportV1 {
public:
    void verify(AuthVerificationEnvelopeV1 envelope, AuthCompletionV1<AuthVerifiedEnvelopeV1> completion) override;
    void refresh(AuthRefreshEnvelopeV1 envelope, AuthCompletionV1<AuthVerifiedEnvelopeV1> completion) override;
    void logout(AuthLogoutEnvelopeV1 envelope, AuthCompletionV1<AuthVoidV1> completion) override;
};

// load finds nothing; commit, remove and removeAll succeed without effect and never fail.
class EmptyAuthCredentialVaultV1 final : public AuthCredentialVaultV1 {
public:
    void load(AuthCompletionV1<std::optional<AuthCredentialVaultEntryV1>> completion) override;
    void commit(AuthCredentialVaultEntryV1 entry, AuthCompletionV1<AuthVoidV1> completion) override;
    void remove(BatchRenameCore::UUID generation, AuthCompletionV1<AuthVoidV1> completion) override;
    void removeAll(AuthCompletionV1<AuthVoidV1> completion) override;
};

// clearWebAuthority succeeds at once, clears nothing and never fails.
class LocalWebAuthorityClearerV1 final : public WebAuthorityClearingV1 {
public:
    void clearWebAuthority(AuthCompletionV1<AuthVoidV1> completion) override;
};

} // namespace LQBatchRename
