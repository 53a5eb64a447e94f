#pragma once

// A tray manager over the Qt status area, on the Qt main executor, with hooks that write to an
// event log; and a wait that runs the event loop until a condition holds.

#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "UtilityPackage/Utility/Platform/UtilityBrowser.h"
#include "UtilityPackage/Utility/Tray/TrayManager.h"
#include "UtilityPackage/UtilityViews/QtSupport/QtMainExecutor.h"
#include "UtilityPackage/UtilityViews/Tray/QtStatusBar.h"
#include "support/QtTestApplication.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSystemTrayIcon>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace LQBatchRename::Views::TrayViewTesting {

// Runs the event loop until `done` holds or `milliseconds` pass; whether it holds. Objects whose
// deletion was deferred outside any event loop (as in a test body) are deleted on the way, as the
// application's running loop would.
template <class Predicate>
bool processEventsUntil(Predicate done, int milliseconds = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

struct Log {
    std::vector<std::string> events;
    std::vector<std::string> take() { return std::exchange(events, {}); }
};

class NoActivation final : public Utility::UtilityApplicationActivating {
public:
    explicit NoActivation(Log& log) : m_log(log) {}
    void setActivationPolicy(Utility::UtilityActivationPolicy) override {}
    void activateIgnoringOtherApps() override { m_log.events.push_back("activate"); }

private:
    Log& m_log;
};

class LoggingBrowser final : public Utility::UtilityBrowser {
public:
    explicit LoggingBrowser(Log& log) : m_log(log) {}
    bool open(const std::string& url, std::string_view source) override {
        m_log.events.push_back("browser " + url + " " + std::string(source));
        return true;
    }
    void openAsync(const std::string& url, std::string_view source, std::function<void(bool)> completion) override {
        open(url, source);
        if (completion) completion(true);
    }

private:
    Log& m_log;
};

struct QtTrayFixture {
    std::shared_ptr<Utility::TrayManager> make(Utility::UtilityTrayPresentation presentation =
                                                   Utility::UtilityTrayPresentation::systemMenu({})) {
        Utility::UtilityTrayHooks hooks;
        hooks.menuItemContextProvider = [this] {
            Utility::UtilityTrayMenuItemContext context;
            context.showMessage = [this](const std::string& text) { log.events.push_back("showMessage " + text); };
            return context;
        };
        hooks.openHome = [this] { log.events.push_back("openHome"); };
        hooks.exitApplication = [this] { log.events.push_back("exitApplication"); };
        return Utility::TrayManager::make(configuration, std::move(presentation), std::move(hooks),
                                          Utility::TrayManager::Services{statusBar, application, browser, &executor});
    }

    QSystemTrayIcon* icon() {
        return statusBar->root()->findChild<QSystemTrayIcon*>(QStringLiteral("utility.tray.statusItem"));
    }

    QApplication& app = Testing::qtTestApplication();
    Log log;
    QtMainExecutor executor{QCoreApplication::instance()};
    Utility::UtilityConfiguration configuration = Utility::TestSupport::validDirectConfiguration();
    std::shared_ptr<QtStatusBar> statusBar = std::make_shared<QtStatusBar>();
    std::shared_ptr<NoActivation> application = std::make_shared<NoActivation>(log);
    std::shared_ptr<LoggingBrowser> browser = std::make_shared<LoggingBrowser>(log);
};

} // namespace LQBatchRename::Views::TrayViewTesting
