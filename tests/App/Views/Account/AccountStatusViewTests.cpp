/*
 * Drives the account panel through an account centre whose transport, vault and web authority are
 * scripted, then reads the widgets back by object name. A test sets up the scripts, starts an
 * operation on the centre or clicks a button, lets session.drain() run the queued work, and
 * compares texts, colours and visibility. Holding the transport's replies freezes an operation
 * halfway, which is how the spinner states are reached. The login button leads to a counter
 * instead of a login page.
 */
#include "App/Views/Account/AccountStatusView.h"

#include "App/Account/AccountStatusPresentation.h"
#include "App/Account/AccountTestSupport.h"
#include "DesignSystem/Views/DesignAssets.h"
#include "Infrastructure/Services/Auth/AuthPlaceholdersV1.h"
#include "support/QtTestApplication.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <memory>

namespace LQBatchRename {
namespace {

using namespace std::chrono_literals;
using Testing::ScriptedTransport;
using Testing::ScriptedVault;
using Testing::ScriptedWebAuthority;
using Testing::SessionHarness;
using Status = AuthSessionStatusV1;

// Members are built in declaration order and destroyed in reverse: the scripts come before the
// session that takes them, the session before the centre, and the view goes first on teardown,
// while the centre it was given still exists.
class AccountStatusViewTest : public ::testing::Test {
protected:
    // The members are already built when this body runs. The view is therefore held by pointer and
    // made here, after the application object that Qt requires before a widget can be created.
    AccountStatusViewTest() {
        Testing::qtTestApplication();
        view = std::make_unique<AccountStatusView>(center);
        view->resize(360, 180);
        view->show();
    }

