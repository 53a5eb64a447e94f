#pragma once

#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/WebView/WebViewCoordinator.h"
#include "UtilityPackage/UtilityViews/WebPageModule/WebPageModule.h"

#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

class QWebEngineProfile;
class QWebEngineNewWindowRequest;

namespace Utility {
class JSBridge;
} // namespace Utility

namespace LQBatchRename::Views {

// The profile of the shell's web pages: the named profile "LQBatchRename" with its storage and
// cache under $XDG_DATA_HOME/LQBatchRename/WebProfile/ (an off-the-record profile when no data
// home can be found); every download is cancelled, no spell checking runs and no devtools port
// opens (QTWEBENGINE_REMOTE_DEBUGGING is cleared when the application object is made, or when this
// code is loaded into a program that already has one, so no page of any profile starts the engine
// with it). Made on first use,
// owned by the application object (destroy the pages first). Main thread.
QWebEngineProfile* utilityWebProfile();

// The page of one shell web view. The engine's questions go to the coordinator: navigation policy
// (acceptNavigationRequest), new windows (newWindowRequested; createWindow makes none), the page
// closing itself (windowCloseRequested), load start and end. The page grants no permission,
// opens no file chooser, no full screen and no script dialog (alerts, confirms and prompts are
// answered at once without a nested event loop), and has a transparent background.
class UtilityWebPage final : public QWebEnginePage, public Utility::UtilityWebEnginePort {
    Q_OBJECT
public:
    UtilityWebPage(QWebEngineProfile* profile, Utility::WebViewCoordinator& coordinator, QObject* parent = nullptr);

    // Stops reporting to the coordinator (before it goes): from then on every navigation and new
    // window is refused and the engine's reports are dropped.
    void detach();

    // UtilityWebEnginePort
    void load(const std::string& url, CachePolicy cache) override;
    void stopLoading() override;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                          QString* result) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles, const QStringList& acceptedMimeTypes) override;

private:
    void onNewWindowRequested(QWebEngineNewWindowRequest& request);

    Utility::WebViewCoordinator* m_coordinator;
};

// The web view of one presentation: a transparent QWebEngineView without context menu and without
// drops, carrying its coordinator and page. The overlay makes it when it shows a presentation,
// calls `presentationChanged()` after every change of the shell's presentation and
// `setContentArea` when its area changes, and deletes it when the page closes. The script bridge
// attaches to `webPage()` and talks to the view through `port()`. The web inspector never
// attaches (the presentation's `isInspectable` has no effect here: no devtools on this platform).
// The page the web-page module hands to the program.
class UtilityWebViewContainer final : public QWebEngineView, public Utility::WebPageSurface {
    Q_OBJECT
public:
    UtilityWebViewContainer(MainExecutor& executor, const Clock& clock,
                            Utility::UtilityWebViewPresentationBinding presentation, Utility::UtilityShellActions actions,
                            Utility::UtilityWebOriginAllowList allowList, QWebEngineProfile* profile,
                            QWidget* parent = nullptr);
    // The shell's web view: the allowed origins from `configuration`, and the script bridge
    // (JSBridge on a ScriptMessageChannel of the page) with the service's account pages.
    UtilityWebViewContainer(MainExecutor& executor, const Clock& clock,
                            Utility::UtilityWebViewPresentationBinding presentation, Utility::UtilityShellActions actions,
                            const Utility::UtilityConfiguration& configuration, QWebEngineProfile* profile,
                            QWidget* parent = nullptr);
    ~UtilityWebViewContainer() override;

    UtilityWebPage& webPage() { return *m_page; }
    Utility::WebViewCoordinator& coordinator() { return *m_coordinator; }
    Utility::UtilityWebViewPort& port() { return *m_coordinator; }

    // WebPageSurface. `start` begins the first load (call it once the bridge, if any, is attached
    // to `page()`).
    QWidget* widget() override { return this; }
    void start() override;
    void presentationChanged() override;
    void setContentArea(double width, double height) override;

private:
    std::unique_ptr<Utility::WebViewCoordinator> m_coordinator;
    std::unique_ptr<Utility::JSBridge> m_bridge; // with the shell's constructor only
    UtilityWebPage* m_page = nullptr; // a child of this view; detached before the bridge and the coordinator go
    QPointer<QObject> m_channel;      // the bridge's channel, a child of the page
};

} // namespace LQBatchRename::Views
