/*
 * Drives the login session adapter through verification, restore, logout and invalidation, with
 * ports, clock and executors in the test's hands. A fixture helper posts one operation, drains
 * both executors and returns the slot its completion fills. If the transport holds a call, the
 * slot stays empty until the test answers it, and between those two points a test can replace the
 * attempt, log out or destroy the adapter. The tests then compare three things: the operation's
 * answer, the snapshot the adapter reports, and what the vault and web fakes recorded. One test
 * runs on the adapter's own worker thread instead of the manual serial executor.
 */
#include "Infrastructure/Services/Auth/AuthSessionAdapterV1.h"

#include "Infrastructure/Services/Auth/AuthPlaceholdersV1.h"
#include "Infrastructure/Services/Auth/AuthPortFakes.h"
#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"
#include "support/ManualSerialExecutor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace LQBatchRename {
namespace {

using namespace std::chrono_literals;
using BatchRenameCore::UUID;
using Fakes::HeldAuthTransport;
using Fakes::MemoryAuthVault;
using Snapshot = AuthSessionSnapshotV1;
using Status = AuthSessionStatusV1;
using Error = AuthSessionAdapterErrorV1;
using Failure = AuthTransportFailureV1;
using Disposition = AuthLogoutRemoteDispositionV1;
using VaultOp = MemoryAuthVault::Op;

// Shared because the completion may run long after the helper that made it has returned. An empty
// optional means no answer yet, which differs from an answer that is a failure.
template <class T>
using Slot = std::shared_ptr<std::optional<AuthResultV1<T>>>;

// Makes a slot and the completion that fills it. The completion owns a reference to the slot, so a
// late answer always has somewhere to go, and a second answer is reported as a test failure.
template <class T>
std::pair<Slot<T>, AuthCompletionV1<T>> slot() {
    auto s = std::make_shared<std::optional<AuthResultV1<T>>>();
    return {s, [s](AuthResultV1<T> result) {
                EXPECT_FALSE(s->has_value()) << "a completion ran twice";
                s->emplace(std::move(result));
            }};
}

// Returns the adapter's error, or nullopt if the operation succeeded. An unanswered slot or a
// foreign exception also gives nullopt, but records a test failure, so it can't pass for a
// success.
template <class T>
std::optional<Error> errorOf(const Slot<T>& s) {
    if (!s->has_value()) {
        ADD_FAILURE() << "the operation has not answered";
        return std::nullopt;
    }
    if ((*s)->succeeded()) return std::nullopt;
    try {
        // An exception_ptr can't be inspected directly; rethrowing it is how the type becomes
        // known.
        std::rethrow_exception((*s)->error());
    } catch (const Error& e) {
        return e;
    } catch (...) {
        ADD_FAILURE() << "an error that is not the adapter's";
        return std::nullopt;
    }
}

// Throws when there is no value, because an arbitrary T can't be made up. GoogleTest reports the
// exception as a failure and leaves the test body.
template <class T>
T valueOf(const Slot<T>& s) {
    if (!s->has_value() || !(*s)->succeeded()) {
        ADD_FAILURE() << "the operation did not succeed";
        throw std::logic_error("no value");
    }
    return (*s)->value();
}

// Builds a snapshot with neither subject nor valid-until. Comparing with it therefore also proves
// that a session that ended left none of these behind.
Snapshot snapshotOf(Status status, std::optional<UUID> requestID = std::nullopt) {
    return Snapshot{status, requestID, std::nullopt, std::nullopt};
}

// Members are initialised in the order they are declared, so `adapter` has to come after
// everything that create() receives. GoogleTest builds a new fixture for each test but not for
// each table row, so the table tests make a new adapter per row and reset the shared fakes
// themselves.
class AuthSessionAdapter : public ::testing::Test {
protected:
    std::shared_ptr<Fakes::FakeClock> clock = std::make_shared<Fakes::FakeClock>();
    Fakes::ManualMainExecutor main;
    std::shared_ptr<Fakes::ManualSerialExecutor> serial = std::make_shared<Fakes::ManualSerialExecutor>();
    std::shared_ptr<HeldAuthTransport> transport = std::make_shared<HeldAuthTransport>();
    std::shared_ptr<MemoryAuthVault> vault = std::make_shared<MemoryAuthVault>();
    std::shared_ptr<Fakes::CountingWebAuthorityClearer> web = std::make_shared<Fakes::CountingWebAuthorityClearer>();
    std::shared_ptr<AuthSessionAdapterV1> adapter =
        AuthSessionAdapterV1::create(transport, vault, web, main, clock, serial);

    // Work can go back and forth between the two executors, so one pass over each is not enough.
    // The loop stops after a pass in which both return 0.
    void drain() {
        while (serial->runAll() + main.runAll() > 0) {
        }
    }

