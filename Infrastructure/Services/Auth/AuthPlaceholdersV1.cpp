/*
 * Answers the session's port calls synchronously, on the caller's thread, with fixed results, and
 * ignores the envelope, entry or generation passed in. The transport hands out one shared failure
 * value, while the vault and the clearer report success. A session wired to these finds no stored
 * credential and cannot become verified, because both verify and refresh fail.
 */
#include "Infrastructure/Services/Auth/AuthPlaceholdersV1.h"

namespace LQBatchRename {

namespace {
const AuthTransportFailureV1 kRefused(AuthTransportFailureV1::Case::serviceUnavailable);
}

void FailClosedAuthTransportV1::verify(AuthVerificationEnvelopeV1, AuthCompletionV1<AuthVerifiedEnvelopeV1> completion) {
    completion(AuthResultV1<AuthVerifiedEnvelopeV1>::failure(kRefused));
}
void FailClosedAuthTransportV1::refresh(AuthRefreshEnvelopeV1, AuthCompletionV1<AuthVerifiedEnvelopeV1> completion) {
    completion(AuthResultV1<AuthVerifiedEnvelopeV1>::failure(kRefused));
}
void FailClosedAuthTransportV1::logout(AuthLogoutEnvelopeV1, AuthCompletionV1<AuthVoidV1> completion) {
    completion(AuthResultV1<AuthVoidV1>::failure(kRefused));
}

void EmptyAuthCredentialVaultV1::load(AuthCompletionV1<std::optional<AuthCredentialVaultEntryV1>> completion) {
    // Success around an empty optional means that nothing is stored; restoreAndRefresh turns that
    // into signedOut rather than into an error.
    completion(AuthResultV1<std::optional<AuthCredentialVaultEntryV1>>::success(std::nullopt));
}
void EmptyAuthCredentialVaultV1::commit(AuthCredentialVaultEntryV1, AuthCompletionV1<AuthVoidV1> completion) {
    completion(AuthResultV1<AuthVoidV1>::success({}));
}
void EmptyAuthCredentialVaultV1::remove(BatchRenameCore::UUID, AuthCompletionV1<AuthVoidV1> completion) {
    completion(AuthResultV1<AuthVoidV1>::success({}));
}
void EmptyAuthCredentialVaultV1::removeAll(AuthCompletionV1<AuthVoidV1> completion) {
    completion(AuthResultV1<AuthVoidV1>::success({}));
}

void LocalWebAuthorityClearerV1::clearWebAuthority(AuthCompletionV1<AuthVoidV1> completion) {
    completion(AuthResultV1<AuthVoidV1>::success({}));
}

} // namespace LQBatchRename
