#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace LQBatchRename::TestSupport {

// The failure a fault loop gives the call it fails: an errno, the same for every call or chosen by
// the index of the failed call.
using FaultLoopError = std::function<int(int n)>;

inline FaultLoopError always(int error) {
    return [error](int) { return error; };
}

// What one attempt tells the loop: whether the operation ran to its end (it did unless the attempt
// says otherwise).
struct FaultLoopOutcome {
    bool completed = true;
};

// Fails each call of an operation in turn. For n = 0, 1, … a fresh `Fake` (a port fake with
// `failAt(callIndex, error)` and `failures()`) is told to fail its n-th call with `error(n)`, and
// `attempt(fake, n)` — or `attempt(fake, n, outcome)`, to report an operation that ended early —
// runs the operation over it and checks the invariants the test gives; inside it, `return` moves
// on to the next call. The loop ends after the first attempt in which no call failed, and the
// operation must then have run to its end. It fails the test when an operation ends early with no
// failed call, when the loop takes more than `limit` attempts, or when an attempt fails fatally.
template <class Fake, class Attempt>
void forEachFailingCall(const FaultLoopError& error, Attempt&& attempt, int limit = 200) {
    for (int n = 0;; ++n) {
        ASSERT_LT(n, limit) << "the operation still met a failed call after " << limit << " attempts";
        SCOPED_TRACE("failing call " + std::to_string(n));
        Fake fake;
        fake.failAt(n, error(n));
        FaultLoopOutcome outcome;
        if constexpr (std::is_invocable_v<Attempt&, Fake&, int, FaultLoopOutcome&>) attempt(fake, n, outcome);
        else attempt(fake, n);
        if (::testing::Test::HasFatalFailure()) return;
        if (fake.failures() == 0) {
            EXPECT_TRUE(outcome.completed) << "the operation ended early though none of its calls failed";
            return;
        }
    }
}

// A fake for an attempt that first sets things up through the fake and only then runs the
// operation under test: the loop's failure counts from `arm()` rather than from the fake's first
// call, so the setup never fails. An attempt that never arms its fake fails the test.
template <class Fake>
class ArmedLater : public Fake {
public:
    void failAt(int callIndex, int error) {
        m_callIndex = callIndex;
        m_error = error;
    }
    void arm() {
        m_armed = true;
        Fake::failAt(Fake::calls() + m_callIndex, m_error);
    }
    int failures() const {
        EXPECT_TRUE(m_armed) << "the attempt never armed its fake";
        return Fake::failures();
    }

private:
    int m_callIndex = 0;
    int m_error = 0;
    bool m_armed = false;
};

template <class Fake, class Attempt>
void forEachFailingCall(int error, Attempt&& attempt, int limit = 200) {
    forEachFailingCall<Fake>(always(error), std::forward<Attempt>(attempt), limit);
}

} // namespace LQBatchRename::TestSupport
