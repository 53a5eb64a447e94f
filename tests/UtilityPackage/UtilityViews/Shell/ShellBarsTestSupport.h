/*
 * Lets tests drive widgets and see what they ask for without opening pages or fetching images. The
 * fixture builds contexts whose actions append words to a shared log, and the loader parks each
 * image request until the test completes it. A test typically builds a context, clicks a widget,
 * perhaps waits on the event loop, then reads the log or the requests.
 */
#pragma once

#include "UtilityPackage/Utility/App/UtilityShellContext.h"
#include "UtilityPackage/Utility/Runtime/UtilityRuntimeState.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateState.h"
#include "UtilityPackage/UtilityViews/Shell/UtilityServiceImageLoader.h"
#include "support/QtTestApplication.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMouseEvent>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Utility::Testing {

// Runs the event loop until `done` holds or `timeoutMs` passed; whether it held.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds returns true without
    // running any events, whatever the timeout.
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// A press and release of the left button at `point` of `widget`.
inline void click(QWidget& widget, QPoint point) {
    const QPointF local(point);
    const QPointF global(widget.mapToGlobal(point));
    // The event goes straight to this widget, with no search for a child under the point.
    // sendEvent is synchronous, so the handlers have finished when click returns and the events
    // can live on the stack.
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
    // The fifth argument lists the buttons still held, which after the release is none.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &release);
}

using LQBatchRename::Testing::screenshotPath;

// A context over real states whose actions are written down.
struct BarsContextFixture {
    std::shared_ptr<UtilityRuntimeState> runtimeState = std::make_shared<UtilityRuntimeState>();
    std::shared_ptr<UtilityUpdateState> updateState = std::make_shared<UtilityUpdateState>();
    // Shared, so contexts made from one fixture write to the same log in call order.
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();

    UtilityShellContext context(DistributionMode mode = DistributionMode::directDistribution) const {
        LQBatchRename::Testing::qtTestApplication();
        UtilityShellContext context;
        context.runtimeState = runtimeState;
        context.updateState = updateState;
        context.distributionMode = mode;
        context.homepageURL = "https://home.example/";
        context.versionText = "V1.4.0(120)";
        // The actions hold their own reference to the log, so a context may outlive the fixture.
        auto log = calls;
        context.actions.openExternalURL = [log](const std::string& url) { log->push_back("external " + url); };
        context.actions.openContact = [log] { log->push_back("contact"); };
        context.actions.openUpdatePrompt = [log] { log->push_back("prompt"); };
        context.actions.openUserCenterOrLogin = [log] { log->push_back("userCenter"); };
        return context;
    }
};

// A loader that keeps each request for the test to answer, in any order, after any change.
class RecordingImageLoader final : public UtilityServiceImageLoading {
public:
    struct Request {
        QString address;
        Completion completion;
        // Weak, so the test can see by its expiry that the requester has let go of the request.
        std::weak_ptr<void> handle;
    };

    std::shared_ptr<void> load(const QString& address, Completion completion) override {
        auto handle = std::make_shared<int>(0);
        requests.push_back({address, std::move(completion), handle});
        // The caller receives the only lasting strong reference; the completion is not called
        // here.
        return handle;
    }

    std::vector<Request> requests;
};

inline QImage solidImage(QColor color, QSize size = {8, 8}) {
    QImage image(size, QImage::Format_ARGB32);
    // A QImage made from a size starts with undefined pixels, so the fill is required.
    image.fill(color);
    return image;
}

} // namespace Utility::Testing