    Slot<Snapshot> begin(const std::string& evidence, UUID requestID) {
        auto [s, c] = slot<Snapshot>();
        adapter->beginVerification(AuthEvidenceV1(evidence), requestID, c);
        drain();
        return s;
    }
    // The returned slot is often still empty: draining ends when the transport holds the call, and
    // `answer` or `answerError` carries it on.
    Slot<Snapshot> verify() {
        auto [s, c] = slot<Snapshot>();
        adapter->verifyPending(c);
        drain();
        return s;
    }
    Slot<Snapshot> restore(UUID requestID) {
        auto [s, c] = slot<Snapshot>();
        adapter->restoreAndRefresh(requestID, c);
        drain();
        return s;
    }
    // Answers at once if no credential is known. Otherwise the slot stays empty until the held
    // logout call is answered through its own completion, as `answer` serves only verify and
    // refresh.
    Slot<Disposition> logout(UUID requestID) {
        auto [s, c] = slot<Disposition>();
        adapter->logout(requestID, c);
        drain();
        return s;
    }
    Slot<Snapshot> invalidate(AuthInvalidationReasonV1 reason) {
        auto [s, c] = slot<Snapshot>();
        adapter->applyAuthoritativeInvalidation(reason, c);
        drain();
        return s;
    }
    // Asks the adapter as any caller would, so it drains as well and lets other posted work go
    // forward. It throws if no snapshot comes back.
    Snapshot current() {
        auto [s, c] = slot<Snapshot>();
        adapter->currentSnapshot(c);
        drain();
        return valueOf(s);
    }

    // The defaults give a version and credential that pass. Subject and valid-until are used as
    // given, which is how the tests build envelopes that must be refused.
    AuthVerifiedEnvelopeV1 envelope(std::string subject, Clock::TimePoint validUntil, std::string credential = "cred",
                                    std::int64_t schemaVersion = AuthEnvelopeV1::schemaVersion) {
        return AuthVerifiedEnvelopeV1(schemaVersion, std::move(subject), validUntil, AuthCredentialV1(credential));
    }
    // Answers the oldest held call, which is not always the latest attempt. There must be one, and
    // it must be a verify or a refresh.
    void answer(AuthVerifiedEnvelopeV1 verified) {
        transport->take().answerVerified(AuthResultV1<AuthVerifiedEnvelopeV1>::success(std::move(verified)));
        drain();
    }
    // Takes any error type, so a test can send a transport failure or something the adapter
    // doesn't know.
    template <class E>
    void answerError(E error) {
        transport->take().answerVerified(AuthResultV1<AuthVerifiedEnvelopeV1>::failure(std::move(error)));
        drain();
    }

