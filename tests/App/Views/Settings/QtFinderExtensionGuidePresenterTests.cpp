/*
 * Checks the message box that offers to install the missing integration: its texts, its modality
 * and the answer it gives back. present() returns while the box is still open and the answer
 * arrives later through a callback, which the fixture collects in a vector. Each test then ends
 * the box and flushes Qt's deferred deletions before checking that it is gone.
 */
#include "App/Views/Settings/QtFinderExtensionGuidePresenter.h"

#include "support/QtTestApplication.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace LQBatchRename {
namespace {

const FinderExtensionGuideAlert kAlert{"需要安装文件管理器集成", "批量重命名 的右键菜单尚未安装。", "确定", "取消"};

class FinderExtensionGuideBox : public ::testing::Test {
public:
    // The application object has to exist before the first widget is created.
    void SetUp() override {
        Testing::qtTestApplication();
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        window->show();
    }
    void TearDown() override {
        // Destroying the window also destroys a box still parented to it. Deferred deletions
        // normally wait for an event loop, which these tests do not run, so they are delivered by
        // hand.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void present() {
        // Appends instead of overwriting, so a second answer to the same box would be noticed.
        presenter.present(kAlert, [this](bool accepted) { answers.push_back(accepted); });
    }
    // Needs an open box, since openBox() is dereferenced unchecked.
    QPushButton* boxButton(const char* name) {
        return presenter.openBox()->findChild<QPushButton*>(QString::fromLatin1(name));
    }

    std::unique_ptr<QWidget> window;
    // Looks the window up when called rather than storing a pointer, so a test may destroy the
    // window and create another one.
    QtFinderExtensionGuidePresenter presenter{[this] { return window.get(); }};
    std::vector<bool> answers;
};

TEST_F(FinderExtensionGuideBox, ShowsTheAlertsTextsAsASheetOfTheWindowWithoutBlocking) {
    present();
    QMessageBox* box = presenter.openBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->parentWidget(), window.get());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), QString::fromStdString(kAlert.title));
    EXPECT_EQ(box->informativeText(), QString::fromStdString(kAlert.message));
    ASSERT_NE(boxButton("settings-finder-extension-guide-confirm"), nullptr);
    EXPECT_EQ(boxButton("settings-finder-extension-guide-confirm")->text(), QStringLiteral("确定"));
    EXPECT_EQ(boxButton("settings-finder-extension-guide-cancel")->text(), QStringLiteral("取消"));
    EXPECT_EQ(box->defaultButton(), boxButton("settings-finder-extension-guide-confirm"));
    // The box is visible and nothing has been answered, which shows that present() did not wait
    // for the user.
    EXPECT_TRUE(answers.empty());
}

TEST_F(FinderExtensionGuideBox, AnswersOnceWithWhatEndedTheBox) {
    struct Case {
        const char* name;
        std::function<void(FinderExtensionGuideBox&)> end;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"Confirm", [](FinderExtensionGuideBox& t) { QTest::mouseClick(t.boxButton("settings-finder-extension-guide-confirm"), Qt::LeftButton); }, true},
        {"Cancel", [](FinderExtensionGuideBox& t) { QTest::mouseClick(t.boxButton("settings-finder-extension-guide-cancel"), Qt::LeftButton); }, false},
        {"Escape", [](FinderExtensionGuideBox& t) { QTest::keyClick(t.presenter.openBox(), Qt::Key_Escape); }, false},
        {"WindowDestroyed", [](FinderExtensionGuideBox& t) { t.window.reset(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed after a case that destroyed the window; the next box must have a parent again.
        if (!window) {
            window = std::make_unique<QWidget>();
            window->show();
        }
        answers.clear();
        present();
        ASSERT_NE(presenter.openBox(), nullptr);
        c.end(*this);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Compares the whole vector, so a missing answer and a repeated one fail just like a wrong
        // one: {false, false} is not {false}.
        EXPECT_EQ(answers, std::vector<bool>{c.accepted});
        EXPECT_EQ(presenter.openBox(), nullptr) << "the box is gone after it answered";
    }
}

TEST_F(FinderExtensionGuideBox, WithoutAWindowTheBoxIsApplicationModal) {
    QtFinderExtensionGuidePresenter detached{[] { return static_cast<QWidget*>(nullptr); }};
    bool answered = false;
    detached.present(kAlert, [&](bool) { answered = true; });
    ASSERT_NE(detached.openBox(), nullptr);
    EXPECT_EQ(detached.openBox()->windowModality(), Qt::ApplicationModal);
    // There is no parent whose destruction could end this box, so the test rejects it itself; that
    // must still produce an answer.
    detached.openBox()->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(answered);
}

} // namespace
} // namespace LQBatchRename
