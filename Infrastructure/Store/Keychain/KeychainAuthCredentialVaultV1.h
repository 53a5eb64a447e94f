#pragma once

#include "Infrastructure/Scheduling/SerialExecutor.h"
#include "Infrastructure/Services/Auth/AuthContractsV1.h"
#include "Infrastructure/Store/Keychain/KeychainDataEffectV1.h"
#include "Infrastructure/Store/Keychain/KeychainVaultConfigurationV1.h"

#include <memory>
#include <optional>

namespace LQBatchRename {

// The login credential vault over one secret-store item (named by the configuration's service and
// account). The item's data is the stored envelope, one JSON object in UTF-8 without whitespace:
//   {"schemaVersion":1,"generation":"<UUID, upper case>","credentialBytes":"<standard base64>"}
// with "/" in the base64 text written as "\/" (a reader takes it either way).
//
// The synchronous operations throw KeychainVaultErrorV1. The port operations run them one at a time
// on the vault's own serial executor (so the read-compare-remove of remove(generation) is never
// interleaved with another operation of this vault) and fail their completion with that error.
// Another process or vault with the same service and account is not coordinated with.
class KeychainAuthCredentialVaultV1 final : public AuthCredentialVaultV1 {
public:
    KeychainAuthCredentialVaultV1(KeychainVaultConfigurationV1 configuration,
                                  std::shared_ptr<KeychainDataEffectV1> effect,
                                  std::shared_ptr<SerialExecutor> executor = std::make_shared<ThreadSerialExecutor>());

    const KeychainVaultConfigurationV1& configuration() const;

    // Synchronous forms, on the calling thread.
    std::optional<AuthCredentialVaultEntryV1> load();
    void commit(const AuthCredentialVaultEntryV1& entry);
    // Removes the item only when it holds this generation; an entry written since stays.
    void remove(const BatchRenameCore::UUID& generation);
    // Removes the item whatever it holds, also when it cannot be decoded.
    void removeAll();

    // AuthCredentialVaultV1, on the vault's executor.
    void load(AuthCompletionV1<std::optional<AuthCredentialVaultEntryV1>> completion) override;
    void commit(AuthCredentialVaultEntryV1 entry, AuthCompletionV1<AuthVoidV1> completion) override;
    void remove(BatchRenameCore::UUID generation, AuthCompletionV1<AuthVoidV1> completion) override;
    void removeAll(AuthCompletionV1<AuthVoidV1> completion) override;

private:
    struct Core;
    std::shared_ptr<Core> m_core;
    std::shared_ptr<SerialExecutor> m_executor;
};

} // namespace LQBatchRename