    // Looks up a descendant by both type and object name, so a widget of the wrong class counts as
    // missing. The name is added to the failure text because the lookup is shared by many checks.
    template <class T>
    T* child(const char* name) const {
        T* found = view->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Asks whether the widget would be visible if the panel were, so the answer depends on the
    // panel's own show and hide decisions and not on the state of the window.
    bool shown(const char* name) const { return child<QWidget>(name)->isVisibleTo(view.get()); }
    QString text(const char* name) const { return child<QLabel>(name)->text(); }
    // Names the Active group explicitly: a test window may not have the focus, and the palette's
    // current group would then be a different one.
    QColor textColor(const char* name) const {
        return child<QLabel>(name)->palette().color(QPalette::Active, QPalette::WindowText);
    }
    void saveScreenshot(const char* name) const {
        // A changed text re-lays out its row, then the panel: two turns of posted layout requests.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        view->grab().save(Testing::screenshotPath(QString::fromLatin1(name)));
    }

    // A verified session for `subject`, valid for an hour.
    void signIn(const std::string& subject) {
        // The reply has to be scripted before the evidence is handed over, because the drain below
        // uses it. The expiry is counted from the session's own clock, the same one the centre was
        // given, so the session is an hour from expiring whatever the real time is.
        transport->verified = ScriptedTransport::Verified{subject, session.clock->now() + 1h};
        center.receiveLoginEvidence(AuthEvidenceV1(std::string_view("evidence")));
        session.drain();
        // Cleared so that a later verification in the same test does not succeed by accident.
        transport->verified.reset();
        ASSERT_EQ(center.snapshot().status, Status::verified);
    }

    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    std::shared_ptr<ScriptedVault> vault = std::make_shared<ScriptedVault>();
    std::shared_ptr<ScriptedWebAuthority> web = std::make_shared<ScriptedWebAuthority>();
    SessionHarness session{transport, vault, web};
    int loginRequests = 0;
    // The callback only counts, so a test can tell a click that reached it from one that was
    // swallowed.
    AppAccountCenter center{session.adapter, [this] { ++loginRequests; }, *session.clock};
    std::unique_ptr<AccountStatusView> view;
};

TEST_F(AccountStatusViewTest, SignedOutShowsOnlyTheTitleRowAndTheLoginButton) {
    EXPECT_EQ(view->objectName(), QStringLiteral("account-status"));
    EXPECT_EQ(text("account-status-title"), QStringLiteral("账号"));
    EXPECT_EQ(text("account-status-state-title"), QStringLiteral("未登录"));
    EXPECT_FALSE(shown("account-status-state-symbol"));
    EXPECT_FALSE(shown("account-status-progress"));
    EXPECT_EQ(textColor("account-status-state-title"), view->palette().color(QPalette::Active, QPalette::PlaceholderText));
    EXPECT_FALSE(shown("account-status-subject"));
    EXPECT_FALSE(shown("account-status-message"));
    EXPECT_TRUE(shown("account-status-login"));
    EXPECT_FALSE(shown("account-status-logout"));
    const QImage login = child<QPushButton>("account-status-login")->grab().toImage();
    // Samples a point near the left edge at half height, where the fill shows and not the caption.
    EXPECT_EQ(login.pixelColor(4, login.height() / 2), QColor(0x4A, 0x64, 0xF0)) << "filled in the accent tint";
    saveScreenshot("account-status-signed-out.png");

    QTest::mouseClick(child<QPushButton>("account-status-login"), Qt::LeftButton);
    EXPECT_EQ(loginRequests, 1);
}

TEST_F(AccountStatusViewTest, RestoreShowsTheSpinnerAndDisablesThePanel) {
    // A stored credential gives the restore something to refresh, and holding the reply keeps the
    // centre busy after the drain has returned.
    vault->entry = AuthCredentialVaultEntryV1(BatchRenameCore::UUID::random(), AuthCredentialV1(std::string_view("c")));
    transport->held.holding = true;
    center.restoreSession();
    session.drain();

    EXPECT_TRUE(shown("account-status-progress"));
    EXPECT_EQ(text("account-status-state-title"), QStringLiteral("验证中"));
    // Qt disables the children of a disabled widget, so disabling the panel is enough to make the
    // login button report disabled as well.
    EXPECT_FALSE(view->isEnabled());
    EXPECT_FALSE(child<QPushButton>("account-status-login")->isEnabled());
    saveScreenshot("account-status-restoring.png");
    QTest::mouseClick(child<QPushButton>("account-status-login"), Qt::LeftButton);
    EXPECT_EQ(loginRequests, 0);

    // No verified reply is scripted in this test, so the released restore ends as unavailable.
    // What matters is that the panel becomes usable again even after a failure.
    transport->held.releaseAll();
    session.drain();
    EXPECT_TRUE(view->isEnabled());
    EXPECT_FALSE(shown("account-status-progress"));
    EXPECT_EQ(text("account-status-state-title"), QStringLiteral("服务不可用"));
}

TEST_F(AccountStatusViewTest, PendingVerificationSpinsWhileIdleAndItsLoginButtonDoesNothing) {
    // A restore waits on its refresh when a sign-in begins; the restore, displaced, ends first and
    // sets the busy flag back while the sign-in's verification still waits.
    vault->entry = AuthCredentialVaultEntryV1(BatchRenameCore::UUID::random(), AuthCredentialV1(std::string_view("c")));
    transport->verified = ScriptedTransport::Verified{"subject-1", session.clock->now() + 1h};
    transport->held.holding = true;
    center.restoreSession();
    session.drain();
    center.receiveLoginEvidence(AuthEvidenceV1(std::string_view("evidence")));
    session.drain();
    // Both calls are now waiting: the restore's refresh in front, the sign-in's verification
    // behind it.
    ASSERT_EQ(transport->held.count(), 2u);
    // Lets go of the refresh alone. Releasing both here would finish the sign-in and skip the
    // state under test.
    transport->held.releaseFirst();
    session.drain();
    // These two together are the case of interest: the status still waits for an answer although
    // the centre no longer counts as working.
    ASSERT_EQ(center.snapshot().status, Status::pendingVerification);
    ASSERT_FALSE(center.isWorking());

    EXPECT_TRUE(view->isEnabled());
    EXPECT_TRUE(shown("account-status-progress"));
    EXPECT_EQ(text("account-status-state-title"), QStringLiteral("验证中"));
    ASSERT_TRUE(shown("account-status-login"));
    saveScreenshot("account-status-pending.png");
    QTest::mouseClick(child<QPushButton>("account-status-login"), Qt::LeftButton);
    // The panel is enabled here, so it is not a disabled widget that stops the click; the pending
    // status itself has to.
    EXPECT_EQ(loginRequests, 0);

    transport->held.releaseAll();
    session.drain();
    EXPECT_EQ(text("account-status-state-title"), QStringLiteral("已验证"));
}

TEST_F(AccountStatusViewTest, VerifiedSessionShowsTheGreenLabelSubjectAndLogout) {
    signIn("alice@example.com");
    EXPECT_EQ(text("account-status-state-title"), QStringLiteral("已验证"));
    EXPECT_TRUE(shown("account-status-state-symbol"));
    EXPECT_EQ(textColor("account-status-state-title"), QColor(0x35, 0xC9, 0x79));
    ASSERT_TRUE(shown("account-status-subject"));
    // The subject is masked: four dots stand in front of its last four characters, and the rest
    // stays off the screen.
    EXPECT_EQ(text("account-status-subject"), QStringLiteral("用户 ••••.com"));
    EXPECT_TRUE(shown("account-status-logout"));
    EXPECT_FALSE(shown("account-status-login"));
    saveScreenshot("account-status-verified.png");

    // The click returns at once; the logout starts on the next turn of the event loop.
    QTest::mouseClick(child<QPushButton>("account-status-logout"), Qt::LeftButton);
    EXPECT_FALSE(center.isWorking());
    QCoreApplication::processEvents();
    EXPECT_TRUE(center.isWorking());
    // Finishes the logout that the event loop has just started, including its call to the
    // transport.
    session.drain();

    EXPECT_EQ(text("account-status-state-title"), QStringLiteral("未登录"));
    EXPECT_FALSE(shown("account-status-subject"));
    EXPECT_TRUE(shown("account-status-login"));
    EXPECT_FALSE(shown("account-status-logout"));
    EXPECT_EQ(transport->logoutCalls, 1);
}

TEST_F(AccountStatusViewTest, MessageStaysInOrangeUntilTheNextOperationStarts) {
    // No verified reply is scripted, so the sign-in fails and leaves a message behind.
    center.receiveLoginEvidence(AuthEvidenceV1(std::string_view("evidence")));
    session.drain();
    ASSERT_TRUE(shown("account-status-message"));
    const QList<QLabel*> parts = child<QWidget>("account-status-message")->findChildren<QLabel*>();
    EXPECT_EQ(parts.size(), 2) << "symbol and text";
    // The loop skips labels with other texts, so without this flag a missing message would pass
    // unnoticed.
    bool foundText = false;
    for (QLabel* part : parts) {
        if (part->text() != QStringLiteral("登录服务暂时不可用。")) continue;
        foundText = true;
        EXPECT_EQ(part->palette().color(QPalette::Active, QPalette::WindowText), QColor(0xD9, 0x8B, 0x32));
    }
    EXPECT_TRUE(foundText);
    EXPECT_EQ(textColor("account-status-state-title"), QColor(0xD9, 0x8B, 0x32));
    saveScreenshot("account-status-message.png");

    QTest::mouseClick(child<QPushButton>("account-status-login"), Qt::LeftButton);
    EXPECT_TRUE(shown("account-status-message")) << "opening the login page is not an operation of the centre";

    center.restoreSession();
    // Checked before the drain: the message has to go when the operation starts, not when it ends.
    EXPECT_FALSE(shown("account-status-message"));
    session.drain();
}

TEST_F(AccountStatusViewTest, EveryStateSymbolHasAPictureOfItsOwn) {
    // Walks the table of statuses instead of a list written here, so a status added to that table
    // is covered too. A status without a symbol is passed over.
    for (const auto& [status, raw] : kAuthSessionStatusV1Raw) {
        const auto label = AccountStatusPresentation::stateLabel(false, status);
        if (label.symbol) {
            EXPECT_TRUE(hasDesignSymbol(*label.symbol)) << *label.symbol;
        }
    }
    EXPECT_TRUE(hasDesignSymbol(AccountStatusPresentation::kTitleSymbol));
    EXPECT_TRUE(hasDesignSymbol(AccountStatusPresentation::kMessageSymbol));
}

// Builds its own objects in the fixture's order, application first and view last, so the view is
// also the first to be destroyed.
TEST(AccountStatusViewPlaceholders, RevokedSessionAsksToSignInAgainInRed) {
    Testing::qtTestApplication();
    auto transport = std::make_shared<ScriptedTransport>();
    auto vault = std::make_shared<ScriptedVault>();
    vault->entry = AuthCredentialVaultEntryV1(BatchRenameCore::UUID::random(), AuthCredentialV1(std::string_view("c")));
    // The refusal is stored as an exception for the transport to report, and the vault entry above
    // gives the restore a credential that can be refused.
    transport->failure = std::make_exception_ptr(AuthTransportFailureV1(AuthTransportFailureV1::Case::revoked));
    SessionHarness session(transport, vault, std::make_shared<ScriptedWebAuthority>());
    AppAccountCenter center(session.adapter, [] {}, *session.clock);
    AccountStatusView view(center);
    view.show();
    center.restoreSession();
    session.drain();

    auto* title = view.findChild<QLabel*>(QStringLiteral("account-status-state-title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("需重新登录"));
    EXPECT_EQ(title->palette().color(QPalette::Active, QPalette::WindowText), QColor(0xD7, 0x47, 0x47));
    EXPECT_TRUE(view.findChild<QPushButton*>(QStringLiteral("account-status-login"))->isVisibleTo(&view));
}

} // namespace
} // namespace LQBatchRename
