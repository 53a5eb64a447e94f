/*
 * Checks the message banner in two parts: the pure functions that choose its symbol, colour and
 * width, and the overlay widget that lays the banner over some content. The overlay tests post
 * messages to a centre and look at the one banner the overlay shows, which belongs to the oldest
 * message. Closing the banner removes that message from the centre and brings up the next.
 * Replaced banners are deleted later, so tests that look for leftovers deliver the deferred
 * deletions themselves.
 */
#include "App/Views/Diagnostics/AppUserMessageBannerLook.h"
#include "App/Views/Diagnostics/AppUserMessageOverlay.h"

#include "DesignSystem/Views/DesignAssets.h"
#include "DesignSystem/Views/DesignQt.h"
#include "support/FakeClock.h"
#include "support/QtTestApplication.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace LQBatchRename {
namespace {

using namespace std::chrono_literals;
using Testing::qtTestApplication;

// A fixed starting time from the fake clock; later messages are placed relative to it, so their
// order does not depend on how fast the test runs.
const Clock::TimePoint kStart = Fakes::FakeClock().now();

TEST(AppUserMessageBannerLook, MarksEachToneWithItsSymbolAndColour) {
    struct Row {
        AppUserMessageTone tone;
        const char* symbol;
        const char* colorHex;
    };
    const Row rows[] = {
        {AppUserMessageTone::information, "info.circle.fill", "#637CFF"},
        {AppUserMessageTone::success, "checkmark.circle.fill", "#35C979"},
        {AppUserMessageTone::warning, "exclamationmark.triangle.fill", "#D98B32"},
        {AppUserMessageTone::error, "xmark.circle.fill", "#D74747"},
    };
    for (const Row& row : rows) {
        // Compares symbol and colour as one value, so a tone that has the right symbol in the
        // wrong colour fails as well.
        EXPECT_EQ(appUserMessageToneLook(row.tone), (AppUserMessageToneLook{row.symbol, row.colorHex}));
    }
}

TEST(AppUserMessageBannerLook, TakesTheOfferedWidthLessTheInsetsUpTo380) {
    // The width is the offered width less 16 on both sides, kept between 0 and 380. 412 - 32 gives
    // exactly 380 and 411 gives 379, the two sides of the upper limit; 32 gives 0, and 10 would
    // give -22 but stays at 0.
    const std::pair<int, int> rows[] = {{1000, 380}, {412, 380}, {411, 379}, {300, 268}, {32, 0}, {10, 0}};
    for (const auto& [offered, expected] : rows) {
        SCOPED_TRACE(offered);
        EXPECT_EQ(appUserMessageBannerWidth(offered), expected);
    }
}

// The centre belongs to the fixture and the overlays to the test bodies, so an overlay is
// destroyed before the centre it was given.
class AppUserMessageOverlayTest : public ::testing::Test {
protected:
    AppUserMessageOverlayTest() { qtTestApplication(); }

    // The content is created without a parent and not deleted here: the overlay becomes its
    // parent, as the first test checks, and a Qt parent deletes its children.
    std::unique_ptr<AppUserMessageOverlay> makeOverlay(int width, int height = 300) {
        auto* content = new QLabel(QStringLiteral("content"));
        content->setObjectName(QStringLiteral("wrapped-content"));
        auto overlay = std::make_unique<AppUserMessageOverlay>(center, content);
        overlay->resize(width, height);
        overlay->show();
        return overlay;
    }

    // Turns a missing banner into a text of its own, so "nothing is shown" can be compared like an
    // identifier and a failure prints something readable.
    static std::string identifierOf(const QWidget* banner) {
        return banner ? banner->objectName().toStdString() : std::string("(none)");
    }

