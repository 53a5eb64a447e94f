/*
 * Carries out each vault operation in one place, Core, which turns entries into envelope bytes or
 * back and calls the store effect. The synchronous methods call Core directly on the calling
 * thread and throw. The completion forms post the same Core call to the executor, where outcomeOf
 * turns its return value or exception into a result. Both forms therefore share one set of error
 * rules: whatever the effect throws leaves Core as a KeychainVaultErrorV1, and a missing item is
 * an ordinary answer, not an error.
 */
#include "Infrastructure/Store/Keychain/KeychainAuthCredentialVaultV1.h"

#include "Infrastructure/Store/Keychain/KeychainStoredEnvelope.h"
#include "Infrastructure/Store/Keychain/KeychainVaultErrorV1.h"

#include <exception>
#include <utility>

namespace LQBatchRename {

namespace {

using Case = KeychainVaultErrorV1::Case;

[[noreturn]] void fail(Case kind) { throw KeychainVaultErrorV1(kind); }

// A read or a removal that failed: a store that did not answer in time stays a time-out (the user
// is told to unlock and retry); every other failure is the store's refusal.
[[noreturn]] void failEffect() {
    // Callable only from inside a catch block: the bare throw raises the exception being handled
    // again so that it can be sorted by type, and with none in flight it would end the process.
    try {
        throw;
    } catch (const KeychainVaultErrorV1& error) {
        // Leaves the function at once; the catch (...) below belongs to the same try and does not
        // see it.
        if (error.kind == Case::timedOut) throw;
    } catch (...) {
    }
    // Vault errors of the other kinds arrive here too, so the effect's own kind survives only when
    // it is timedOut.
    fail(Case::effectFailure);
}

// Wipes the envelope bytes (they hold the credential) when they go out of scope.
struct WipedBytes {
    // Taken by move, which hands over the vector's buffer, so no second copy is left behind
    // unwiped.
    KeychainDataEffectV1::Bytes bytes;
    explicit WipedBytes(KeychainDataEffectV1::Bytes value) : bytes(std::move(value)) {}
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    ~WipedBytes() { KeychainStoredEnvelope::wipe(bytes.data(), bytes.size()); }
};

// Runs one synchronous operation and hands its outcome to the completion.
template <class T, class Operation>
AuthResultV1<T> outcomeOf(Operation&& operation) {
    try {
        if constexpr (std::is_same_v<T, AuthVoidV1>) {
            operation();
            return AuthResultV1<T>::success(AuthVoidV1{});
        } else {
            return AuthResultV1<T>::success(operation());
        }
    } catch (...) {
        // Keeps the thrown object with its type, so the receiver can still tell a
        // KeychainVaultErrorV1 and its kind.
        return AuthResultV1<T>::failure(std::current_exception());
    }
}

} // namespace

struct KeychainAuthCredentialVaultV1::Core {
    KeychainVaultConfigurationV1 configuration;
    std::shared_ptr<KeychainDataEffectV1> effect;

    std::optional<AuthCredentialVaultEntryV1> load() {
        std::optional<KeychainDataEffectV1::Bytes> read;
        try {
            read = effect->read(configuration.service(), configuration.account());
        } catch (...) {
            failEffect();
        }
        if (!read) return std::nullopt;
        WipedBytes data(std::move(*read));
        // Decoding stays outside the try above, because failEffect would turn
        // invalidStoredEnvelope into effectFailure.
        auto entry = KeychainStoredEnvelope::decode(data.bytes);
        if (!entry) fail(Case::invalidStoredEnvelope);
        return entry;
    }

    // Passes on a KeychainVaultErrorV1 of whatever kind, unlike load and removeItem. Encoding runs
    // inside the try as well, so running out of memory there is reported as effectFailure.
    void commit(const AuthCredentialVaultEntryV1& entry) {
        try {
            WipedBytes data(KeychainStoredEnvelope::encode(entry));
            effect->write(data.bytes, configuration.service(), configuration.account());
        } catch (const KeychainVaultErrorV1&) {
            throw;
        } catch (...) {
            fail(Case::effectFailure);
        }
    }

    void removeItem() {
        try {
            effect->remove(configuration.service(), configuration.account());
        } catch (...) {
            failEffect();
        }
    }

    // With generation B stored, removing A returns normally and leaves B in place, as does
    // removing from an empty store. An item that cannot be decoded makes load throw, so nothing is
    // deleted; removeAll skips load for that reason.
    void remove(const BatchRenameCore::UUID& generation) {
        const auto stored = load();
        if (!stored || stored->generation != generation) return;
        removeItem();
    }
};

KeychainAuthCredentialVaultV1::KeychainAuthCredentialVaultV1(KeychainVaultConfigurationV1 configuration,
                                                             std::shared_ptr<KeychainDataEffectV1> effect,
                                                             std::shared_ptr<SerialExecutor> executor)
    : m_core(std::make_shared<Core>(Core{std::move(configuration), std::move(effect)})),
      m_executor(std::move(executor)) {}

const KeychainVaultConfigurationV1& KeychainAuthCredentialVaultV1::configuration() const {
    return m_core->configuration;
}

std::optional<AuthCredentialVaultEntryV1> KeychainAuthCredentialVaultV1::load() { return m_core->load(); }

void KeychainAuthCredentialVaultV1::commit(const AuthCredentialVaultEntryV1& entry) { m_core->commit(entry); }

void KeychainAuthCredentialVaultV1::remove(const BatchRenameCore::UUID& generation) { m_core->remove(generation); }

void KeychainAuthCredentialVaultV1::removeAll() { m_core->removeItem(); }

// The tasks hold the vault's state, not the vault, so a call already made still completes once.
void KeychainAuthCredentialVaultV1::load(AuthCompletionV1<std::optional<AuthCredentialVaultEntryV1>> completion) {
    m_executor->post([core = m_core, completion = std::move(completion)] {
        // The outcome is complete before the completion is called, so an exception from the
        // completion itself is not caught here and cannot cause a second call. A missing item
        // arrives as a success holding nullopt.
        completion(outcomeOf<std::optional<AuthCredentialVaultEntryV1>>([&] { return core->load(); }));
    });
}

void KeychainAuthCredentialVaultV1::commit(AuthCredentialVaultEntryV1 entry, AuthCompletionV1<AuthVoidV1> completion) {
    m_executor->post([core = m_core, entry = std::move(entry), completion = std::move(completion)] {
        completion(outcomeOf<AuthVoidV1>([&] { core->commit(entry); }));
    });
}

void KeychainAuthCredentialVaultV1::remove(BatchRenameCore::UUID generation, AuthCompletionV1<AuthVoidV1> completion) {
    m_executor->post([core = m_core, generation, completion = std::move(completion)] {
        completion(outcomeOf<AuthVoidV1>([&] { core->remove(generation); }));
    });
}

void KeychainAuthCredentialVaultV1::removeAll(AuthCompletionV1<AuthVoidV1> completion) {
    m_executor->post([core = m_core, completion = std::move(completion)] {
        completion(outcomeOf<AuthVoidV1>([&] { core->removeItem(); }));
    });
}

} // namespace LQBatchRename
