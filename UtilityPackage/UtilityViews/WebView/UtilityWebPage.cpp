/*
 * Puts Qt WebEngine pages under the control of a WebViewCoordinator. The engine's load, address,
 * navigation and new-window events go to the coordinator as encoded text and its own enums, and
 * the coordinator's answer to a navigation goes back to the engine. Pages share one lazily made
 * profile, whose settings and download handler apply to all of them, while each page itself
 * refuses permissions, dialogs and file choosing. The view owns coordinator, page and, when made
 * from a configuration, the script bridge with its channel; it must cut the page and channel loose
 * before the coordinator and bridge are destroyed.
 */
#include "UtilityPackage/UtilityViews/WebView/UtilityWebPage.h"

#include "Packages/Support/ProcessEnvironment.h"
#include "UtilityPackage/Utility/Diagnostics/UtilityDebugLogger.h"
#include "UtilityPackage/Utility/WebView/JSBridge.h"
#include "UtilityPackage/UtilityViews/WebView/ScriptMessageChannel.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineHttpRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>

#include <cstdlib>
#include <string>

namespace LQBatchRename::Views {

namespace {

constexpr std::string_view topic = "WebView";

// Percent-encodes whatever a URL may not carry raw, so a path "a b" becomes "a%20b". Address
// changes, navigations and new windows all pass through here, so the coordinator sees one spelling
// of an address.
std::string addressText(const QUrl& url) { return url.toString(QUrl::FullyEncoded).toStdString(); }

Utility::UtilityWebNavigationKind navigationKind(QWebEnginePage::NavigationType type) {
    using Kind = Utility::UtilityWebNavigationKind;
    // No default case, so a compiler that checks enum switches can point out a navigation type
    // added by a newer Qt.
    switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked: return Kind::linkClicked;
    case QWebEnginePage::NavigationTypeTyped: return Kind::typed;
    case QWebEnginePage::NavigationTypeFormSubmitted: return Kind::formSubmitted;
    case QWebEnginePage::NavigationTypeBackForward: return Kind::backForward;
    case QWebEnginePage::NavigationTypeReload: return Kind::reload;
    case QWebEnginePage::NavigationTypeRedirect: return Kind::redirect;
    case QWebEnginePage::NavigationTypeOther: return Kind::other;
    }
    // Reached only by a value outside the cases above, which counts as other.
    return Kind::other;
}

void configure(QWebEngineProfile& profile) {
    profile.setSpellCheckEnabled(false);
    // Nothing a page offers is ever saved.
    QObject::connect(&profile, &QWebEngineProfile::downloadRequested, &profile, [](QWebEngineDownloadRequest* download) {
        Utility::UtilityDebugLogger::package(topic, "Refused download");
        download->cancel();
    });
    // These are the profile's settings, so they hold for each page made with it unless the page's
    // own settings override them. They must therefore be set before the profile is handed out.
    QWebEngineSettings* settings = profile.settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true); // answered by newWindowRequested
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    settings->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    // Keeps WebRTC to public network interfaces, so a page cannot learn the machine's local
    // addresses through it.
    settings->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
}

// No devtools port: the engine opens one for this variable when it starts (with the first page
// or profile, whoever makes it), and anything on the machine could then drive the shell's pages.
// Cleared when the application object is made (or at once, when this code is loaded later), before
// any page can exist, and again before the shell's profile is made.
void clearDevtoolsPortRequest() { qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING"); }

} // namespace

Q_COREAPP_STARTUP_FUNCTION(clearDevtoolsPortRequest)

