/*
 * Runs the account centre over the real session adapter and checks what it shows: snapshot,
 * message, busy flag and masked subject. A request only queues work; session.drain() then runs the
 * serial and main executors by hand, so a test can look at the state before, between and after the
 * steps. PlaceholderAccount uses the composition's own ports, while ScriptedAccount lets a test
 * make the transport, vault or web clearing fail. The overlap tests hold a transport answer back,
 * start another operation, then release the late answer.
 */
#include "App/Account/AppAccountCenter.h"

#include "App/Account/AccountTestSupport.h"
#include "Infrastructure/Services/Auth/AuthPlaceholdersV1.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace LQBatchRename {
namespace {

using namespace std::chrono_literals;
using Testing::ScriptedTransport;
using Testing::ScriptedVault;
using Testing::ScriptedWebAuthority;
using Testing::SessionHarness;
using Status = AuthSessionStatusV1;
using Failure = AuthTransportFailureV1;

// The text for a serviceUnavailable transport failure, as in the message table below. An
// unrecognised error has a longer text that also asks the user to retry later.
constexpr std::string_view kUnavailable = "登录服务暂时不可用。";

// The content does not matter to the scripted transport, which ignores the envelope and answers
// from its own `verified` or `failure`.
AuthEvidenceV1 evidence() { return AuthEvidenceV1(std::string_view("evidence")); }

// The centre over the composition's placeholder ports.
struct PlaceholderAccount {
    // Declared before the centre, which is built from its adapter and clock. Members are destroyed
    // in reverse, so the centre goes first.
    SessionHarness session{std::make_shared<FailClosedAuthTransportV1>(), std::make_shared<EmptyAuthCredentialVaultV1>(),
                           std::make_shared<LocalWebAuthorityClearerV1>()};
    int loginRequests = 0;
    // The login callback captures `this`, so a copied or moved fixture would still count into the
    // old object.
    AppAccountCenter center{session.adapter, [this] { ++loginRequests; }, *session.clock};
};

// The centre over ports the test scripts.
struct ScriptedAccount {
    // The test keeps its own pointers to the ports, so it can change their script after the
    // adapter has been built over them. They must stay above `session`, whose initialiser reads
    // them.
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    std::shared_ptr<ScriptedVault> vault = std::make_shared<ScriptedVault>();
    std::shared_ptr<ScriptedWebAuthority> web = std::make_shared<ScriptedWebAuthority>();
    SessionHarness session{transport, vault, web};
    AppAccountCenter center{session.adapter, [] {}, *session.clock};

    Clock::TimePoint now() const { return session.clock->now(); }

