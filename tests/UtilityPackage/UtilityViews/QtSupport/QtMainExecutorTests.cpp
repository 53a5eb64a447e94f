/*
 * Checks that tasks handed to the executor run later from the Qt event loop, on the application's
 * thread, in posting order or, when delayed, in order of their due time. Tests post tasks that
 * append to a local list, then turn the loop by hand and compare the list. Nothing runs until a
 * test processes events, which is what makes the check for inline execution possible.
 */
#include "UtilityPackage/UtilityViews/QtSupport/QtMainExecutor.h"
#include "support/QtTestApplication.h"

#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace LQBatchRename::Views {
namespace {

using namespace std::chrono_literals;

// Runs the event loop until `done` holds or five seconds pass.
template <class Predicate>
bool processEventsUntil(Predicate done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asking once more counts a condition that became true in the last pass, even if the time ran
    // out during it.
    return done();
}

TEST(QtMainExecutor, RunsTasksOnTheMainThreadInPostingOrderAndNeverInline) {
    QApplication& application = Testing::qtTestApplication();
    QtMainExecutor executor(&application);
    std::vector<std::string> ran;
    executor.post([&] { ran.push_back("first"); });
    std::thread other([&] { executor.post([&] { ran.push_back(QThread::currentThread() == application.thread() ? "second on main" : "second elsewhere"); }); });
    // Joining before the third post fixes the posting order across the two threads; otherwise
    // "third" could be queued ahead of the second task.
    other.join();
    executor.post([&] { ran.push_back("third"); });
    // The event loop has not turned since the first post, so an entry here could only come from a
    // task run inline.
    EXPECT_TRUE(ran.empty());
    ASSERT_TRUE(processEventsUntil([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second on main", "third"}));
}

TEST(QtMainExecutor, DelayedTasksRunInOrderOfTheirDueTimeAlsoWhenPostedFromAnotherThread) {
    QApplication& application = Testing::qtTestApplication();
    QtMainExecutor executor(&application);
    std::vector<std::string> ran;
    // The task with the longer delay is posted first, so plain posting order would give "late"
    // before "early".
    executor.postAfter(60ms, [&] { ran.push_back("late"); });
    std::thread other([&] { executor.postAfter(5ms, [&] { ran.push_back("early"); }); });
    other.join();
    ASSERT_TRUE(processEventsUntil([&] { return ran.size() == 2; }));
    EXPECT_EQ(ran, (std::vector<std::string>{"early", "late"}));
}

TEST(QtMainExecutor, TasksOfAGoneContextAreDropped) {
    Testing::qtTestApplication();
    auto context = std::make_unique<QObject>();
    QtMainExecutor executor(context.get());
    bool ran = false;
    executor.post([&] { ran = true; });
    // Covers both sides of the deletion: the first task is already waiting when the context goes,
    // the second is posted after it has gone.
    context.reset();
    executor.post([&] { ran = true; });
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace LQBatchRename::Views
