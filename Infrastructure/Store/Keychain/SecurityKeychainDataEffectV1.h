#pragma once

#include "Infrastructure/Store/Keychain/KeychainDataEffectV1.h"

#include <chrono>

namespace LQBatchRename {

// The vault's store on the desktop: the freedesktop Secret Service (through libsecret), one item
// of the schema "LQBatchRename.CredentialVault" with the attributes "service" and "account" in the
// default collection. Never a file. A missing service, a matching item that stays locked after the
// unlock request, a locked collection to write into and any other refusal throw
// KeychainVaultErrorV1(effectFailure); a call the service does not finish within `timeout` throws
// KeychainVaultErrorV1(timedOut). The calls block the calling thread up to `timeout`: run them off
// the main executor. The process is not ended when the session bus goes away.
class SecurityKeychainDataEffectV1 final : public KeychainDataEffectV1 {
public:
    // At most this many calls that were given up at their timeout may still be waiting on the
    // service (in the whole process); past that, calls fail with `timedOut` at once.
    static constexpr int maximumAbandonedCalls = 4;

    // Each call runs on a worker of its own; the caller waits for it at most `timeout` (e.g. while
    // an unlock prompt is unanswered), then cancels it and leaves it to finish alone.
    explicit SecurityKeychainDataEffectV1(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    std::optional<Bytes> read(const std::string& service, const std::string& account) override;
    void write(const Bytes& data, const std::string& service, const std::string& account) override;
    void remove(const std::string& service, const std::string& account) override;

private:
    std::chrono::milliseconds m_timeout;
};

} // namespace LQBatchRename
