#pragma once

#include "Infrastructure/Services/Auth/AuthContractsV1.h"
#include "Infrastructure/Store/Keychain/KeychainDataEffectV1.h"

#include <optional>

// The vault's stored envelope: its exact bytes and their reading. Internal to the vault module.
namespace LQBatchRename::KeychainStoredEnvelope {

// {"schemaVersion":1,"generation":"...","credentialBytes":"..."}; intermediate copies of the
// credential are wiped.
KeychainDataEffectV1::Bytes encode(const AuthCredentialVaultEntryV1& entry);

// The entry, or nothing when the data is not a JSON object with the three members of the right
// types (other members ignored), a canonical UUID text and standard padded base64, or when the
// schema version is not 1.
std::optional<AuthCredentialVaultEntryV1> decode(const KeychainDataEffectV1::Bytes& data);

// Overwrites the bytes with zeros in a way the optimiser keeps.
void wipe(void* data, std::size_t size);

} // namespace LQBatchRename::KeychainStoredEnvelope
