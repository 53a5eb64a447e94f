/*
 * Implements the three login ports in memory so that a test decides how and, where it matters,
 * when a call ends. A call is recorded before it is answered, so a test can check what was asked
 * even when the operation failed. Apart from held transport calls and held commits, a completion
 * runs inline, before the port method returns. The state is public and has no lock, so the port
 * calls and the test must not touch it at the same time.
 */
#pragma once

// Ports of the login session for tests. The transport holds every completion until the test
// answers it; the vault keeps its entry in memory and can hold its commits or fail an operation;
// the web-authority clearer counts its calls and can fail.

#include "Infrastructure/Services/Auth/AuthContractsV1.h"

#include <cstddef>
#include <stdexcept>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace LQBatchRename::Fakes {

inline std::string bytesOf(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class HeldAuthTransport final : public AuthTransportV1 {
public:
    enum class Call { verify, refresh, logout };
    struct Held {
        Call call;
        std::int64_t schemaVersion;
        BatchRenameCore::UUID requestID;
        std::string bytes; // the evidence or credential sent
        // One of these two is filled for each call: this one for verify and refresh, the other for
        // logout. The test must answer through the one that matches `call`.
        AuthCompletionV1<AuthVerifiedEnvelopeV1> answerVerified;
        AuthCompletionV1<AuthVoidV1> answerLogout;
    };

    void verify(AuthVerificationEnvelopeV1 e, AuthCompletionV1<AuthVerifiedEnvelopeV1> completion) override {
        held.push_back({Call::verify, e.schemaVersion, e.requestID, bytesOf(e.evidence.storage()), std::move(completion), {}});
    }
    void refresh(AuthRefreshEnvelopeV1 e, AuthCompletionV1<AuthVerifiedEnvelopeV1> completion) override {
        held.push_back({Call::refresh, e.schemaVersion, e.requestID, bytesOf(e.credential.storage()), std::move(completion), {}});
    }
    void logout(AuthLogoutEnvelopeV1 e, AuthCompletionV1<AuthVoidV1> completion) override {
        held.push_back({Call::logout, e.schemaVersion, e.requestID, bytesOf(e.credential.storage()), {}, std::move(completion)});
    }

    // Answers the oldest held call and forgets it.
    Held take() {
        // Needs at least one held call, since front() on an empty deque is undefined. The entry
        // leaves the queue before the caller answers it, so a call made in response is queued on
        // its own.
        Held first = std::move(held.front());
        held.pop_front();
        return first;
    }

    std::deque<Held> held;
};

class MemoryAuthVault final : public AuthCredentialVaultV1 {
public:
    enum class Op { load, commit, remove, removeAll };

    void load(AuthCompletionV1<std::optional<AuthCredentialVaultEntryV1>> completion) override {
        calls.push_back(Op::load);
        if (failing == Op::load) return completion(AuthResultV1<std::optional<AuthCredentialVaultEntryV1>>::failure(std::runtime_error("load")));
        completion(AuthResultV1<std::optional<AuthCredentialVaultEntryV1>>::success(entry));
    }
    void commit(AuthCredentialVaultEntryV1 e, AuthCompletionV1<AuthVoidV1> completion) override {
        calls.push_back(Op::commit);
        if (failing == Op::commit) return completion(AuthResultV1<AuthVoidV1>::failure(std::runtime_error("commit")));
        // The entry is stored before the completion may be held back, so a test can see a written
        // credential whose commit has not been answered yet.
        entry = std::move(e);
        // Reads the generation from `entry` because `e` has just been moved from.
        committedGenerations.push_back(entry->generation);
        if (holdCommits) {
            heldCommits.push_back(std::move(completion));
            return;
        }
        completion(AuthResultV1<AuthVoidV1>::success({}));
    }
    void remove(BatchRenameCore::UUID generation, AuthCompletionV1<AuthVoidV1> completion) override {
        calls.push_back(Op::remove);
        removedGenerations.push_back(generation);
        if (failing == Op::remove) return completion(AuthResultV1<AuthVoidV1>::failure(std::runtime_error("remove")));
        // Removes the entry only if its generation matches. With generation B stored, removing A
        // leaves B in place and still reports success.
        if (entry && entry->generation == generation) entry.reset();
        completion(AuthResultV1<AuthVoidV1>::success({}));
    }
    void removeAll(AuthCompletionV1<AuthVoidV1> completion) override {
        calls.push_back(Op::removeAll);
        // A failing removeAll leaves the entry stored.
        if (failing == Op::removeAll) return completion(AuthResultV1<AuthVoidV1>::failure(std::runtime_error("removeAll")));
        entry.reset();
        completion(AuthResultV1<AuthVoidV1>::success({}));
    }

    void releaseCommit() {
        // Needs a held commit. It only reports success and does not write the entry again, so an
        // entry removed in the meantime stays removed.
        auto completion = std::move(heldCommits.front());
        heldCommits.pop_front();
        completion(AuthResultV1<AuthVoidV1>::success({}));
    }

    std::optional<AuthCredentialVaultEntryV1> entry;
    // Names the one operation that fails until this is changed; empty means that all of them
    // succeed.
    std::optional<Op> failing;
    bool holdCommits = false;
    std::deque<AuthCompletionV1<AuthVoidV1>> heldCommits;
    std::vector<Op> calls;
    // Lists only commits that wrote their entry, held ones included. `removedGenerations` also
    // lists removals that were then made to fail.
    std::vector<BatchRenameCore::UUID> committedGenerations;
    std::vector<BatchRenameCore::UUID> removedGenerations;
};

class CountingWebAuthorityClearer final : public WebAuthorityClearingV1 {
public:
    void clearWebAuthority(AuthCompletionV1<AuthVoidV1> completion) override {
        // Counts attempts, so a clearing that fails is counted too.
        ++clears;
        if (failing) return completion(AuthResultV1<AuthVoidV1>::failure(std::runtime_error("web")));
        completion(AuthResultV1<AuthVoidV1>::success({}));
    }
    int clears = 0;
    bool failing = false;
};

} // namespace LQBatchRename::Fakes
