#include "DesignSystem/Views/ReferenceWindowFrameInstaller.h"

#include "support/QtTestApplication.h"
#include "support/RoomyDesktop.h"

#include <QCoreApplication>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace LQBatchRename {
namespace {

bool animating(const QWidget& window) { return window.findChild<QVariantAnimation*>() != nullptr; }

class ReferenceWindowFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.show();
        // Every test starts from a request of its own, whatever the process asked before.
        applyWindowFrame(window, QSize(960, 677), QSize(960, 677), false);
        ASSERT_EQ(window.size(), QSize(960, 677));
    }
    // The application comes first: the window needs it.
    QApplication& application = Testing::qtTestApplication();
    // The reference sizes are larger than the offscreen screen.
    Testing::ScopedRoomyDesktop desktop;
    QWidget window;
};

TEST_F(ReferenceWindowFrameTest, AtTheRequestedSizeOnlyTheMinimumChanges) {
    const QRect before = window.frameGeometry();
    applyWindowFrame(window, QSize(960, 677), QSize(500, 400), true);
    EXPECT_EQ(window.minimumSize(), QSize(500, 400));
    EXPECT_EQ(window.frameGeometry(), before);
    EXPECT_FALSE(animating(window));
}

TEST_F(ReferenceWindowFrameTest, AnUntouchedWindowIsResizedWithAnimation) {
    applyWindowFrame(window, QSize(1280, 768), QSize(1024, 768), true);
    EXPECT_TRUE(animating(window));
    EXPECT_EQ(window.minimumSize(), QSize(1024, 768));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.size() == QSize(1280, 768) && !animating(window); }, 5000));
}

TEST_F(ReferenceWindowFrameTest, GoingHomeAndBackKeepsAWindowTheUserResized) {
    auto* installer = new ReferenceWindowFrameInstaller(&window);
    installer->setHomeVisible(true);
    window.resize(1100, 800);
    installer->setHomeVisible(false);
    installer->setHomeVisible(true);
    installer->setHomeVisible(false);
    EXPECT_FALSE(animating(window));
    EXPECT_EQ(window.size(), QSize(1100, 800));
    EXPECT_EQ(window.minimumSize(), QSize(1024, 768));
    // A window made smaller than the workbench's least size grows to it, and no further.
    installer->setHomeVisible(true);
    window.resize(970, 690);
    installer->setHomeVisible(false);
    EXPECT_EQ(window.size(), QSize(1024, 768));
}

TEST_F(ReferenceWindowFrameTest, GoingHomeAndBackKeepsAMaximisedWindowMaximised) {
    auto* installer = new ReferenceWindowFrameInstaller(&window);
    installer->setHomeVisible(true);
    window.showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isMaximized() && window.size() != QSize(960, 677); }, 5000));
    const QSize maximised = window.size();
    installer->setHomeVisible(false);
    installer->setHomeVisible(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(animating(window));
    EXPECT_TRUE(window.isMaximized());
    // (The test screen is smaller than the workbench's least size: only that changes it.)
    EXPECT_EQ(window.size(), maximised.expandedTo(QSize(1024, 768)));
}

TEST_F(ReferenceWindowFrameTest, InstallerSwitchesAnimateOnlyBackToHome) {
    auto* installer = new ReferenceWindowFrameInstaller(&window);
    installer->setHomeVisible(true);
    EXPECT_EQ(window.size(), QSize(960, 677));
    installer->setHomeVisible(false); // first switch to a feature: at once
    EXPECT_FALSE(animating(window));
    EXPECT_EQ(window.size(), QSize(1280, 768));
    EXPECT_EQ(window.minimumSize(), QSize(1024, 768));
    installer->setHomeVisible(true); // and back: animated
    EXPECT_TRUE(animating(window));
    EXPECT_EQ(window.minimumSize(), QSize(960, 677));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.size() == QSize(960, 677) && !animating(window); }, 5000));
}

TEST_F(ReferenceWindowFrameTest, AQueuedUpdateOvertakenByANewerOneAppliesNothing) {
    auto* installer = new ReferenceWindowFrameInstaller;
    installer->setHomeVisible(false); // no window yet: waits for the next turn
    installer->setParent(&window);
    installer->setHomeVisible(true); // in the window: applied at once
    EXPECT_EQ(window.size(), QSize(960, 677));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.size(), QSize(960, 677));
    EXPECT_EQ(window.minimumSize(), QSize(960, 677));
}

TEST_F(ReferenceWindowFrameTest, AQueuedUpdateAppliesOnceTheInstallerIsInAWindow) {
    auto* installer = new ReferenceWindowFrameInstaller;
    installer->setHomeVisible(false);
    installer->setParent(&window);
    EXPECT_EQ(window.size(), QSize(960, 677));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.size() == QSize(1280, 768); }, 5000));
    EXPECT_EQ(window.minimumSize(), QSize(1024, 768));
}

} // namespace
} // namespace LQBatchRename
