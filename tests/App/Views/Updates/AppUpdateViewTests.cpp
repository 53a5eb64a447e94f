/*
 * Drives the update panel through real clicks over a real update center and compares its texts,
 * colours and enabled state. A press only queues a check; answer() then runs that check and
 * delivers its result on the main executor, so a test can look at the panel while the check is
 * still open. The clock and both executors are manual, which leaves timing entirely to the test.
 * Colours are checked twice, in the label's palette and in the rendered pixels.
 */
#include "App/Views/Updates/AppUpdateView.h"

#include "App/Diagnostics/UserMessageCenter.h"
#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"
#include "support/QtTestApplication.h"

#include "support/ManualSerialExecutor.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <deque>
#include <functional>
#include <memory>

namespace LQBatchRename {
namespace {


// Returns the same prepared answer on each check, whatever trust reference it is given.
class ScriptedChecker final : public BriscoUpdateChecking {
public:
    explicit ScriptedChecker(DirectUpdateCheckResponse answer) : m_answer(std::move(answer)) {}
    DirectUpdateCheckResponse check(const UpdateTrustReference&) const override { return m_answer; }

private:
    DirectUpdateCheckResponse m_answer;
};

// Counts the pixels of `color` (within a small tolerance for antialiasing).
int pixelsOf(const QImage& image, const QColor& color) {
    // The tolerance applies to each channel on its own, and alpha is ignored. For D74747 it
    // accepts red 207 to 223, and green and blue 63 to 79.
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - color.red()) <= 8 && std::abs(pixel.green() - color.green()) <= 8 &&
                std::abs(pixel.blue() - color.blue()) <= 8)
                ++count;
        }
    }
    return count;
}

// The view holds references to the center and the clock, so it is declared last and destroyed
// first. The message center belongs to the fixture, not to show(), so it keeps its messages when a
// test builds several panels.
class AppUpdateViewTest : public ::testing::Test {
protected:
    AppUpdateViewTest() { Testing::qtTestApplication(); }

    // Replaces the center before the view. A test that calls this again must reset the view first,
    // or the old view would refer to a destroyed center.
    void show(FrozenUpdateRoute route) {
        center = std::make_unique<AppUpdateCenter>(UpdateCoordinator(std::move(route)), std::weak_ptr<AppDiagnosticsCenter>{},
                                                   messages, executor, checks);
        view = std::make_unique<AppUpdateView>(*center, clock);
        view->resize(420, 150);
        view->show();
    }
    // Both steps are needed, in this order: the first runs the queued check, the second hands its
    // result to the main side. It expects a check to be waiting.
    void answer() {
        checks->runNext();
        executor.runAll();
    }
    template <class T>
    T* child(const char* name) const {
        T* found = view->findChild<T*>(QString::fromLatin1(name));
        // Reports the missing object name, so a renamed child is easy to find.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString stateText() const { return child<QLabel>("app-update-state")->text(); }
    QColor stateColor() const { return child<QLabel>("app-update-state")->palette().color(QPalette::WindowText); }
    QImage stateRowImage() const {
        // Lets pending layout work finish first; the geometries read below would otherwise belong
        // to the previous text.
        QCoreApplication::processEvents();
        auto* label = child<QLabel>("app-update-state");
        auto* symbol = child<QLabel>("app-update-state-symbol");
        // Grabs the smallest rectangle holding both symbol and label, which keeps colours
        // elsewhere in the panel out of the pixel count.
        return view->grab(symbol->geometry().united(label->geometry())).toImage();
    }

    Fakes::FakeClock clock;
    Fakes::ManualMainExecutor executor;
    std::shared_ptr<Fakes::ManualSerialExecutor> checks = std::make_shared<Fakes::ManualSerialExecutor>();
    std::shared_ptr<AppUserMessageCenter> messages = std::make_shared<AppUserMessageCenter>(8, 600);
    std::unique_ptr<AppUpdateCenter> center;
    std::unique_ptr<AppUpdateView> view;
};

TEST_F(AppUpdateViewTest, AFreshPanelShowsItsPartsAndNotYetChecked) {
    show(failClosedUpdateRoute(UpdateDistributionChannel::directDistributionDMG));
    EXPECT_EQ(view->objectName(), "app-update-center");
    EXPECT_EQ(child<QLabel>("app-update-title")->text(), "软件更新");
    EXPECT_EQ(child<QLabel>("app-update-channel")->text(), "DMG");
    EXPECT_EQ(stateText(), "尚未检查");
    EXPECT_FALSE(child<QProgressBar>("app-update-progress")->isVisible());
    auto* evidence = child<QLabel>("app-update-closure-evidence");
    EXPECT_EQ(evidence->text(), "signed-update-closure-not-claimed");
    EXPECT_EQ(evidence->toolTip(), "仅验证了更新路由合同，尚未完成签名归档、notarization 与真实更新服务闭环");
    EXPECT_EQ(child<QPushButton>("app-update-check")->text(), "检查更新");
    EXPECT_TRUE(child<QPushButton>("app-update-check")->isEnabled());
    view->grab().save(Testing::screenshotPath(QStringLiteral("app-update-idle.png")));
}

TEST_F(AppUpdateViewTest, ThePressShowsCheckingThenTheFailureInRed) {
    show(failClosedUpdateRoute(UpdateDistributionChannel::directDistributionDMG));
    // Taken before the click, to be compared with lastCheckedAt() after the clock has moved.
    const Clock::TimePoint pressed = clock.now();
    auto* button = child<QPushButton>("app-update-check");
    QTest::mouseClick(button, Qt::LeftButton);

    EXPECT_EQ(stateText(), "正在检查更新…");
    EXPECT_TRUE(child<QProgressBar>("app-update-progress")->isVisible());
    EXPECT_FALSE(child<QLabel>("app-update-state-symbol")->isVisible());
    EXPECT_FALSE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton); // disabled: no second check
    // Still one: the first check is waiting and the second click added none.
    EXPECT_EQ(checks->queued(), 1u);
    view->grab().save(Testing::screenshotPath(QStringLiteral("app-update-checking.png")));