    // A verified session for `subject`, valid for an hour.
    void signIn(std::string subject) {
        // Must be set before the drain, because the transport works out its answer at the moment
        // verify is called.
        transport->verified = ScriptedTransport::Verified{std::move(subject), now() + 1h};
        center.receiveLoginEvidence(evidence());
        session.drain();
        // Back to answering with `failure`, so a later verify or refresh does not succeed by
        // accident.
        transport->verified.reset();
        // A failed ASSERT in a helper returns from the helper only; the calling test goes on.
        ASSERT_EQ(center.snapshot().status, Status::verified);
    }
};

TEST(AppAccountCenterPlaceholders, RestoreEndsSignedOutWithoutMessage) {
    PlaceholderAccount account;
    int completions = 0;
    account.center.restoreSession([&] { ++completions; });
    EXPECT_TRUE(account.center.isWorking());
    // Nothing has been drained yet, so a count of 1 here would mean the completion ran inside
    // restoreSession itself.
    EXPECT_EQ(completions, 0) << "the completion runs on the main executor, never inline";

    account.session.drain();
    // Comparing with a default snapshot covers the status and the absence of request, subject and
    // validity in one check.
    EXPECT_EQ(account.center.snapshot(), AuthSessionSnapshotV1{});
    EXPECT_FALSE(account.center.message());
    EXPECT_FALSE(account.center.isWorking());
    EXPECT_EQ(completions, 1);
}

TEST(AppAccountCenterPlaceholders, LogoutIsNotRequiredAndLeavesNoMessage) {
    PlaceholderAccount account;
    account.center.logout();
    account.session.drain();
    EXPECT_EQ(account.center.snapshot().status, Status::signedOut);
    EXPECT_FALSE(account.center.message());
    EXPECT_FALSE(account.center.isWorking());
}

TEST(AppAccountCenterPlaceholders, SignInShowsThePendingStateThenTheRefusal) {
    PlaceholderAccount account;
    std::vector<AuthSessionSnapshotV1> published;
    // The observer is told only which property changed, so it reads the snapshot back from the
    // centre at once; `published` then holds the states in order. The token must be kept, since
    // dropping it ends the observation.
    auto token = account.center.observe([&](AppAccountProperty property) {
        if (property == AppAccountProperty::snapshot) published.push_back(account.center.snapshot());
    });

    account.center.receiveLoginEvidence(evidence());
    account.session.drain();

    // An ASSERT, because the lines below call front() and would be undefined on an empty vector.
    ASSERT_GE(published.size(), 2u);
    EXPECT_EQ(published.front().status, Status::pendingVerification);
    ASSERT_TRUE(published.front().requestID);
    // The refusal must carry the request ID of the pending state, which shows that both belong to
    // the same sign-in.
    const AuthSessionSnapshotV1 refused{Status::serviceUnavailable, published.front().requestID, std::nullopt, std::nullopt};
    EXPECT_EQ(account.center.snapshot(), refused);
    EXPECT_EQ(account.center.message(), std::string(kUnavailable));
    EXPECT_FALSE(account.center.isWorking());
}

// Follows the request counter through four states: signed out (2), restoring (3), verification
// pending (still 3) and refused (4). Only the pending status holds a request back.
TEST(AppAccountCenterLogin, OpenLoginAsksForThePageUnlessAVerificationIsPending) {
    PlaceholderAccount account;
    account.center.openLogin();
    account.center.openLogin();
    EXPECT_EQ(account.loginRequests, 2) << "signed out: once per call";

    // While the restore runs the centre works but the status is still signed out.
    account.center.restoreSession();
    ASSERT_TRUE(account.center.isWorking());
    account.center.openLogin();
    EXPECT_EQ(account.loginRequests, 3) << "the busy flag is not consulted";
    account.session.drain();

    // The sign-in's first step publishes the pending state; the second has not answered yet.
    account.center.receiveLoginEvidence(evidence());
    // One pass of each queue instead of drain(), which would carry on to the refusal and skip the
    // pending state this part needs.
    account.session.serial->runAll();
    account.session.main.runAll();
    ASSERT_EQ(account.center.snapshot().status, Status::pendingVerification);
    account.center.openLogin();
    EXPECT_EQ(account.loginRequests, 3);

    account.session.drain();
    ASSERT_EQ(account.center.snapshot().status, Status::serviceUnavailable);
    account.center.openLogin();
    EXPECT_EQ(account.loginRequests, 4);
}

TEST(AppAccountCenterLogin, VerifiedSessionCountsOnlyWhileItsValidityLasts) {
    ScriptedAccount account;
    EXPECT_FALSE(account.center.isAuthoritativelyVerified());
    account.signIn("subject-1");
    const auto validUntil = *account.center.snapshot().validUntil;
    EXPECT_EQ(account.center.snapshot().subjectID, "subject-1");
    EXPECT_FALSE(account.center.message());

    // The clock moves without a drain, so the result has to come from comparing the time on each
    // call. With validity ending at T, T - 1 ms still counts and T itself does not.
    account.session.clock->set(validUntil - 1ms);
    EXPECT_TRUE(account.center.isAuthoritativelyVerified());
    account.session.clock->set(validUntil);
    EXPECT_FALSE(account.center.isAuthoritativelyVerified()) << "a validity equal to now has ended";
    account.session.clock->set(validUntil + 1s);
    EXPECT_FALSE(account.center.isAuthoritativelyVerified());
}

// One row of the masking table: the subject signed in with and the text expected for it.
struct MaskCase {
    const char* name;
    std::string subject;
    std::optional<std::string> masked;
};

class AppAccountCenterMask : public ::testing::TestWithParam<MaskCase> {};

TEST_P(AppAccountCenterMask, ShowsTheLastFourCharacters) {
    ScriptedAccount account;
    account.signIn(GetParam().subject);
    EXPECT_EQ(account.center.maskedSubject(), GetParam().masked);
}

// Up to four trailing characters stay visible: "abcde" shows "bcde", and "ab" is shown whole. The
// Graphemes row has six characters (two Chinese, the family, é, x, y), so the first two are
// hidden. Counting code points instead would spend the four on e, its accent, x and y, and lose
// the family.
INSTANTIATE_TEST_SUITE_P(
    Table, AppAccountCenterMask,
    ::testing::Values(MaskCase{"Long", "alice@example.com", "用户 ••••.com"}, MaskCase{"Two", "ab", "用户 ••••ab"},
                      MaskCase{"Four", "abcd", "用户 ••••abcd"}, MaskCase{"Five", "abcde", "用户 ••••bcde"},
                      // User-perceived characters: a family emoji and a decomposed é count as one each.
                      MaskCase{"Graphemes", "账号👨‍👩‍👧‍👦e\u0301xy", "用户 ••••👨‍👩‍👧‍👦e\u0301xy"},
                      MaskCase{"Chinese", "张三李四王五", "用户 ••••李四王五"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a subject the result is empty, not the prefix followed by bare dots.
TEST(AppAccountCenterMask, NoSubjectGivesNoMaskedText) {
    PlaceholderAccount account;
    EXPECT_FALSE(account.center.maskedSubject());
}

struct MessageCase {
    const char* name;
    std::exception_ptr error;
    std::string text;
};

class AppAccountCenterMessages : public ::testing::TestWithParam<MessageCase> {};

// messageFor is called on the class, so these rows need no session and no drain.
TEST_P(AppAccountCenterMessages, TextForError) {
    EXPECT_EQ(AppAccountCenter::messageFor(GetParam().error), GetParam().text);
}

std::exception_ptr adapterError(AuthSessionAdapterErrorV1 error) { return std::make_exception_ptr(error); }
// Wraps a transport case in the adapter's error type, the form in which the five specific
// transport texts are expected.
std::exception_ptr transportError(Failure::Case failure) {
    return adapterError(AuthSessionAdapterErrorV1::transport(failure));
}

// Three different adapter errors (invalid transition, unsupported version, invalid envelope) share
// one text on purpose of the table: the user sees only that the login response was invalid.
INSTANTIATE_TEST_SUITE_P(
    Table, AppAccountCenterMessages,
    ::testing::Values(
        MessageCase{"Offline", transportError(Failure::Case::offline), "当前离线，无法验证登录状态。"},
        MessageCase{"ServiceUnavailable", transportError(Failure::Case::serviceUnavailable), "登录服务暂时不可用。"},
        MessageCase{"Rejected", transportError(Failure::Case::verificationRejected), "登录验证未通过。"},
        MessageCase{"Expired", transportError(Failure::Case::expired), "登录已过期，请重新登录。"},
        MessageCase{"Revoked", transportError(Failure::Case::revoked), "登录已被撤销。"},
        MessageCase{"InvalidTransition", adapterError(AuthSessionAdapterErrorV1::invalidTransition()),
                    "登录响应无效，已拒绝建立会话。"},
        MessageCase{"UnsupportedVersion", adapterError(AuthSessionAdapterErrorV1::unsupportedEnvelopeVersion()),
                    "登录响应无效，已拒绝建立会话。"},
        MessageCase{"InvalidEnvelope", adapterError(AuthSessionAdapterErrorV1::invalidVerifiedEnvelope()),
                    "登录响应无效，已拒绝建立会话。"},
        MessageCase{"Vault", adapterError(AuthSessionAdapterErrorV1::vaultOperationFailed()), "安全凭据存储失败。"},
        MessageCase{"Web", adapterError(AuthSessionAdapterErrorV1::webAuthorityCleanupFailed()), "Web 登录状态清理失败。"},
        MessageCase{"Superseded", adapterError(AuthSessionAdapterErrorV1::superseded()), "已有更新的登录请求。"},
        // A transport failure that did not pass through the adapter is not one of its errors.
        MessageCase{"BareTransportFailure", std::make_exception_ptr(Failure(Failure::Case::offline)),
                    "登录服务暂时不可用，请稍后重试。"},
        MessageCase{"OtherError", std::make_exception_ptr(std::runtime_error("x")), "登录服务暂时不可用，请稍后重试。"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppAccountCenterRestore, FailuresPublishTheAdaptersStateWithAMessage) {
    {
        ScriptedAccount account;
        // The vault fails with a plain runtime_error, yet the text expected is the one for a vault
        // failure, not the fallback for unknown errors.
        account.vault->failLoad = true;
        account.center.restoreSession();
        account.session.drain();
        EXPECT_EQ(account.center.snapshot().status, Status::signedOut);
        EXPECT_EQ(account.center.message(), "安全凭据存储失败。");
        EXPECT_FALSE(account.center.isWorking());
    }
    {
        // A stored credential whose refresh finds the service offline: the adapter's own
        // (offline, request) state is shown, and the credential stays for the next attempt.
        ScriptedAccount account;
        // Put straight into the vault, so that the restore finds a credential and has to refresh
        // it.
        account.vault->entry = AuthCredentialVaultEntryV1(BatchRenameCore::UUID::random(), AuthCredentialV1(std::string_view("c")));
        account.transport->failure = std::make_exception_ptr(Failure(Failure::Case::offline));
        account.center.restoreSession();
        account.session.drain();
        EXPECT_EQ(account.center.snapshot().status, Status::offline);
        EXPECT_TRUE(account.center.snapshot().requestID);
        EXPECT_EQ(account.center.message(), "当前离线，无法验证登录状态。");
        EXPECT_TRUE(account.vault->entry);
        EXPECT_FALSE(account.center.isWorking());
    }
}

// One row of the logout table: whether a session exists, which of the three steps fail (remote
// logout, vault, web clearing), and the message expected. A null remoteFailure lets the remote
// logout succeed.
struct LogoutCase {
    const char* name;
    bool signedIn;
    std::exception_ptr remoteFailure;
    bool failVault;
    bool failWeb;
    std::optional<std::string> message;
};

class AppAccountCenterLogout : public ::testing::TestWithParam<LogoutCase> {};

TEST_P(AppAccountCenterLogout, EndsSignedOutWithTheOutcomesMessage) {
    const LogoutCase& c = GetParam();
    ScriptedAccount account;
    if (c.signedIn) account.signIn("subject-1");
    // The failures are set after the sign-in, so they bear on the logout alone.
    account.transport->logoutFailure = c.remoteFailure;
    account.vault->failRemoveAll = c.failVault;
    account.web->fail = c.failWeb;

    account.center.logout();
    account.session.drain();
    // Holds for every row: even when a step fails, the user ends signed out with no subject left,
    // and only the message differs.
    EXPECT_EQ(account.center.snapshot(), AuthSessionSnapshotV1{});
    EXPECT_EQ(account.center.message(), c.message);
    EXPECT_FALSE(account.center.isWorking());
    EXPECT_FALSE(account.center.maskedSubject());
}

const std::string kDeferred(AppAccountCenter::kOfflineLogoutMessage);
const std::string kCleanup(AppAccountCenter::kLogoutCleanupMessage);

// Any remote failure gives the deferred text, even a plain runtime_error. A failed local clearing
// outranks it: BothNotClearedOffline is offline as well, yet expects the cleanup text.
// WebNotCleared has no session, so web clearing is expected to run without one too.
INSTANTIATE_TEST_SUITE_P(
    Table, AppAccountCenterLogout,
    ::testing::Values(
        LogoutCase{"NotRequired", false, nullptr, false, false, std::nullopt},
        LogoutCase{"Confirmed", true, nullptr, false, false, std::nullopt},
        LogoutCase{"DeferredOffline", true, std::make_exception_ptr(Failure(Failure::Case::offline)), false, false, kDeferred},
        LogoutCase{"DeferredUnavailable", true, std::make_exception_ptr(Failure(Failure::Case::serviceUnavailable)), false,
                   false, kDeferred},
        LogoutCase{"NotConfirmed", true, std::make_exception_ptr(Failure(Failure::Case::revoked)), false, false, kDeferred},
        LogoutCase{"NotConfirmedOtherError", true, std::make_exception_ptr(std::runtime_error("x")), false, false, kDeferred},
        // A failed clearing is reported with one text, whatever the error.
        LogoutCase{"VaultNotCleared", true, nullptr, true, false, kCleanup},
        LogoutCase{"WebNotCleared", false, nullptr, false, true, kCleanup},
        LogoutCase{"BothNotClearedOffline", true, std::make_exception_ptr(Failure(Failure::Case::offline)), true, true,
                   kCleanup}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppAccountCenterInvalidation, PublishesTheClearedStateAndLeavesTheBusyFlag) {
    for (const bool webFails : {false, true}) {
        SCOPED_TRACE(webFails ? "clearing fails" : "clearing succeeds");
        ScriptedAccount account;
        account.signIn("subject-1");

        // A restore is under way (its refresh held) when the service declares the session revoked.
        account.vault->entry = AuthCredentialVaultEntryV1(BatchRenameCore::UUID::random(), AuthCredentialV1(std::string_view("c")));
        // Set only after signIn, which needs its own answer to come through.
        account.transport->held.holding = true;
        account.center.restoreSession();
        // Runs until the refresh is waiting in the transport; the queues are then empty while the
        // restore is still open.
        account.session.drain();
        ASSERT_TRUE(account.center.isWorking());

        account.web->fail = webFails;
        int completions = 0;
        account.center.applyInvalidation(AuthInvalidationReasonV1::revoked, [&] { ++completions; });
        account.session.drain();
        EXPECT_EQ(completions, 1);
        // Only the status remains: the subject, validity and request of the old session must be
        // gone, whether or not the clearing worked.
        EXPECT_EQ(account.center.snapshot(), (AuthSessionSnapshotV1{Status::revoked, std::nullopt, std::nullopt, std::nullopt}));
        EXPECT_EQ(account.center.message(), std::string(AppAccountCenter::kInvalidatedMessage));
        EXPECT_TRUE(account.center.isWorking()) << "the invalidation does not touch the busy flag";

        // The displaced restore ends with the adapter's verdict; the session stays revoked.
        account.transport->held.holding = false;
        account.transport->verified = ScriptedTransport::Verified{"subject-2", account.now() + 1h};
        account.transport->held.releaseAll();
        account.session.drain();
        // The busy flag belongs to the restore, so it falls only now that the restore has ended.
        // Its message also replaces the invalidation's text.
        EXPECT_FALSE(account.center.isWorking());
        EXPECT_EQ(account.center.snapshot().status, Status::revoked);
        EXPECT_EQ(account.center.message(), "已有更新的登录请求。");
    }
}

TEST(AppAccountCenterOverlap, LogoutDuringSignInSupersedesTheVerification) {
    ScriptedAccount account;
    account.transport->held.holding = true;
    // Set before the evidence is received, because the held answer keeps the outcome worked out
    // when verify was called. What arrives late is therefore a success, the case that could
    // wrongly sign the user back in.
    account.transport->verified = ScriptedTransport::Verified{"subject-1", account.now() + 1h};
    account.center.receiveLoginEvidence(evidence());
    account.session.drain();
    ASSERT_EQ(account.center.snapshot().status, Status::pendingVerification);
    // Confirms that the verification has reached the transport and is waiting there; otherwise the
    // logout would overlap with nothing.
    ASSERT_EQ(account.transport->held.count(), 1u);

    account.center.logout();
    account.session.drain();
    EXPECT_EQ(account.center.snapshot().status, Status::signedOut);
    EXPECT_FALSE(account.center.message());

    account.transport->held.releaseAll();
    account.session.drain();
    // The late success changes the message only; the snapshot stays that of a signed-out session.
    EXPECT_EQ(account.center.snapshot(), AuthSessionSnapshotV1{});
    EXPECT_EQ(account.center.message(), "已有更新的登录请求。");
    EXPECT_FALSE(account.vault->entry) << "no credential stays behind for the ended session";
}

TEST(AppAccountCenterMessage, StaysUntilTheNextOperationStarts) {
    PlaceholderAccount account;
    account.center.receiveLoginEvidence(evidence());
    account.session.drain();
    ASSERT_EQ(account.center.message(), std::string(kUnavailable));

    // Asking for the login page is not an operation of the session, so it leaves the message
    // alone.
    account.center.openLogin();
    EXPECT_EQ(account.center.message(), std::string(kUnavailable));

    std::vector<AppAccountProperty> changes;
    // Registered after the refusal, so the list holds only what restoreSession changes.
    auto token = account.center.observe([&](AppAccountProperty property) { changes.push_back(property); });
    account.center.restoreSession();
    EXPECT_FALSE(account.center.message()) << "cleared as the operation starts";
    // Checked before the drain: both changes happen inside the call, the busy flag first and then
    // the cleared message.
    EXPECT_EQ(changes, (std::vector{AppAccountProperty::isWorking, AppAccountProperty::message}));
    account.session.drain();
    EXPECT_FALSE(account.center.message());
}

TEST(AppAccountCenterLifetime, AnswersAfterTheCentreIsGoneDoNothing) {
    auto transport = std::make_shared<ScriptedTransport>();
    auto vault = std::make_shared<ScriptedVault>();
    vault->entry = AuthCredentialVaultEntryV1(BatchRenameCore::UUID::random(), AuthCredentialV1(std::string_view("c")));
    // Lives outside the inner block, so the adapter and its queues outlast the centre and can
    // still deliver an answer to it.
    SessionHarness session(transport, vault, std::make_shared<ScriptedWebAuthority>());
    transport->held.holding = true;
    int completions = 0;
    int observed = 0;
    {
        AppAccountCenter center(session.adapter, [] {}, *session.clock);
        auto token = center.observe([&](AppAccountProperty) { ++observed; });
        center.restoreSession([&] { ++completions; });
        // Brings the restore as far as the held refresh, so an answer is still owed when the
        // centre is destroyed.
        session.drain();
        token.reset();
    }
    const int observedBefore = observed;
    // The refresh now completes with the centre gone. The adapter finishes its work, but the
    // caller's completion must not run.
    transport->held.releaseAll();
    session.drain();
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(observed, observedBefore);
}

TEST(AppAccountCenterObservation, DroppedTokenIsNotCalled) {
    PlaceholderAccount account;
    int calls = 0;
    auto token = account.center.observe([&](AppAccountProperty) { ++calls; });
    account.center.restoreSession();
    // The changes made as the restore starts reach the observer during the call. This proves that
    // the token worked before it is dropped.
    EXPECT_GT(calls, 0);
    token.reset();
    const int before = calls;
    // The restore finishes here and changes the busy flag again, which the dropped observer must
    // not hear about.
    account.session.drain();
    EXPECT_EQ(calls, before);
}

} // namespace
} // namespace LQBatchRename
