// A quit in the middle of a batch started from the window: while the question is on screen the
// batch waits at its safe point (and goes on when the user declines); a confirmed quit leaves it
// there, and the next start offers it like a batch a crash cut off: finished with 继续完成 and
// taken back whole with 撤销整个批次. The road makes the workbench's two calls the application's
// quit question makes (the question's own wiring is checked with the application delegate).

#include "RenameRoad.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceResultsPart.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableView>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>

namespace LQBatchRename::Testing {
namespace {

namespace fs = std::filesystem;
using namespace RenameRoadFiles;

std::size_t quitRoadRenamed(const fs::path& folder) {
    std::size_t renamed = 0;
    for (const auto& entry : fs::directory_iterator(folder)) renamed += entry.path().filename().string().starts_with("new-") ? 1 : 0;
    return renamed;
}

std::string quitRoadText(const EndToEndDriver& driver, const QString& name) {
    auto* label = driver.shown<QLabel>(name);
    return label ? label->text().toStdString() : std::string();
}

TEST_F(RenameRoad, ABatchEndedByAQuitIsOfferedAtTheNextStartFinishedAndUndoneWhole) {
    constexpr std::size_t kFiles = 1500;
    const fs::path folder = EndToEndHome::freshFolder("quit-mid-batch") + "/files";
    std::vector<std::string> names;
    for (std::size_t i = 0; i < kFiles; ++i) names.push_back("q" + std::to_string(i) + ".txt");
    const Tree originals = namedFiles(names);
    write(folder, originals);

    ASSERT_NO_FATAL_FAILURE(start("quit-mid-batch"));
    ASSERT_NO_FATAL_FAILURE(chooseOnHome(WorkspaceFeature::fileRename));
    ASSERT_NO_FATAL_FAILURE(importFolder(folder, kFiles));
    ASSERT_NO_FATAL_FAILURE(selectTab("rule-editor-five-tabs", 1));
    ASSERT_NO_FATAL_FAILURE(driver->type(textArea("rename-insert-text"), QStringLiteral("new-")));
    ASSERT_NO_FATAL_FAILURE(setNumbering("rename-tab-insert", false));
    ASSERT_TRUE(driver->waitFor([&] { return shownNewNames()["q0.txt"] == "new-q0.txt"; }));

    driver->click(driver->shown("toolbar-start-button"));
    ASSERT_TRUE(driver->waitFor([&] { return quitRoadRenamed(folder) >= 20; })) << "the batch did not start";

    // The question is on screen: the batch stops at its next safe point and stays there.
    workspace().results().holdForQuitQuestion();
    std::size_t held = 0;
    ASSERT_TRUE(driver->waitFor([&] {
        const std::size_t before = quitRoadRenamed(folder);
        QTest::qWait(300);
        held = quitRoadRenamed(folder);
        return held == before;
    }));
    ASSERT_LT(held, kFiles) << "the batch ended before it was held";
    QTest::qWait(1000);
    EXPECT_EQ(quitRoadRenamed(folder), held) << "the batch went on while the question was asked";
    EXPECT_TRUE(workspace().isBusy());

    // 取消: the batch goes on. Asked again and confirmed, it ends at its safe point.
    workspace().results().releaseQuitQuestionHold();
    ASSERT_TRUE(driver->waitFor([&] { return quitRoadRenamed(folder) > held; })) << "the batch did not go on";
    workspace().results().holdForQuitQuestion();
    workspace().results().interruptForQuit();
    ASSERT_TRUE(driver->waitFor([&] { return !workspace().isBusy(); })) << workspace().operationStatus().message;
    const std::size_t renamedAtQuit = quitRoadRenamed(folder);
    ASSERT_GT(renamedAtQuit, held);
    ASSERT_LT(renamedAtQuit, kFiles) << "the batch ended before the quit";
    ASSERT_EQ(treeOf(folder).size(), kFiles) << "nothing may be lost";
    driver->screenshot("quit");
    toastWatch = {};
    driver.reset();
    application.reset();

    // The next start: the batch is offered like one a crash cut off, with no item in doubt. The
    // notice takes its own room: the list the user opens is never under it.
    ASSERT_NO_FATAL_FAILURE(start("quit-next-start"));
    int index = -1;
    const auto findCard = [&] {
        for (index = 0; index < 16; ++index) {
            if (quitRoadText(*driver, QStringLiteral("relaunch-recovery-headline-%1").arg(index)).find(folder.string()) !=
                std::string::npos) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(driver->waitFor(findCard)) << "no notice of the batch the quit ended";
    driver->screenshot("notice");
    ASSERT_NO_FATAL_FAILURE(chooseOnHome(WorkspaceFeature::fileRename));
    ASSERT_NO_FATAL_FAILURE(importFolder(folder, kFiles));
    const auto inWindow = [&](QWidget* widget) { return QRect(widget->mapTo(&application->window(), QPoint(0, 0)), widget->size()); };
    QWidget* notice = driver->shown("relaunch-recovery-notice");
    auto* table = driver->shown<QTableView>("file-collection-table");
    ASSERT_NE(notice, nullptr);
    ASSERT_NE(table, nullptr);
    EXPECT_FALSE(inWindow(notice).intersects(inWindow(table))) << "the notice covers the list";
    EXPECT_FALSE(inWindow(notice).intersects(inWindow(table->horizontalHeader())));
    EXPECT_GT(table->viewport()->height(), 0);

    // Put aside: one line stays, the list gains the room; 查看 brings the card back.
    const int tableHeight = table->height();
    driver->click(driver->shown("relaunch-recovery-put-aside"));
    ASSERT_TRUE(driver->waitFor([&] { return driver->shown("relaunch-recovery-put-aside-line") != nullptr; }));
    QCoreApplication::processEvents();
    driver->screenshot("put-aside");
    EXPECT_EQ(driver->shown(QStringLiteral("relaunch-recovery-batch-%1").arg(index)), nullptr);
    EXPECT_GT(table->height(), tableHeight);
    EXPECT_FALSE(inWindow(driver->shown("relaunch-recovery-notice")).intersects(inWindow(table)));
    driver->click(driver->shown("relaunch-recovery-bring-back"));
    ASSERT_TRUE(driver->waitFor(findCard)) << "查看 does not bring the card back";

    // Put aside again and the program ends: the next start shows it whole again.
    driver->click(driver->shown("relaunch-recovery-put-aside"));
    ASSERT_TRUE(driver->waitFor([&] { return driver->shown("relaunch-recovery-put-aside-line") != nullptr; }));
    toastWatch = {};
    driver.reset();
    application.reset();
    ASSERT_NO_FATAL_FAILURE(start("quit-start-after-put-aside"));
    ASSERT_TRUE(driver->waitFor(findCard)) << "a notice put aside does not come back at the next start";
    EXPECT_EQ(driver->shown("relaunch-recovery-put-aside-line"), nullptr);
    EXPECT_EQ(quitRoadText(*driver, QStringLiteral("relaunch-recovery-counts-%1").arg(index)),
              "已完成 " + std::to_string(renamedAtQuit) + " 项，未开始 " + std::to_string(kFiles - renamedAtQuit) + " 项，无法确定 0 项");
    QWidget* resume = driver->shown(QStringLiteral("relaunch-recovery-resume-%1").arg(index));
    ASSERT_NE(resume, nullptr) << quitRoadText(*driver, QStringLiteral("relaunch-recovery-offer-%1").arg(index));
    driver->click(resume);
    ASSERT_TRUE(driver->waitFor([&] { return driver->shown(QStringLiteral("relaunch-recovery-undo-%1").arg(index)) != nullptr; }))
        << quitRoadText(*driver, QStringLiteral("relaunch-recovery-outcome-%1").arg(index));
    EXPECT_EQ(quitRoadRenamed(folder), kFiles);

    driver->click(driver->shown(QStringLiteral("relaunch-recovery-undo-%1").arg(index)));
    ASSERT_TRUE(driver->waitFor([&] {
        return quitRoadText(*driver, QStringLiteral("relaunch-recovery-outcome-%1").arg(index)).starts_with("已撤销整个批次");
    }));
    driver->screenshot("undone");
    EXPECT_EQ(treeOf(folder), originals) << "the whole batch, before and after the quit, is taken back";
}

} // namespace
} // namespace LQBatchRename::Testing