    // Moves time between press and answer. lastCheckedAt() must equal the time of the press, which
    // fails if the stamp is taken when the answer arrives, two seconds later.
    clock.advance(std::chrono::seconds(2));
    answer();
    EXPECT_EQ(stateText(), "更新配置无效");
    EXPECT_EQ(stateColor(), QColor(0xD7, 0x47, 0x47));
    // The palette alone would not prove that anything red was painted; more than ten matching
    // pixels in the row do.
    EXPECT_GT(pixelsOf(stateRowImage(), QColor(0xD7, 0x47, 0x47)), 10);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(center->lastCheckedAt(), pressed);
    // One failed check leaves exactly one user message, whose code carries the reason.
    ASSERT_EQ(messages->messages().size(), 1u);
    EXPECT_EQ(messages->messages().front().code, "update_failed_invalidConfiguration");
    view->grab().save(Testing::screenshotPath(QStringLiteral("app-update-failed.png")));
}

TEST_F(AppUpdateViewTest, OutcomeRowsAndTheStoreChannel) {
    struct Case {
        const char* name;
        FrozenUpdateRoute route;
        QString channel;
        QString text;
        QColor color;
    };
    // Builds a direct route with a scripted answer, so the outcome is decided by the case and not
    // by a service.
    const auto direct = [](DirectUpdateCheckResponse answer) {
        return FrozenUpdateRoute::directDistribution(DMGUpdateAdapter(
            UpdateTrustReference::make("o", "d"), std::make_shared<ScriptedChecker>(std::move(answer))));
    };
    const Case cases[] = {
        {"store placeholder", failClosedUpdateRoute(UpdateDistributionChannel::macAppStore), "App Store", "更新服务不可用",
         QColor(0xD7, 0x47, 0x47)},
        {"available", direct(DirectUpdateCheckResponse::available(UpdateVersion("3.1.0", "4242"))), "DMG",
         "发现版本 3.1.0", QColor(0xD9, 0x8B, 0x32)},
        {"current", direct(DirectUpdateCheckResponse::upToDate()), "DMG", "当前已是最新版本", QColor(0x35, 0xC9, 0x79)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old view must go before show() replaces the center it refers to.
        view.reset();
        // Each case gets a new center, so no state is carried over from the case before it; the
        // route is copied because the case is const.
        show(c.route);
        EXPECT_EQ(child<QLabel>("app-update-channel")->text(), c.channel);
        QTest::mouseClick(child<QPushButton>("app-update-check"), Qt::LeftButton);
        answer();
        EXPECT_EQ(stateText(), c.text);
        EXPECT_EQ(stateColor(), c.color);
        EXPECT_GT(pixelsOf(stateRowImage(), c.color), 10);
    }
}

} // namespace
} // namespace LQBatchRename