    AppUserMessageCenter center{8, 15};
};

TEST_F(AppUserMessageOverlayTest, AnEmptyCentreShowsOnlyTheContent) {
    auto overlay = makeOverlay(500);
    EXPECT_EQ(overlay->banner(), nullptr);
    ASSERT_NE(overlay->content(), nullptr);
    EXPECT_EQ(overlay->content()->parentWidget(), overlay.get());
    // The content fills the whole overlay; the banner lies on top and takes no room from it.
    EXPECT_EQ(overlay->content()->geometry(), QRect(0, 0, 500, 300));
    EXPECT_TRUE(overlay->findChildren<QToolButton*>().isEmpty());
}

TEST_F(AppUserMessageOverlayTest, ShowsTheOldestMessageAndClosingItShowsTheNext) {
    auto overlay = makeOverlay(500);
    center.post(AppUserMessageKind::telemetryEnabled(), kStart);
    center.post(AppUserMessageKind::updateCurrent(), kStart + 1s);
    center.post(AppUserMessageKind::diagnosticsExportFailed(), kStart + 2s);
    EXPECT_EQ(identifierOf(overlay->banner()), "app-user-message-telemetry_enabled");

    // What is shown after the first, second and third close: the two waiting messages in the order
    // of posting, then nothing.
    const std::string expected[] = {"app-user-message-update_current", "app-user-message-diagnostics_export_failed",
                                    "(none)"};
    for (const std::string& next : expected) {
        // Looked up anew in each round, because closing replaces the banner and the earlier button
        // goes with it.
        auto* close = overlay->banner()->findChild<QToolButton*>(QStringLiteral("app-user-message-close"));
        ASSERT_NE(close, nullptr);
        QTest::mouseClick(close, Qt::LeftButton);
        // No event loop is running that would carry out deleteLater, so the deferred deletions are
        // delivered by hand. The last check of this test relies on it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(identifierOf(overlay->banner()), next);
    }
    EXPECT_TRUE(center.messages().empty());
    // The closed cards are gone, not merely hidden.
    EXPECT_TRUE(overlay->findChildren<QToolButton*>().isEmpty());
}

TEST_F(AppUserMessageOverlayTest, ClosingRemovesOnlyTheShownMessage) {
    // Two messages of the same kind at the same time: a close that removed by kind would empty the
    // list.
    center.post(AppUserMessageKind::telemetryDisabled(), kStart);
    center.post(AppUserMessageKind::telemetryDisabled(), kStart);
    // A copy, since the close shifts the list and this message moves from index 1 to index 0.
    const AppUserMessage second = center.messages()[1];
    auto overlay = makeOverlay(500);
    QTest::mouseClick(overlay->banner()->findChild<QToolButton*>(QStringLiteral("app-user-message-close")),
                      Qt::LeftButton);
    ASSERT_EQ(center.messages().size(), 1u);
    EXPECT_EQ(center.messages()[0], second);
    EXPECT_EQ(identifierOf(overlay->banner()), "app-user-message-telemetry_disabled");
}

TEST_F(AppUserMessageOverlayTest, TheCardCarriesItsIdentifierLabelAndTexts) {
    center.post(AppUserMessageKind::telemetryEnabled(), kStart);
    auto overlay = makeOverlay(500);
    QWidget* banner = overlay->banner();
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->objectName(), QStringLiteral("app-user-message-telemetry_enabled"));
    // The spoken name is the title and the body joined by a comma, so a screen reader gets the
    // whole message from the card itself.
    EXPECT_EQ(banner->accessibleName(),
              QStringLiteral("诊断数据已开启，只会发送已允许的稳定字段，可随时在设置中关闭。"));

    auto* title = banner->findChild<QLabel*>(QStringLiteral("app-user-message-title"));
    auto* body = banner->findChild<QLabel*>(QStringLiteral("app-user-message-body"));
    ASSERT_TRUE(title && body);
    EXPECT_EQ(title->text(), QStringLiteral("诊断数据已开启"));
    EXPECT_EQ(title->font().pixelSize(), 13);
    EXPECT_EQ(title->font().weight(), QFont::DemiBold);
    EXPECT_EQ(body->text(), QStringLiteral("只会发送已允许的稳定字段，可随时在设置中关闭。"));
    EXPECT_EQ(body->font().pixelSize(), 12);
    EXPECT_EQ(body->font().weight(), QFont::Normal);
    EXPECT_TRUE(title->wordWrap() && body->wordWrap());
    EXPECT_EQ(banner->findChild<QToolButton*>(QStringLiteral("app-user-message-close"))->accessibleName(),
              QStringLiteral("关闭"));
}