QWebEngineProfile* utilityWebProfile() {
    // The pointer clears itself when the profile is deleted, by the module's releaseProfile or
    // with the application object, so the next call builds a new profile instead of returning a
    // dangling one.
    static QPointer<QWebEngineProfile> shared;
    if (shared) return shared;
    clearDevtoolsPortRequest();
    const auto folder = Utility::webProfileStorageFolder(LQBatchRename::Infrastructure::processEnvironment);
    QWebEngineProfile* profile = nullptr;
    if (folder) {
        // A named profile may keep its data on disk, in the folder set below.
        profile = new QWebEngineProfile(QStringLiteral("LQBatchRename"), QCoreApplication::instance());
        const QString path = QString::fromStdString(*folder);
        QDir().mkpath(path);
        profile->setPersistentStoragePath(path);
        profile->setCachePath(path + QStringLiteral("/Cache"));
    } else {
        // Without a storage folder the profile is unnamed, which Qt makes off the record: cookies
        // and cache stay in memory and go with it.
        profile = new QWebEngineProfile(QCoreApplication::instance());
    }
    configure(*profile);
    shared = profile;
    return profile;
}

// The coordinator is held by plain pointer and must live until detach(). Each handler that uses it
// tests it first, because the engine can still emit signals after that.
UtilityWebPage::UtilityWebPage(QWebEngineProfile* profile, Utility::WebViewCoordinator& coordinator, QObject* parent)
    : QWebEnginePage(profile, parent), m_coordinator(&coordinator) {
    setBackgroundColor(Qt::transparent);
    connect(this, &QWebEnginePage::loadStarted, this, [this] {
        if (m_coordinator != nullptr) m_coordinator->loadStarted();
    });
    connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        if (m_coordinator != nullptr) m_coordinator->mainFrameURLChanged(addressText(url));
    });
    connect(this, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (m_coordinator != nullptr) m_coordinator->loadFinished(ok);
    });
    connect(this, &QWebEnginePage::windowCloseRequested, this, [this] {
        if (m_coordinator != nullptr) m_coordinator->pageRequestedClose();
    });
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) { onNewWindowRequested(request); });
    // No permission of any kind, no full screen, no protocol handler, no file system access.
    connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl& origin, Feature feature) {
        // The engine waits for an answer to each request, so the refusal is given at once for
        // whatever feature is asked.
        setFeaturePermission(origin, feature, PermissionDeniedByUser);
    });
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
}

// From here on events are dropped and each navigation is refused; there is no way to attach again.
void UtilityWebPage::detach() { m_coordinator = nullptr; }

void UtilityWebPage::load(const std::string& url, CachePolicy cache) {
    // Strict parsing turns a malformed address into an invalid QUrl rather than a silently
    // corrected one.
    QWebEngineHttpRequest request(QUrl(QString::fromStdString(url), QUrl::StrictMode));
    if (cache == CachePolicy::ignoreLocalData) {
        request.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
        request.setHeader(QByteArrayLiteral("Pragma"), QByteArrayLiteral("no-cache"));
    }
    // The qualified name is needed: this class's own load() hides the base class's overloads.
    QWebEnginePage::load(request);
}

void UtilityWebPage::stopLoading() { triggerAction(QWebEnginePage::Stop); }

bool UtilityWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    // Refuses during teardown, when nobody is left to decide.
    if (m_coordinator == nullptr) return false;
    const auto decision = m_coordinator->decideNavigation({addressText(url), navigationKind(type), isMainFrame});
    return decision == Utility::UtilityWebNavigationDecision::allow;
}

QWebEnginePage* UtilityWebPage::createWindow(WebWindowType) {
    // New windows are answered in newWindowRequested (in this page, the browser or not at all).
    return nullptr;
}

void UtilityWebPage::onNewWindowRequested(QWebEngineNewWindowRequest& request) {
    // Never opened in a page of its own: the request is left unanswered, so the engine drops it.
    if (m_coordinator != nullptr) m_coordinator->decideNewWindow(addressText(request.requestedUrl()), request.isUserInitiated());
}

// Script dialogs would need a nested event loop; a shell page has no use for them.
void UtilityWebPage::javaScriptAlert(const QUrl&, const QString&) {
    Utility::UtilityDebugLogger::package(topic, "Ignored alert");
}

