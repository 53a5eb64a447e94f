#pragma once

#include "Infrastructure/Store/Keychain/KeychainDataEffectV1.h"

#include <chrono>

namespace LQBatchRename {

// The vault's store on the desktop: the freedesktop Secret Service (through libsecret), one item
// of the schema "LQBatchRename.CredentialVault" with the attributes "service" and "account" in the
// default collection. Never a file. A missing service, a matching item that stays locked after the
// unlock request, a locked collection to write into, any other refusal and a call that outlasts
// `timeout` (it is cancelled) throw KeychainVaultErrorV1(effectFailure). The calls block the
// calling thread: run them off the main executor.
class SecurityKeychainDataEffectV1 final : public KeychainDataEffectV1 {
public:
    // Each call is cancelled once `timeout` has passed, e.g. while an unlock prompt is unanswered.
    explicit SecurityKeychainDataEffectV1(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    std::optional<Bytes> read(const std::string& service, const std::string& account) override;
    void write(const Bytes& data, const std::string& service, const std::string& account) override;
    void remove(const std::string& service, const std::string& account) override;

private:
    std::chrono::milliseconds m_timeout;
};

} // namespace LQBatchRename
