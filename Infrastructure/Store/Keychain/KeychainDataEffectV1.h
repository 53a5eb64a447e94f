#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {

// Port: the one secret-store item that holds the vault's bytes, named by service and account.
// Every operation is synchronous and may throw (KeychainVaultErrorV1 or any other error); the
// vault maps what it receives. Callers run it off the main executor.
class KeychainDataEffectV1 {
public:
    using Bytes = std::vector<std::uint8_t>;

    virtual ~KeychainDataEffectV1() = default;

    // The item's data, or nothing when no item exists.
    virtual std::optional<Bytes> read(const std::string& service, const std::string& account) = 0;
    // Afterwards the item holds exactly `data` (created when missing, replaced otherwise).
    virtual void write(const Bytes& data, const std::string& service, const std::string& account) = 0;
    // Afterwards no item exists; a missing item is not an error.
    virtual void remove(const std::string& service, const std::string& account) = 0;
};

} // namespace LQBatchRename
