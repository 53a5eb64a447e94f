/*
 * Builds the name of the vault's item and refuses an empty service or account, so a constructed
 * configuration starts with both.
 */
#include "Infrastructure/Store/Keychain/KeychainVaultConfigurationV1.h"

#include "Infrastructure/Store/Keychain/KeychainVaultErrorV1.h"

#include <utility>

namespace LQBatchRename {

KeychainVaultConfigurationV1::KeychainVaultConfigurationV1(std::string service, std::string account)
    : m_service(std::move(service)), m_account(std::move(account)) {
    // Tests the members, since the parameters have already been moved from.
    if (m_service.empty() || m_account.empty()) {
        throw KeychainVaultErrorV1(KeychainVaultErrorV1::Case::invalidConfiguration);
    }
}

} // namespace LQBatchRename
