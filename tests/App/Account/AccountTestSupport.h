#pragma once

// A login session for the account centre's tests: the real session adapter over ports the test
// scripts (each can fail, and each can hold its answers until the test releases them), on a serial
// executor and a main executor the test drains by hand.

#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"
#include "support/ManualSerialExecutor.h"

#include "Infrastructure/Scheduling/SerialExecutor.h"
#include "Infrastructure/Services/Auth/AuthContractsV1.h"
#include "Infrastructure/Services/Auth/AuthSessionAdapterV1.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace LQBatchRename::Testing {

// Answers of a port call kept back until the test lets them go.
class HeldAnswers {
public:
    bool holding = false;
    void hold(std::function<void()> answer) { m_held.push_back(std::move(answer)); }
    std::size_t count() const { return m_held.size(); }
    void releaseFirst() {
        auto first = std::move(m_held.front());
        m_held.erase(m_held.begin());
        first();
    }
    void releaseAll() {
        auto held = std::exchange(m_held, {});
        for (auto& answer : held) answer();
    }

private:
    std::vector<std::function<void()>> m_held;
};

template <class T>
void answer(HeldAnswers& held, AuthCompletionV1<T> completion, AuthResultV1<T> result) {
    if (!held.holding) return completion(std::move(result));
    held.hold([completion = std::move(completion), result = std::move(result)]() mutable { completion(std::move(result)); });
}

// Verify and refresh answer with `verified` or fail with `failure`; logout succeeds or fails.
class ScriptedTransport final : public AuthTransportV1 {
public:
    struct Verified {
        std::string subjectID;
        Clock::TimePoint validUntil;
        std::int64_t schemaVersion = AuthEnvelopeV1::schemaVersion;
    };
    std::optional<Verified> verified;
    std::exception_ptr failure =
        std::make_exception_ptr(AuthTransportFailureV1(AuthTransportFailureV1::Case::serviceUnavailable));
    std::exception_ptr logoutFailure;
    HeldAnswers held;
    int logoutCalls = 0;

    void verify(AuthVerificationEnvelopeV1, AuthCompletionV1<AuthVerifiedEnvelopeV1> completion) override {
        answer(held, std::move(completion), outcome());
    }
    void refresh(AuthRefreshEnvelopeV1, AuthCompletionV1<AuthVerifiedEnvelopeV1> completion) override {
        answer(held, std::move(completion), outcome());
    }
    void logout(AuthLogoutEnvelopeV1, AuthCompletionV1<AuthVoidV1> completion) override {
        ++logoutCalls;
        answer(held, std::move(completion),
               logoutFailure ? AuthResultV1<AuthVoidV1>::failure(logoutFailure) : AuthResultV1<AuthVoidV1>::success({}));
    }

private:
    AuthResultV1<AuthVerifiedEnvelopeV1> outcome() const {
        if (!verified) return AuthResultV1<AuthVerifiedEnvelopeV1>::failure(failure);
        return AuthResultV1<AuthVerifiedEnvelopeV1>::success(AuthVerifiedEnvelopeV1(
            verified->schemaVersion, verified->subjectID, verified->validUntil, AuthCredentialV1(std::string_view("issued"))));
    }
};

// Keeps one entry in memory; load and removeAll can be told to fail.
class ScriptedVault final : public AuthCredentialVaultV1 {
public:
    std::optional<AuthCredentialVaultEntryV1> entry;
    bool failLoad = false;
    bool failRemoveAll = false;

    void load(AuthCompletionV1<std::optional<AuthCredentialVaultEntryV1>> completion) override {
        using Result = AuthResultV1<std::optional<AuthCredentialVaultEntryV1>>;
        completion(failLoad ? Result::failure(std::runtime_error("load")) : Result::success(entry));
    }
    void commit(AuthCredentialVaultEntryV1 stored, AuthCompletionV1<AuthVoidV1> completion) override {
        entry = std::move(stored);
        completion(AuthResultV1<AuthVoidV1>::success({}));
    }
    void remove(BatchRenameCore::UUID generation, AuthCompletionV1<AuthVoidV1> completion) override {
        if (entry && entry->generation == generation) entry.reset();
        completion(AuthResultV1<AuthVoidV1>::success({}));
    }
    void removeAll(AuthCompletionV1<AuthVoidV1> completion) override {
        if (failRemoveAll) return completion(AuthResultV1<AuthVoidV1>::failure(std::runtime_error("removeAll")));
        entry.reset();
        completion(AuthResultV1<AuthVoidV1>::success({}));
    }
};

class ScriptedWebAuthority final : public WebAuthorityClearingV1 {
public:
    bool fail = false;
    int clears = 0;
    void clearWebAuthority(AuthCompletionV1<AuthVoidV1> completion) override {
        ++clears;
        completion(fail ? AuthResultV1<AuthVoidV1>::failure(std::runtime_error("web"))
                        : AuthResultV1<AuthVoidV1>::success({}));
    }
};

// The session adapter over the given ports, its executors and a clock the test moves.
struct SessionHarness {
    explicit SessionHarness(std::shared_ptr<AuthTransportV1> transport, std::shared_ptr<AuthCredentialVaultV1> vault,
                            std::shared_ptr<WebAuthorityClearingV1> web)
        : clock(std::make_shared<Fakes::FakeClock>()), serial(std::make_shared<Fakes::ManualSerialExecutor>()),
          adapter(AuthSessionAdapterV1::create(std::move(transport), std::move(vault), std::move(web), main, clock, serial)) {}

    // Runs the adapter's and the main executor's queues until both are empty.
    void drain() {
        while (serial->runAll() + main.runAll() > 0) {
        }
    }

    Fakes::ManualMainExecutor main;
    std::shared_ptr<Fakes::FakeClock> clock;
    std::shared_ptr<Fakes::ManualSerialExecutor> serial;
    std::shared_ptr<AuthSessionAdapterV1> adapter;
};

} // namespace LQBatchRename::Testing