TEST_F(AppUserMessageOverlayTest, DrawsTheTonesSymbolInItsColour) {
    struct Row {
        AppUserMessageKind kind;
        const char* symbol;
        const char* colorHex;
    };
    const Row rows[] = {
        {AppUserMessageKind::previousCrashDetected(), "exclamationmark.triangle.fill", "#D98B32"},
        {AppUserMessageKind::updateFailed(UpdateFailure::offline()), "xmark.circle.fill", "#D74747"},
        {AppUserMessageKind::updateCurrent(), "checkmark.circle.fill", "#35C979"},
        {AppUserMessageKind::diagnosticsExported(), "info.circle.fill", "#637CFF"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.symbol);
        // The oldest message is the one shown, so without clearing the list the second row would
        // still see the first row's banner.
        center.setMessages({});
        center.post(row.kind, kStart);
        auto overlay = makeOverlay(500);
        auto* icon = overlay->banner()->findChild<QLabel*>(QStringLiteral("app-user-message-icon"));
        ASSERT_NE(icon, nullptr);
        // Rendered at the icon's own pixel ratio; with another ratio the images would differ in
        // size on a scaled display even if the symbol and colour were right.
        const QPixmap expected = designSymbolPixmap(row.symbol, QSize(16, 16), designQColor(row.colorHex),
                                                    icon->devicePixelRatioF());
        EXPECT_EQ(icon->pixmap().toImage(), expected.toImage());
    }
}

TEST_F(AppUserMessageOverlayTest, SitsInTheTopTrailingCornerAndFollowsTheWidth) {
    center.post(AppUserMessageKind::previousCrashDetected(), kStart);
    auto overlay = makeOverlay(800, 400);
    QWidget* banner = overlay->banner();
    ASSERT_NE(banner, nullptr);
    // The left edge is 800 - 16 - 380 = 404: the banner keeps its full width and stands 16 from
    // the right and from the top.
    EXPECT_EQ(banner->geometry().topLeft(), QPoint(800 - 16 - 380, 16));
    EXPECT_EQ(banner->width(), 380);
    EXPECT_GT(banner->height(), 2 * 12);

    const int wideHeight = banner->height();
    // At 300 the width becomes 300 - 32 = 268 and the left edge 300 - 16 - 268 = 16. The same
    // banner pointer is read again, so the resize has to move the existing card and not build a
    // new one.
    overlay->resize(300, 400); // narrower than 412: the offered width less both insets
    EXPECT_EQ(banner->geometry().topLeft(), QPoint(16, 16));
    EXPECT_EQ(banner->width(), 268);
    EXPECT_GE(banner->height(), wideHeight); // the body wraps onto more lines, never fewer
    EXPECT_EQ(overlay->content()->geometry(), QRect(0, 0, 300, 400));

    banner->grab().save(Testing::screenshotPath(QStringLiteral("app-user-message-banner.png")));
    overlay->grab().save(Testing::screenshotPath(QStringLiteral("app-user-message-overlay.png")));
}

TEST_F(AppUserMessageOverlayTest, ACentreThatOutlivesItsOverlayPostsSafely) {
    {
        auto overlay = makeOverlay(500);
        center.post(AppUserMessageKind::telemetryEnabled(), kStart);
        ASSERT_NE(overlay->banner(), nullptr);
    }
    // Clears out widgets still waiting for deletion, so the post below meets a centre whose
    // overlay is completely gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Would call into a destroyed overlay if the overlay had left its observer registered with the
    // centre.
    center.post(AppUserMessageKind::telemetryDisabled(), kStart + 1s);
    EXPECT_EQ(center.messages().size(), 2u);
}

} // namespace
} // namespace LQBatchRename
