/*
 * Every operation records its call, then throws the exception set for it, and only then touches
 * the map, so a failed write or remove leaves the items unchanged yet still shows in the call
 * list. Tests seed and inspect the map through helpers that record nothing.
 */
#pragma once

// A secret store held in memory for the vault's tests: items by (service, account), every call
// recorded, and any operation told to throw.

#include "Infrastructure/Store/Keychain/KeychainDataEffectV1.h"

#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace LQBatchRename::KeychainTesting {

class InMemoryKeychainDataEffect final : public KeychainDataEffectV1 {
public:
    using Key = std::pair<std::string, std::string>;

    std::optional<Bytes> read(const std::string& service, const std::string& account) override {
        calls.push_back("read " + service + "/" + account);
        if (failRead) std::rethrow_exception(failRead);
        const auto found = items.find({service, account});
        if (found == items.end()) return std::nullopt;
        return found->second;
    }
    void write(const Bytes& data, const std::string& service, const std::string& account) override {
        calls.push_back("write " + service + "/" + account);
        if (failWrite) std::rethrow_exception(failWrite);
        items[{service, account}] = data;
    }
    void remove(const std::string& service, const std::string& account) override {
        calls.push_back("remove " + service + "/" + account);
        if (failRemove) std::rethrow_exception(failRemove);
        // Erasing a key that is not there does nothing, so removing a missing item succeeds.
        items.erase({service, account});
    }

    void store(const Key& key, std::string_view text) { items[key] = Bytes(text.begin(), text.end()); }
    // The marker tells a missing item from one stored with no bytes, which gives an empty string.
    std::string text(const Key& key) const {
        const auto found = items.find(key);
        return found == items.end() ? std::string("<none>") : std::string(found->second.begin(), found->second.end());
    }

    std::map<Key, Bytes> items;
    std::vector<std::string> calls;
    // Null lets the operation succeed; a set pointer makes each later call throw until the test
    // clears it.
    std::exception_ptr failRead;
    std::exception_ptr failWrite;
    std::exception_ptr failRemove;
};

} // namespace LQBatchRename::KeychainTesting
