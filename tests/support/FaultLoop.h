#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

namespace LQBatchRename::TestSupport {

// The failure a fault loop gives the call it fails: an errno, the same for every call or chosen by
// the index of the failed call.
using FaultLoopError = std::function<int(int n)>;

inline FaultLoopError always(int error) {
    return [error](int) { return error; };
}

// Fails each call of an operation in turn. For n = 0, 1, … a fresh `Fake` (a port fake with
// `failAt(callIndex, error)` and `failures()`) is told to fail its n-th call with `error(n)`, and
// `attempt(fake, n)` runs the operation over it and checks the invariants the test gives. The loop
// ends after the first attempt in which no call failed, so the operation then ran to completion
// once with every call answering; it fails the test when that takes more than `limit` attempts or
// when an attempt fails fatally. Inside `attempt`, `return` moves on to the next call.
template <class Fake, class Attempt>
void forEachFailingCall(const FaultLoopError& error, Attempt&& attempt, int limit = 200) {
    for (int n = 0;; ++n) {
        ASSERT_LT(n, limit) << "the operation still met a failed call after " << limit << " attempts";
        SCOPED_TRACE("failing call " + std::to_string(n));
        Fake fake;
        fake.failAt(n, error(n));
        attempt(fake, n);
        if (::testing::Test::HasFatalFailure()) return;
        if (fake.failures() == 0) return;
    }
}

template <class Fake, class Attempt>
void forEachFailingCall(int error, Attempt&& attempt, int limit = 200) {
    forEachFailingCall<Fake>(always(error), std::forward<Attempt>(attempt), limit);
}

} // namespace LQBatchRename::TestSupport
