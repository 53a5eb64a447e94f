#pragma once

#include <string>

namespace LQBatchRename {

// Where the vault keeps its one entry: the item's service and account attributes. Nothing is
// trimmed; a text of blanks is a valid name.
class KeychainVaultConfigurationV1 {
public:
    // Throws KeychainVaultErrorV1(invalidConfiguration) when either text is empty.
    KeychainVaultConfigurationV1(std::string service, std::string account);

    const std::string& service() const { return m_service; }
    const std::string& account() const { return m_account; }

    friend bool operator==(const KeychainVaultConfigurationV1&, const KeychainVaultConfigurationV1&) = default;

private:
    std::string m_service;
    std::string m_account;
};

} // namespace LQBatchRename