bool UtilityWebPage::javaScriptConfirm(const QUrl&, const QString&) {
    Utility::UtilityDebugLogger::package(topic, "Declined confirm");
    // The script gets false, as if the user had pressed Cancel.
    return false;
}

bool UtilityWebPage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) {
    Utility::UtilityDebugLogger::package(topic, "Declined prompt");
    // The result string stays unwritten and the script gets null, as after Cancel.
    return false;
}

// An empty list means nothing was chosen, so a file input stays empty and no dialog opens.
QStringList UtilityWebPage::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) { return {}; }

// The coordinator is made in the initialiser list because the page takes a reference to it. The
// page is then attached as the coordinator's engine before the view shows it.
UtilityWebViewContainer::UtilityWebViewContainer(MainExecutor& executor, const Clock& clock,
                                                 Utility::UtilityWebViewPresentationBinding presentation,
                                                 Utility::UtilityShellActions actions,
                                                 Utility::UtilityWebOriginAllowList allowList, QWebEngineProfile* profile,
                                                 QWidget* parent)
    : QWebEngineView(parent),
      m_coordinator(std::make_unique<Utility::WebViewCoordinator>(executor, clock, std::move(presentation),
                                                                  std::move(actions), std::move(allowList))) {
    setObjectName(QStringLiteral("utility.webView"));
    m_page = new UtilityWebPage(profile, *m_coordinator, this);
    m_coordinator->attachEngine(*m_page);
    setPage(m_page);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    // Works together with the page's transparent background: both are needed for what lies behind
    // the view to show through.
    setAttribute(Qt::WA_TranslucentBackground);
}

// Here actions is copied into the first constructor and moved only in the body, since coordinator
// and bridge each need a set; moving it earlier would leave the bridge with an emptied one. The
// body runs after that constructor has finished, so coordinator and page already exist.
UtilityWebViewContainer::UtilityWebViewContainer(MainExecutor& executor, const Clock& clock,
                                                 Utility::UtilityWebViewPresentationBinding presentation,
                                                 Utility::UtilityShellActions actions,
                                                 const Utility::UtilityConfiguration& configuration,
                                                 QWebEngineProfile* profile, QWidget* parent)
    : UtilityWebViewContainer(executor, clock, std::move(presentation), actions,
                              Utility::UtilityWebOriginAllowList::fromConfiguration(configuration), profile, parent) {
    m_bridge = std::make_unique<Utility::JSBridge>(std::move(actions), *m_coordinator,
                                                   Utility::JSBridge::accountOriginsFor(configuration), executor);
    // The channel is a child of the page, as it must not outlive it. Its receiver holds a bare
    // pointer to the bridge, valid because the destructor deletes the channel before the bridge
    // goes.
    m_channel = new Utility::ScriptMessageChannel(
        *m_page,
        [bridge = m_bridge.get()](std::string_view name, std::string_view body, const Utility::JSBridgeMessageSource& source) {
            bridge->handle(name, body, source);
        },
        m_page);
}

UtilityWebViewContainer::~UtilityWebViewContainer() {
    // The page outlives this body (the view's own teardown still uses it): it stops reporting to
    // the coordinator, and the channel to the bridge, before those two go with the members.
    m_page->detach();
    // Null when the view was made without a bridge, and deleting null does nothing.
    delete m_channel.data();
}

// Separate from construction so that the caller can connect to loadFinished first, as the module's
// makePage does, and not miss the end of the first load.
void UtilityWebViewContainer::start() { m_coordinator->start(); }

// Carries no values: the coordinator has held the presentation binding since construction.
void UtilityWebViewContainer::presentationChanged() { m_coordinator->update(); }

void UtilityWebViewContainer::setContentArea(double width, double height) {
    m_coordinator->setContentArea({width, height});
}

} // namespace LQBatchRename::Views