    // A verified session for `subject` holding credential "cred".
    Snapshot signIn(UUID requestID, const std::string& subject = "user-1") {
        // Works only where a new verification is allowed and no older call is held: after a
        // refused begin there would be no call to answer, and `answer` would take an older one
        // first.
        begin("evidence", requestID);
        auto verifying = verify();
        answer(envelope(subject, clock->now() + 1h));
        return valueOf(verifying);
    }
    void storeCredential(const std::string& credential) {
        // Writes straight into the fake, past commit(), so neither `calls` nor
        // `committedGenerations` shows it. The adapter meets it as a credential it did not store
        // itself.
        vault->entry.emplace(UUID::random(), AuthCredentialV1(credential));
    }
};

// Uses the placeholder ports instead of the fakes: the empty vault lets a restore end as signed
// out, and the transport answers every verification with serviceUnavailable.
TEST(AuthSessionAdapterPlaceholders, RestoreVerifyAndLogoutEndAsTheCompositionExpects) {
    Fakes::ManualMainExecutor main;
    auto serial = std::make_shared<Fakes::ManualSerialExecutor>();
    auto adapter = AuthSessionAdapterV1::create(
        std::make_shared<FailClosedAuthTransportV1>(), std::make_shared<EmptyAuthCredentialVaultV1>(),
        std::make_shared<LocalWebAuthorityClearerV1>(), main, std::make_shared<Fakes::FakeClock>(), serial);
    auto drain = [&] {
        while (serial->runAll() + main.runAll() > 0) {
        }
    };
    const UUID r = UUID::random();

    auto [restored, restoreDone] = slot<Snapshot>();
    adapter->restoreAndRefresh(UUID::random(), restoreDone);
    EXPECT_FALSE(restored->has_value()) << "answers arrive through the executors, never inline";
    drain();
    EXPECT_EQ(valueOf(restored), snapshotOf(Status::signedOut));

    auto [begun, beginDone] = slot<Snapshot>();
    adapter->beginVerification(AuthEvidenceV1("e"), r, beginDone);
    drain();
    EXPECT_EQ(valueOf(begun), snapshotOf(Status::pendingVerification, r));
    for (int attempt = 0; attempt < 2; ++attempt) { // the attempt stays pending, so it can be repeated
        auto [verified, verifyDone] = slot<Snapshot>();
        adapter->verifyPending(verifyDone);
        drain();
        EXPECT_EQ(errorOf(verified), Error::transport(Failure::Case::serviceUnavailable));
        auto [now, nowDone] = slot<Snapshot>();
        adapter->currentSnapshot(nowDone);
        drain();
        // The status has changed but the request is still r, and that kept attempt is what the
        // second round verifies again.
        EXPECT_EQ(valueOf(now), snapshotOf(Status::serviceUnavailable, r));
    }

    auto [loggedOut, logoutDone] = slot<Disposition>();
    adapter->logout(UUID::random(), logoutDone);
    drain();
    // No verification succeeded and the vault is empty, so there is no credential to withdraw from
    // the service.
    EXPECT_EQ(valueOf(loggedOut), Disposition::notRequired);
    auto [after, afterDone] = slot<Snapshot>();
    adapter->currentSnapshot(afterDone);
    drain();
    EXPECT_EQ(valueOf(after), snapshotOf(Status::signedOut));
}

TEST(AuthSessionAdapterThreads, RunsOnItsOwnWorkerAndAnswersOnTheMainExecutor) {
    Fakes::ManualMainExecutor main;
    // Created without clock and serial executor, so the adapter works on a thread of its own while
    // `main` still runs only when this test calls it.
    auto adapter = AuthSessionAdapterV1::create(std::make_shared<FailClosedAuthTransportV1>(),
                                                std::make_shared<EmptyAuthCredentialVaultV1>(),
                                                std::make_shared<LocalWebAuthorityClearerV1>(), main);
    const std::thread::id testThread = std::this_thread::get_id();
    auto [verified, verifyDone] = slot<Snapshot>();
    std::thread::id answeredOn;
    // Its answer is not needed. verifyPending is posted right behind it without waiting, so the
    // test relies on the worker taking the two in order.
    adapter->beginVerification(AuthEvidenceV1("e"), UUID::random(), [](AuthResultV1<Snapshot>) {});
    adapter->verifyPending([&, done = verifyDone](AuthResultV1<Snapshot> result) {
        answeredOn = std::this_thread::get_id();
        done(std::move(result));
    });
    // The slot is filled inside main.runAll() on this very thread, so reading it here needs no
    // lock. The short sleep gives the worker time between rounds.
    while (!verified->has_value()) {
        main.runAll();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(answeredOn, testThread);
    EXPECT_EQ(errorOf(verified), Error::transport(Failure::Case::serviceUnavailable));
    adapter.reset(); // joins the worker
}

TEST_F(AuthSessionAdapter, VerificationCommitsTheCredentialAndPublishesTheSubject) {
    const UUID r = UUID::random();
    EXPECT_EQ(valueOf(begin("evidence-bytes", r)), snapshotOf(Status::pendingVerification, r));
    auto verifying = verify();
    ASSERT_EQ(transport->held.size(), 1u);
    EXPECT_EQ(transport->held.front().call, HeldAuthTransport::Call::verify);
    EXPECT_EQ(transport->held.front().schemaVersion, 1);
    EXPECT_EQ(transport->held.front().requestID, r);
    EXPECT_EQ(transport->held.front().bytes, "evidence-bytes");
    // Sending the evidence does not yet change the published state; it stays pending while the
    // transport holds the call.
    EXPECT_EQ(current(), snapshotOf(Status::pendingVerification, r));

    // One millisecond ahead is accepted, whereas the table of invalid envelopes refuses 0 ms, so
    // valid-until must lie strictly after now.
    const Clock::TimePoint validUntil = clock->now() + 1ms;
    answer(envelope("user-1", validUntil, "issued-credential"));
    const Snapshot expected{Status::verified, r, std::string("user-1"), validUntil};
    EXPECT_EQ(valueOf(verifying), expected);
    EXPECT_EQ(current(), expected);
    ASSERT_TRUE(vault->entry.has_value());
    EXPECT_EQ(vault->entry->credential, AuthCredentialV1("issued-credential"));
    // One verification makes one commit, and signing in leaves the web state alone.
    EXPECT_EQ(vault->committedGenerations.size(), 1u);
    EXPECT_EQ(web->clears, 0);

    // Signed in: another verification is refused and the session stays.
    EXPECT_EQ(errorOf(begin("again", UUID::random())), Error::invalidTransition());
    EXPECT_EQ(current(), expected);
}

TEST_F(AuthSessionAdapter, VerifyingWithNothingPendingIsRefused) {
    EXPECT_EQ(errorOf(verify()), Error::invalidTransition());
    // The refusal comes from the adapter's own state, without asking the service.
    EXPECT_TRUE(transport->held.empty());
    EXPECT_EQ(current(), snapshotOf(Status::signedOut));
}

// A second beginVerification displaces an attempt that is waiting on the transport.
TEST_F(AuthSessionAdapter, ReplacedAttemptChangesNothingWhenItsAnswerArrives) {
    // With `failure` set the first attempt is answered with that error. Otherwise it gets an
    // envelope, whose subject is empty if `validEnvelope` is false.
    struct Row {
        const char* name;
        bool validEnvelope;
        std::optional<Failure::Case> failure;
        Error expected;
    };
    // A displaced attempt ends as superseded whether the service accepted it or failed. The last
    // row shows an order of checks: an invalid envelope is reported as invalid even though the
    // attempt was displaced.
    const Row rows[] = {
        {"valid", true, std::nullopt, Error::superseded()},
        {"offline", false, Failure::Case::offline, Error::superseded()},
        {"revoked", false, Failure::Case::revoked, Error::superseded()},
        {"invalidEnvelope", false, std::nullopt, Error::invalidVerifiedEnvelope()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts signed out with a new adapter, but transport, vault and web are the same
        // objects throughout.
        auto fresh = AuthSessionAdapterV1::create(transport, vault, web, main, clock, serial);
        adapter = fresh;
        const UUID first = UUID::random();
        const UUID second = UUID::random();
        begin("first", first);
        auto firstVerify = verify();
        // The first verify is still held and the second attempt has sent nothing yet, so the
        // answer below reaches the first one.
        begin("second", second);
        if (row.failure) {
            answerError(Failure(*row.failure));
        } else {
            answer(envelope(row.validEnvelope ? "user" : "", clock->now() + 1h));
        }
        EXPECT_EQ(errorOf(firstVerify), row.expected);
        EXPECT_EQ(current(), snapshotOf(Status::pendingVerification, second));
        EXPECT_FALSE(vault->entry.has_value());
        EXPECT_TRUE(vault->calls.empty()) << "the vault is not touched for a displaced attempt";
        EXPECT_EQ(web->clears, 0);

        // The second attempt is still the one that counts.
        auto secondVerify = verify();
        EXPECT_EQ(transport->held.front().bytes, "second");
        answer(envelope("user-2", clock->now() + 1h));
        EXPECT_EQ(valueOf(secondVerify).status, Status::verified);
        // The second attempt stored an entry and recorded its calls. The next row expects an
        // untouched vault, so both have to go.
        vault->entry.reset();
        vault->calls.clear();
    }
}

TEST_F(AuthSessionAdapter, LogoutWhileVerifyWaitsOnTheTransportWins) {
    // The failing row uses revoked because for a live attempt that failure clears the vault and
    // the web state. Here it must do neither.
    for (bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "transport failure" : "valid answer");
        adapter = AuthSessionAdapterV1::create(transport, vault, web, main, clock, serial);
        web->clears = 0;
        begin("evidence", UUID::random());
        auto verifying = verify();
        // The attempt never got as far as a commit, so there is no credential to withdraw.
        EXPECT_EQ(valueOf(logout(UUID::random())), Disposition::notRequired);
        // The logout clears the web state itself, so the later check compares with this count and
        // not with 0.
        const int clearsAfterLogout = web->clears;
        if (failing) {
            answerError(Failure(Failure::Case::revoked));
        } else {
            answer(envelope("user", clock->now() + 1h));
        }
        EXPECT_EQ(errorOf(verifying), Error::superseded());
        EXPECT_EQ(current(), snapshotOf(Status::signedOut));
        EXPECT_FALSE(vault->entry.has_value());
        EXPECT_TRUE(vault->committedGenerations.empty());
        EXPECT_EQ(web->clears, clearsAfterLogout);
    }
}

TEST_F(AuthSessionAdapter, EntryCommittedDuringLogoutIsWithdrawnByItsGeneration) {
    vault->holdCommits = true;
    begin("evidence", UUID::random());
    auto verifying = verify();
    answer(envelope("user", clock->now() + 1h)); // the commit is now under way
    ASSERT_EQ(vault->heldCommits.size(), 1u);

    // The slot stays empty for now: the logout found the written credential and waits for the
    // service to answer.
    auto loggingOut = logout(UUID::random());
    EXPECT_EQ(current(), snapshotOf(Status::signedOut));
    // The commit lands after the logout cleared the vault, as a slower store would let it.
    vault->releaseCommit();
    drain();

    EXPECT_EQ(errorOf(verifying), Error::superseded());
    ASSERT_EQ(vault->removedGenerations.size(), 1u);
    // releaseCommit() doesn't write the entry again, so this recorded removal, carrying the
    // generation just committed, is the real proof that the late commit was withdrawn.
    EXPECT_EQ(vault->removedGenerations.front(), vault->committedGenerations.front());
    EXPECT_FALSE(vault->entry.has_value()) << "the credential of an ended session stays stored";
    EXPECT_EQ(current(), snapshotOf(Status::signedOut));
    // The store already showed the credential being written, so the logout withdraws it remotely too.
    ASSERT_EQ(transport->held.size(), 1u);
    EXPECT_EQ(transport->held.front().call, HeldAuthTransport::Call::logout);
    EXPECT_EQ(transport->held.front().bytes, "cred");
    transport->take().answerLogout(AuthResultV1<AuthVoidV1>::success({}));
    drain();
    EXPECT_EQ(valueOf(loggingOut), Disposition::confirmed);
}

TEST_F(AuthSessionAdapter, WithdrawingALateEntryLeavesANewerOneAlone) {
    // With commits held, the first writes generation A and the second replaces it with B before
    // either is answered. Releasing the first makes the adapter remove A, which doesn't match the
    // stored B, and releasing the second completes the sign-in.
    vault->holdCommits = true;
    begin("first", UUID::random());
    auto first = verify();
    answer(envelope("user-1", clock->now() + 1h)); // first commit under way
    // Allowed because the first attempt counts as verified only once its commit is answered. A
    // finished sign-in would refuse a new attempt.
    begin("second", UUID::random());               // displaces it
    auto second = verify();
    answer(envelope("user-2", clock->now() + 1h, "second-credential")); // second commit under way
    ASSERT_EQ(vault->heldCommits.size(), 2u);
    vault->releaseCommit(); // the first lands after the second wrote its entry
    vault->releaseCommit();
    drain();
    EXPECT_EQ(errorOf(first), Error::superseded());
    EXPECT_EQ(valueOf(second).subjectID, std::optional<std::string>("user-2"));
    ASSERT_EQ(vault->committedGenerations.size(), 2u);
    // Exactly one removal, and it names the first generation. Removing everything, or whatever is
    // stored, would cost the second session its credential.
    EXPECT_EQ(vault->removedGenerations, std::vector<UUID>{vault->committedGenerations.front()});
    ASSERT_TRUE(vault->entry.has_value());
    EXPECT_EQ(vault->entry->generation, vault->committedGenerations.back());
    EXPECT_EQ(vault->entry->credential, AuthCredentialV1("second-credential"));
}

TEST_F(AuthSessionAdapter, InvalidVerifiedEnvelopesEndTheSessionOrAreRefused) {
    struct Row {
        const char* name;
        std::string subject;
        // Offset of valid-until from the clock's present time; zero and negative values give an
        // envelope that has already run out.
        std::chrono::milliseconds ahead;
        std::int64_t schemaVersion;
        Error expected;
        // True if the answer ends the session: status expired, request dropped, vault and web
        // state cleared. An unknown schema version only refuses the answer and leaves the attempt
        // pending.
        bool ends;
    };
    const Row rows[] = {
        {"validUntilEqualsNow", "user", 0ms, 1, Error::invalidVerifiedEnvelope(), true},
        {"validUntilPast", "user", -1ms, 1, Error::invalidVerifiedEnvelope(), true},
        {"emptySubject", "", 1h, 1, Error::invalidVerifiedEnvelope(), true},
        {"schemaVersionTwo", "user", 1h, 2, Error::unsupportedEnvelopeVersion(), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        adapter = AuthSessionAdapterV1::create(transport, vault, web, main, clock, serial);
        // Puts a credential in place first, so the row can tell a cleared vault from one that was
        // never filled.
        storeCredential("stored");
        web->clears = 0;
        const UUID r = UUID::random();
        begin("evidence", r);
        auto verifying = verify();
        answer(envelope(row.subject, clock->now() + row.ahead, "cred", row.schemaVersion));
        EXPECT_EQ(errorOf(verifying), row.expected);
        if (row.ends) {
            EXPECT_EQ(current(), snapshotOf(Status::expired));
            EXPECT_FALSE(vault->entry.has_value());
            EXPECT_EQ(web->clears, 1);
            EXPECT_EQ(errorOf(verify()), Error::invalidTransition());
        } else {
            EXPECT_EQ(current(), snapshotOf(Status::pendingVerification, r));
            EXPECT_TRUE(vault->entry.has_value());
            EXPECT_EQ(web->clears, 0);
        }
    }
}

TEST_F(AuthSessionAdapter, TransportFailuresOfAVerification) {
    struct Row {
        const char* name;
        // Kept as an exception_ptr so that rows can carry transport failures, a standard exception
        // and the adapter's own error in one type.
        std::exception_ptr thrown;
        Error expected;
        Status status;
        // Opposite to `clears` in every row: a failure either leaves the attempt to be repeated
        // and touches nothing, or ends it and clears both the vault and the web state.
        bool keepsAttempt;
        bool clears;
    };
    // Offline and serviceUnavailable are passing troubles and keep the attempt, and an unknown
    // exception is treated as serviceUnavailable. Rejected, expired and revoked are verdicts of
    // the service and end it. An error of the adapter's own type comes through as it is, with the
    // status still pending.
    const Row rows[] = {
        {"offline", std::make_exception_ptr(Failure(Failure::Case::offline)),
         Error::transport(Failure::Case::offline), Status::offline, true, false},
        {"serviceUnavailable", std::make_exception_ptr(Failure(Failure::Case::serviceUnavailable)),
         Error::transport(Failure::Case::serviceUnavailable), Status::serviceUnavailable, true, false},
        {"otherError", std::make_exception_ptr(std::runtime_error("socket")),
         Error::transport(Failure::Case::serviceUnavailable), Status::serviceUnavailable, true, false},
        {"rejected", std::make_exception_ptr(Failure(Failure::Case::verificationRejected)),
         Error::transport(Failure::Case::verificationRejected), Status::verificationRejected, false, true},
        {"expired", std::make_exception_ptr(Failure(Failure::Case::expired)),
         Error::transport(Failure::Case::expired), Status::expired, false, true},
        {"revoked", std::make_exception_ptr(Failure(Failure::Case::revoked)),
         Error::transport(Failure::Case::revoked), Status::revoked, false, true},
        {"adapterErrorPassesUnchanged", std::make_exception_ptr(Error::vaultOperationFailed()),
         Error::vaultOperationFailed(), Status::pendingVerification, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        adapter = AuthSessionAdapterV1::create(transport, vault, web, main, clock, serial);
        storeCredential("stored");
        web->clears = 0;
        const UUID r = UUID::random();
        begin("evidence", r);
        auto verifying = verify();
        transport->take().answerVerified(AuthResultV1<AuthVerifiedEnvelopeV1>::failure(row.thrown));
        drain();
        EXPECT_EQ(errorOf(verifying), row.expected);
        const bool keepsRequest = row.keepsAttempt;
        // The request ID goes together with the attempt: r is still reported while it can be
        // repeated, and no request once it has ended.
        EXPECT_EQ(current(), snapshotOf(row.status, keepsRequest ? std::optional<UUID>(r) : std::nullopt));
        EXPECT_EQ(vault->entry.has_value(), !row.clears);
        EXPECT_EQ(web->clears, row.clears ? 1 : 0);
        auto again = verify();
        if (row.keepsAttempt) {
            ASSERT_EQ(transport->held.size(), 1u) << "the pending attempt can be repeated";
            // The repeated verify is left unanswered. Rows share the transport, so the next row's
            // take() would otherwise pick up this older call.
            transport->held.clear();
        } else {
            EXPECT_EQ(errorOf(again), Error::invalidTransition());
        }
    }
}

TEST_F(AuthSessionAdapter, FailedCommitKeepsTheAttemptPending) {
    // The fake refuses before it writes, so no entry is left behind by the failed commit.
    vault->failing = VaultOp::commit;
    const UUID r = UUID::random();
    begin("evidence", r);
    auto verifying = verify();
    answer(envelope("user", clock->now() + 1h));
    EXPECT_EQ(errorOf(verifying), Error::vaultOperationFailed());
    EXPECT_EQ(current(), snapshotOf(Status::pendingVerification, r));
    vault->failing.reset();
    // No new beginVerification is needed: the kept attempt goes to the transport again and gets a
    // fresh answer.
    auto retry = verify();
    answer(envelope("user", clock->now() + 1h));
    EXPECT_EQ(valueOf(retry).status, Status::verified);
}

TEST_F(AuthSessionAdapter, RestoreRefreshesTheStoredCredential) {
    struct Row {
        const char* name;
        // Optional on the outside to tell "answer with an envelope" from an error to deliver.
        std::optional<std::exception_ptr> thrown; // absent: a valid envelope
        std::optional<Error> expected;
        Status status;
        // False for two reasons: the valid row replaces the stored entry with a new one, and the
        // revoked row clears it.
        bool keepsStored;
    };
    const Row rows[] = {
        {"valid", std::nullopt, std::nullopt, Status::verified, false},
        {"offline", std::make_exception_ptr(Failure(Failure::Case::offline)),
         Error::transport(Failure::Case::offline), Status::offline, true},
        {"otherError", std::make_exception_ptr(std::runtime_error("tls")),
         Error::transport(Failure::Case::serviceUnavailable), Status::serviceUnavailable, true},
        {"revoked", std::make_exception_ptr(Failure(Failure::Case::revoked)),
         Error::transport(Failure::Case::revoked), Status::revoked, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        adapter = AuthSessionAdapterV1::create(transport, vault, web, main, clock, serial);
        const UUID storedGeneration = UUID::random();
        vault->entry.emplace(storedGeneration, AuthCredentialV1("stored-credential"));
        web->clears = 0;
        const UUID r = UUID::random();
        auto restoring = restore(r);
        // While the refresh is under way the snapshot looks like a pending verification under the
        // restore's own request ID.
        EXPECT_EQ(current(), snapshotOf(Status::pendingVerification, r));
        ASSERT_EQ(transport->held.size(), 1u);
        EXPECT_EQ(transport->held.front().call, HeldAuthTransport::Call::refresh);
        EXPECT_EQ(transport->held.front().requestID, r);
        EXPECT_EQ(transport->held.front().bytes, "stored-credential");
        if (row.thrown) {
            transport->take().answerVerified(AuthResultV1<AuthVerifiedEnvelopeV1>::failure(*row.thrown));
            drain();
            EXPECT_EQ(errorOf(restoring), row.expected);
            // Holds only within this error branch, where an entry that is not kept has been
            // cleared. In the valid row it is replaced instead.
            const bool clears = !row.keepsStored;
            EXPECT_EQ(current(), snapshotOf(row.status, clears ? std::nullopt : std::optional<UUID>(r)));
            EXPECT_EQ(web->clears, clears ? 1 : 0);
        } else {
            answer(envelope("user", clock->now() + 1h, "refreshed"));
            EXPECT_EQ(valueOf(restoring).status, Status::verified);
            ASSERT_TRUE(vault->entry.has_value());
            EXPECT_NE(vault->entry->generation, storedGeneration) << "every commit draws a new generation";
            EXPECT_EQ(vault->entry->credential, AuthCredentialV1("refreshed"));
        }
        if (row.keepsStored) {
            ASSERT_TRUE(vault->entry.has_value());
            EXPECT_EQ(vault->entry->generation, storedGeneration);
            // The snapshot still names the request, yet a restore has no evidence to send again,
            // so verifyPending has nothing to work on.
            EXPECT_EQ(errorOf(verify()), Error::invalidTransition()) << "a restore leaves no pending attempt";
        } else if (row.thrown) {
            EXPECT_FALSE(vault->entry.has_value());
        }
        transport->held.clear();
        vault->entry.reset();
    }
}

TEST_F(AuthSessionAdapter, RestoreWithAnEmptyOrFailingVault) {
    EXPECT_EQ(valueOf(restore(UUID::random())), snapshotOf(Status::signedOut));
    // With nothing stored there is nothing to refresh, so the service isn't contacted.
    EXPECT_TRUE(transport->held.empty());

    const UUID r = UUID::random();
    begin("evidence", r);
    vault->failing = VaultOp::load;
    // The restore comes with a request ID of its own. As its load fails, that ID must not replace
    // r, and the attempt begun before stays pending.
    EXPECT_EQ(errorOf(restore(UUID::random())), Error::vaultOperationFailed());
    EXPECT_EQ(current(), snapshotOf(Status::pendingVerification, r)) << "a failed load changes nothing";
}

TEST_F(AuthSessionAdapter, LogoutDispositionsAndClearingFailures) {
    struct Row {
        const char* name;
        bool signedIn;     // an active session, else only a stored credential
        // Puts an entry straight into the vault. No row combines it with `signedIn`, so the
        // credential sent to the service has one possible source.
        bool storedToo;
        std::optional<std::exception_ptr> remote; // absent: the service confirms
        std::optional<VaultOp> vaultFailing;
        bool webFailing;
        // Each row sets either this or `expected`, never both: a logout answers with a disposition
        // or with an error.
        std::optional<Disposition> disposition;
        std::optional<Error> expected;
    };
    const auto offline = std::make_exception_ptr(Failure(Failure::Case::offline));
    // Offline and serviceUnavailable both give deferredOffline, while any other remote error gives
    // notConfirmed. A failed clearing outweighs the remote result, even a confirmed one, and if
    // both clearings fail the vault error is the one reported.
    const Row rows[] = {
        {"confirmed", true, false, std::nullopt, std::nullopt, false, Disposition::confirmed, std::nullopt},
        {"offline", true, false, offline, std::nullopt, false, Disposition::deferredOffline, std::nullopt},
        {"unavailable", true, false, std::make_exception_ptr(Failure(Failure::Case::serviceUnavailable)),
         std::nullopt, false, Disposition::deferredOffline, std::nullopt},
        {"revoked", true, false, std::make_exception_ptr(Failure(Failure::Case::revoked)), std::nullopt, false,
         Disposition::notConfirmed, std::nullopt},
        {"otherError", true, false, std::make_exception_ptr(std::runtime_error("x")), std::nullopt, false,
         Disposition::notConfirmed, std::nullopt},
        {"storedCredentialOnly", false, true, std::nullopt, std::nullopt, false, Disposition::confirmed, std::nullopt},
        {"nothingKnown", false, false, std::nullopt, std::nullopt, false, Disposition::notRequired, std::nullopt},
        {"loadFailsSoNothingKnown", false, true, std::nullopt, VaultOp::load, false, Disposition::notRequired,
         std::nullopt},
        {"offlineAndVaultFails", true, false, offline, VaultOp::removeAll, false, std::nullopt,
         Error::vaultOperationFailed()},
        {"webFails", true, false, std::nullopt, std::nullopt, true, std::nullopt, Error::webAuthorityCleanupFailed()},
        {"bothFail", true, false, std::nullopt, VaultOp::removeAll, true, std::nullopt, Error::vaultOperationFailed()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        adapter = AuthSessionAdapterV1::create(transport, vault, web, main, clock, serial);
        vault->entry.reset();
        vault->failing.reset();
        web->failing = false;
        web->clears = 0;
        if (row.signedIn) signIn(UUID::random());
        if (row.storedToo) storeCredential("stored");
        // Set only after the sign-in and the stored credential are in place, so the failures
        // strike the logout alone.
        vault->failing = row.vaultFailing;
        web->failing = row.webFailing;
        const UUID r = UUID::random();
        auto loggingOut = logout(r);
        EXPECT_EQ(current(), snapshotOf(Status::signedOut)) << "signed out before any port answers";
        EXPECT_EQ(web->clears, 1) << "the web state is cleared also when the vault failed";
        // A stored credential counts only if it can be loaded. In the row loadFailsSoNothingKnown
        // an entry exists, but the load fails, so the service is not told and the disposition is
        // notRequired.
        const bool contacted = row.signedIn || (row.storedToo && row.vaultFailing != VaultOp::load);
        if (contacted) {
            ASSERT_EQ(transport->held.size(), 1u);
            EXPECT_EQ(transport->held.front().call, HeldAuthTransport::Call::logout);
            EXPECT_EQ(transport->held.front().requestID, r);
            // signIn issues "cred" and storeCredential writes "stored", so the bytes show which of
            // the two the logout used.
            EXPECT_EQ(transport->held.front().bytes, row.signedIn ? "cred" : "stored");
            EXPECT_FALSE(loggingOut->has_value()) << "the service is told before the logout answers";
            auto held = transport->take();
            held.answerLogout(row.remote ? AuthResultV1<AuthVoidV1>::failure(*row.remote)
                                         : AuthResultV1<AuthVoidV1>::success({}));
            drain();
        } else {
            EXPECT_TRUE(transport->held.empty());
        }
        if (row.disposition) {
            EXPECT_EQ(valueOf(loggingOut), *row.disposition);
        } else {
            EXPECT_EQ(errorOf(loggingOut), row.expected);
        }
        // Only a failing removeAll may leave the entry behind. If just the load fails, the entry
        // must still be gone, although the logout never read it.
        if (row.vaultFailing != VaultOp::removeAll) {
            EXPECT_FALSE(vault->entry.has_value());
        }
        EXPECT_EQ(current(), snapshotOf(Status::signedOut));
    }
}

TEST_F(AuthSessionAdapter, AuthoritativeInvalidationEndsTheSessionEvenWhenClearingFails) {
    signIn(UUID::random());
    EXPECT_EQ(valueOf(invalidate(AuthInvalidationReasonV1::revoked)), snapshotOf(Status::revoked));
    EXPECT_FALSE(vault->entry.has_value());
    EXPECT_EQ(web->clears, 1);

    // An invalidated session doesn't block a new sign-in on the same adapter.
    signIn(UUID::random());
    vault->failing = VaultOp::removeAll;
    web->failing = true;
    // With both clearings failing the vault error is reported, as in a logout, and the session has
    // ended all the same.
    EXPECT_EQ(errorOf(invalidate(AuthInvalidationReasonV1::expired)), Error::vaultOperationFailed());
    EXPECT_EQ(current(), snapshotOf(Status::expired));
    vault->failing.reset();
    // The session is already over, yet the call clears again. The vault works now, so the web
    // failure is what comes out.
    EXPECT_EQ(errorOf(invalidate(AuthInvalidationReasonV1::expired)), Error::webAuthorityCleanupFailed());
}

TEST_F(AuthSessionAdapter, AnswersAfterTheAdapterIsGoneDoNothing) {
    begin("evidence", UUID::random());
    auto verifying = verify();
    // The test takes over the completion, so it outlives the adapter and can still be called
    // afterwards.
    auto held = transport->take();
    adapter.reset();
    held.answerVerified(AuthResultV1<AuthVerifiedEnvelopeV1>::success(envelope("user", clock->now() + 1h)));
    drain();
    // The caller gets no answer, not even an error. The valid envelope isn't committed either, as
    // the vault recorded no call.
    EXPECT_FALSE(verifying->has_value());
    EXPECT_TRUE(vault->calls.empty());
}

} // namespace
} // namespace LQBatchRename
