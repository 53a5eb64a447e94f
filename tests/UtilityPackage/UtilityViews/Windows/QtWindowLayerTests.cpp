/*
 * Tests the window layer on real Qt widgets: closing and reopening the home window, the launch
 * window, alerts and the ways to quit. Most tests build a desktop shell in which one manager
 * drives a window provider, an alert presenter and an application object whose end is only
 * recorded. A request to exit leads either to an alert whose answer decides, or straight to the
 * end when it is final or no question is configured. Exit commands wait on a manual executor and
 * widget deletion on the Qt event loop, so tests run these before checking the result.
 */
#include "UtilityPackage/UtilityViews/Windows/QtAlertPresenter.h"
#include "UtilityPackage/UtilityViews/Windows/QtApplicationActivation.h"
#include "UtilityPackage/UtilityViews/Windows/QtQuitSources.h"
#include "UtilityPackage/UtilityViews/Windows/QtShellWindow.h"
#include "UtilityPackage/UtilityViews/Windows/QtWindowProvider.h"

#include "Packages/Support/NotificationBroadcasting.h"
#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "UtilityPackage/Utility/Windows/WindowManager.h"
#include "support/ManualMainExecutor.h"
#include "support/QtTestApplication.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Utility {
namespace {

using LQBatchRename::Fakes::ManualMainExecutor;
using LQBatchRename::Infrastructure::InProcessNotificationBroadcaster;
using LQBatchRename::Infrastructure::NotificationObservation;
using testing::ElementsAre;

// Sets the last four flags in order, with the first one fixed to false. configurationWith(true,
// false, true), for example, asks before quitting, has no tray icon, still wants closing to the
// tray, and keeps the maximise button.
UtilityConfiguration configurationWith(bool quitConfirmation, bool trayIcon, bool minimizeToTray,
                                       bool maximizeButton = true) {
    UtilityConfiguration configuration = TestSupport::validDirectConfiguration();
    configuration.featureFlags = FeatureFlags{false, quitConfirmation, trayIcon, minimizeToTray, maximizeButton};
    return configuration;
}

// Runs the event loop until `done` holds or five seconds passed.
bool qtWindowLayerProcessEventsUntil(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents() called outside a running event loop leaves deleteLater() events waiting,
        // so without this line a wait for a widget's deletion would run into the timeout.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

// The window layer as the application wires it, on a real main window; the application's end
// is recorded instead of quitting the test program.
struct DesktopShell {
    QApplication& qtApplication = LQBatchRename::Testing::qtTestApplication();
    ManualMainExecutor executor;
    std::shared_ptr<InProcessNotificationBroadcaster> centre = std::make_shared<InProcessNotificationBroadcaster>();
    int terminations = 0;
    std::vector<int> exitStatuses; // the process status of each end
    // Counts the end, stores its status and returns, so the test goes on after the application has
    // "ended" and a repeated end shows up as an extra termination.
    std::shared_ptr<QtApplicationActivation> application = std::make_shared<QtApplicationActivation>([this](int status) {
        ++terminations;
        exitStatuses.push_back(status);
    });
    // Returns a widget without a parent; the launch window test checks that it is deleted after
    // closing. The splash window type is what that test searches for.
    std::shared_ptr<QtWindowProvider> windows = std::make_shared<QtWindowProvider>([](const UtilityConfiguration&) {
        auto* view = new QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint);
        view->resize(576, 312);
        return view;
    });
    std::shared_ptr<QtAlertPresenter> alerts = std::make_shared<QtAlertPresenter>();
    std::unique_ptr<QMainWindow> home = std::make_unique<QMainWindow>();
    std::shared_ptr<WindowManager> manager;
    int exitCommands = 0;
    NotificationObservation exitObservation{centre, std::string(utilityExitApplicationCommand), [this] { ++exitCommands; }};

    // std::nullopt builds a shell whose manager has no configuration. The home window gets its
    // size and is shown before it is registered, so rules that fix the size start from 800 × 500
    // and apply to a visible window.
    explicit DesktopShell(std::optional<UtilityConfiguration> configuration) {
        manager = WindowManager::make(std::move(configuration), {windows, alerts, application},
                                      UtilityShellCommandCenter(executor, centre));
        home->resize(800, 500);
        home->show();
        manager->registerHomeWindow(QtShellWindow::forWidget(home.get()));
    }
    // The open alert is shared by the whole process and does not belong to the shell; one left
    // over would be found by the next test.
    ~DesktopShell() {
        if (auto* box = QtAlertPresenter::openAlert()) delete box;
    }

    // Exit commands wait on the executor until it runs, so reading the counter directly would miss
    // them. The count covers the shell's whole life, not only the last close.
    int postedExitCommands() {
        executor.runAll();
        return exitCommands;
    }
};

TEST(QtHomeWindow, CloseEventFollowsTheCloseRule) {
    struct Case {
        const char* name;
        std::optional<UtilityConfiguration> configuration;
        bool exiting;
        // Whether close() reports that the window accepted it; a window hidden to the tray answers
        // false although it is gone from the screen, hence the separate column for hidden.
        bool closes;
        bool hidden;
        bool postsExit;
        UtilityActivationPolicy policy;
    };
    const Case cases[] = {
        {"no configuration: closes", std::nullopt, false, true, true, false, UtilityActivationPolicy::regular},
        {"no tray: exit command, window stays", configurationWith(true, false, true), false, false, false, true,
         UtilityActivationPolicy::regular},
        {"tray and close-to-tray: hidden, accessory", configurationWith(true, true, true), false, false, true, false,
         UtilityActivationPolicy::accessory},
        {"exiting: closes", configurationWith(true, true, true), true, true, true, false,
         UtilityActivationPolicy::regular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopShell shell(c.configuration);
        QCoreApplication::sendPostedEvents();
        // The manager decides when the application ends, not the last window closing.
        if (c.configuration) {
            EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
        }
        if (c.exiting) {
            // The final exit closed the home window; a window registered afterwards closes freely.
            shell.manager->exitApplication(true);
            shell.home = std::make_unique<QMainWindow>();
            shell.home->show();
            shell.manager->registerHomeWindow(QtShellWindow::forWidget(shell.home.get()));
        }

        // QWidget::close() sends the same close event as the title bar's button.
        EXPECT_EQ(shell.home->close(), c.closes);
        EXPECT_EQ(shell.home->isVisible(), !c.hidden);
        EXPECT_EQ(shell.postedExitCommands(), c.postsExit ? 1 : 0);
        EXPECT_EQ(shell.application->activationPolicy(), c.policy);
        // The window stays registered when the close was refused, hiding to the tray included, and
        // also when there is no configuration. For the four cases in order this gives true, true,
        // true, false.
        EXPECT_EQ(shell.manager->hasHomeWindow(), !c.closes || !c.configuration);
    }
}

TEST(QtHomeWindow, ProgramCloseAndFinalExitCloseDespiteTheRule) {
    DesktopShell shell(configurationWith(true, false, false));
    // With no tray icon, a close by the user is refused in the rule test and posts an exit
    // command; closing through the manager must do neither.
    shell.manager->closeHome();
    EXPECT_FALSE(shell.home->isVisible());
    EXPECT_FALSE(shell.manager->hasHomeWindow());
    EXPECT_EQ(shell.postedExitCommands(), 0);

    DesktopShell exiting(configurationWith(false, false, false));
    // With confirmation off, even a request that is not final ends the application at once; no
    // button is pressed here.
    exiting.manager->exitApplication(false);
    EXPECT_FALSE(exiting.home->isVisible());
    EXPECT_EQ(exiting.terminations, 1);
}

TEST(QtHomeWindow, HiddenToTheTrayComesBackThroughOpenHome) {
    DesktopShell shell(configurationWith(true, true, true));
    // Minimised first, so openHome() has two states to undo, hidden and minimised. Showing alone
    // would leave the window minimised.
    shell.home->showMinimized();
    shell.home->close();
    ASSERT_FALSE(shell.home->isVisible());
    shell.manager->openHome();
    EXPECT_TRUE(shell.home->isVisible());
    EXPECT_FALSE(shell.home->isMinimized());
    EXPECT_EQ(shell.application->activationPolicy(), UtilityActivationPolicy::regular);
}

TEST(QtHomeWindow, ResizeRuleFixesTheSizeAndDropsTheMaximiseButtonThenRestores) {
    DesktopShell shell(configurationWith(true, false, false, /*maximizeButton=*/false));
    QMainWindow& window = *shell.home;
    EXPECT_EQ(window.minimumSize(), window.size());
    EXPECT_EQ(window.maximumSize(), window.size());
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    // Qt hides a window when its flags are set, so it has to be shown again after the buttons
    // change.
    EXPECT_TRUE(window.isVisible()) << "changing the title bar's buttons keeps the window shown";

    shell.manager->applyConfiguration(configurationWith(true, false, false, /*maximizeButton=*/true));
    EXPECT_EQ(window.minimumSize(), QSize(0, 0));
    EXPECT_EQ(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
}

TEST(QtLaunchWindow, CentredOnTheScreenShownAndDeletedWhenClosed) {
    DesktopShell shell(configurationWith(true, false, false));
    shell.manager->prepareHome(true);
    shell.manager->openLoading(TestSupport::validDirectConfiguration());
    // Found among the top-level widgets by its splash type; the visibility check passes over one
    // that is closed but not yet deleted.
    QWidget* launch = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowType() == Qt::SplashScreen && widget->isVisible()) launch = widget;
    }
    ASSERT_NE(launch, nullptr);
    QPointer<QWidget> guard(launch);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(launch->size(), QSize(576, 312));
    EXPECT_EQ(launch->frameGeometry().center().x() - available.center().x(), 0);
    EXPECT_EQ(launch->frameGeometry().center().y() - available.center().y(), 0);
    EXPECT_FALSE(shell.home->isVisible()) << "the home window waits for the launch window";

    shell.manager->closeLoading();
    EXPECT_TRUE(qtWindowLayerProcessEventsUntil([&] { return guard.isNull(); }));
    shell.manager->openHome();
    EXPECT_TRUE(shell.home->isVisible());
}

TEST(QtAlerts, OpenWithoutBlockingAndAnswerTheButtonChosen) {
    LQBatchRename::Testing::qtTestApplication();
    struct Case {
        const char* name;
        std::vector<std::string> buttons;
        std::function<void(QMessageBox&)> act;
        std::optional<std::size_t> expected;
    };
    // Escape stands for the last button: index 1 of two, index 0 when there is only one. Leaving
    // through done(5) clicks no button, so the answer is empty and not an index.
    const Case cases[] = {
        {"first button", {"确定", "取消"}, [](QMessageBox& box) { box.buttons().at(0)->click(); }, 0},
        {"second button", {"确定", "取消"},
         [](QMessageBox& box) { box.findChild<QAbstractButton*>("utility.alert.button.1")->click(); }, 1},
        {"Escape answers the last button", {"确定", "取消"},
         [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, 1},
        {"Escape on a single button", {"确定"}, [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, 0},
        {"closed without a button", {"确定", "取消"}, [](QMessageBox& box) { box.done(5); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QtAlertPresenter alerts;
        std::vector<std::optional<std::size_t>> answers;
        alerts.present({"是否关闭客户端？", "", c.buttons, UtilityWindowAlertStyle::warning},
                       [&](std::optional<std::size_t> chosen) { answers.push_back(chosen); });
        QPointer<QMessageBox> box = QtAlertPresenter::openAlert();
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(box->text(), QString::fromUtf8("是否关闭客户端？"));
        EXPECT_TRUE(answers.empty()) << "present() returns while the alert is up";

        c.act(*box);
        // Exactly one answer, delivered before the action returns; a second callback or a late one
        // would fail.
        EXPECT_THAT(answers, ElementsAre(c.expected));
        EXPECT_TRUE(qtWindowLayerProcessEventsUntil([&] { return box.isNull(); })) << "an answered alert goes";
    }
}

TEST(QtAlerts, QuitAlertOnTheDesktopEndsTheApplicationOnConsent) {
    DesktopShell shell(configurationWith(true, false, false));
    shell.manager->exitApplication(false);
    // A second request while the question is open must not lead to a second end: one click gives
    // one termination.
    shell.manager->exitApplication(false);
    QPointer<QMessageBox> box = QtAlertPresenter::openAlert();
    ASSERT_TRUE(box);
    EXPECT_EQ(QApplication::topLevelWidgets().count(QtAlertPresenter::openAlert()), 1);
    box->buttons().at(0)->click();
    EXPECT_EQ(shell.terminations, 1);
    EXPECT_FALSE(shell.home->isVisible());
}

// A start that failed ends the application with a failure status once its alert is answered; a
// consented quit ends it with success.
TEST(QtAlerts, TheFatalStartAlertEndsTheApplicationWithAFailureStatus) {
    DesktopShell shell(configurationWith(true, false, false));
    shell.manager->showFatalErrorAndExit("获取产品信息异常");
    QPointer<QMessageBox> box = QtAlertPresenter::openAlert();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->informativeText(), QStringLiteral("获取产品信息异常"));
    box->buttons().at(0)->click();
    EXPECT_EQ(shell.exitStatuses, std::vector<int>{UtilityApplicationControlling::failureExitStatus});
    EXPECT_NE(UtilityApplicationControlling::failureExitStatus, 0);

    DesktopShell quitting(configurationWith(true, false, false));
    quitting.manager->exitApplication(false);
    QPointer<QMessageBox> question = QtAlertPresenter::openAlert();
    ASSERT_TRUE(question);
    question->buttons().at(0)->click();
    EXPECT_EQ(quitting.exitStatuses, std::vector<int>{0});
}

// Quit sources.

TEST(QtQuitSources, QuitSignalsAreFinalEvenWhileTheShellWouldAsk) {
    for (const int signalNumber : QtQuitSources::finalSignals) {
        SCOPED_TRACE(signalNumber);
        DesktopShell shell(configurationWith(true, false, false));
        int handlerCalls = 0;
        // This handler and the first callback below are two ways in which a quit could be
        // questioned; a final signal must touch neither, so both counts stay at zero.
        shell.manager->setApplicationExitConfirmationHandler([&](auto) { ++handlerCalls; });
        int requests = 0;
        QtQuitSources sources({[&] {
                                   ++requests;
                                   return false;
                               },
                               [&] { shell.manager->exitApplication(true); }});
        ASSERT_TRUE(sources.isWatchingSignals()) << "without the handler the signal would end the test program";

        // raise() returns once the signal handler has run, but the quit has to be waited for on
        // the event loop, since very few functions may be called inside a handler.
        ASSERT_EQ(std::raise(signalNumber), 0);
        EXPECT_TRUE(qtWindowLayerProcessEventsUntil([&] { return shell.terminations > 0; }));
        EXPECT_EQ(shell.terminations, 1);
        EXPECT_EQ(handlerCalls, 0);
        EXPECT_EQ(requests, 0);
        EXPECT_FALSE(shell.home->isVisible());
        EXPECT_EQ(QtAlertPresenter::openAlert(), nullptr);
    }
}

TEST(QtQuitSources, OneWatcherAtATimeAndTheEarlierHandlersComeBack) {
    LQBatchRename::Testing::qtTestApplication();
    // Ignoring SIGHUP gives a known earlier handler to recognise after the scope. The setting
    // found here is saved and put back at the end, since it belongs to the whole test program.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction saved {};
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &saved), 0);
    {
        // The first one built takes the signals and the second stays idle. Leaving the scope
        // destroys the second before the first, and after both are gone SIGHUP must be ignored
        // again.
        QtQuitSources first({{}, [] {}});
        QtQuitSources second({{}, [] {}});
        EXPECT_TRUE(first.isWatchingSignals());
        EXPECT_FALSE(second.isWatchingSignals());
        struct sigaction current {};
        ::sigaction(SIGHUP, nullptr, &current);
        EXPECT_NE(current.sa_handler, SIG_IGN);
    }
    struct sigaction restored {};
    ::sigaction(SIGHUP, nullptr, &restored);
    EXPECT_EQ(restored.sa_handler, SIG_IGN);
    ::sigaction(SIGHUP, &saved, nullptr);
}

TEST(QtQuitSources, CtrlQAndTheSessionEndAreRequestsTheShellMayHoldBack) {
    DesktopShell shell(configurationWith(true, false, false));
    bool mayTerminate = false;
    int requests = 0;
    int finalQuits = 0;
    QtQuitSources sources({[&] {
                               ++requests;
                               return mayTerminate;
                           },
                           [&] { ++finalQuits; }});
    QShortcut* shortcut = sources.installShortcut(shell.home.get());
    EXPECT_EQ(shortcut->key(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(shortcut->context(), Qt::ApplicationShortcut);
    shell.home->activateWindow();
    // Qt matches shortcuts against the active window, so a key sent before activation finishes
    // could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(shell.home.get()));
    QTest::keyClick(shell.home.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(finalQuits, 0) << "held back: the shell asks first";

    struct Case {
        bool allowsInteraction;
        bool mayTerminate;
        bool sessionEnds;
        int requests;
    };
    // The fields are whether questions are allowed, the shell's answer, whether the session may
    // end, and how often the shell is asked. In the last case no question is allowed, so the shell
    // is not asked and its refusal does not count: the session ends.
    for (const Case c : {Case{true, false, false, 1}, Case{true, true, true, 1}, Case{false, false, true, 0}}) {
        requests = 0;
        finalQuits = 0;
        // The callback captures this variable by reference, so setting it here changes the answer
        // it gives on the next call.
        mayTerminate = c.mayTerminate;
        EXPECT_EQ(sources.answerSessionEnd(c.allowsInteraction), c.sessionEnds);
        EXPECT_EQ(requests, c.requests);
        EXPECT_EQ(finalQuits, c.sessionEnds ? 1 : 0);
    }
}

} // namespace
} // namespace Utility
