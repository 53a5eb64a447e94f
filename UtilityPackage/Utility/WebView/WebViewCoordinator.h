#pragma once

#include "Infrastructure/Scheduling/Clock.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Infrastructure/Scheduling/MainTaskHandle.h"
#include "UtilityPackage/Utility/App/UtilityShellActions.h"
#include "UtilityPackage/Utility/App/UtilitySize.h"
#include "UtilityPackage/Utility/App/UtilityWebViewPresentation.h"
#include "UtilityPackage/Utility/WebView/UtilityWebOriginAllowList.h"
#include "UtilityPackage/Utility/WebView/UtilityWebViewPort.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Utility {

// The two-way binding to the presentation the shell keeps for its web page: `get` reads it (none
// once the shell closed the page), `set` writes it back. The coordinator writes only
// `isPageLoaded` and `preferredSize`, and only while the shell still shows the same presentation
// (same `id`).
struct UtilityWebViewPresentationBinding {
    std::function<std::optional<UtilityWebViewPresentation>()> get;
    std::function<void(const UtilityWebViewPresentation&)> set;
};

// What the coordinator asks of the web engine's page. Main thread.
class UtilityWebEnginePort {
public:
    enum class CachePolicy { protocolDefault, ignoreLocalData };

    virtual ~UtilityWebEnginePort() = default;
    // Starts loading `url` in the main frame.
    virtual void load(const std::string& url, CachePolicy cache) = 0;
    // Stops the load in progress (the engine then reports a failed load).
    virtual void stopLoading() = 0;
};

// A navigation the engine asks about. `kind` is what started it.
enum class UtilityWebNavigationKind { linkClicked, typed, formSubmitted, backForward, reload, redirect, other };
struct UtilityWebNavigationRequest {
    std::string url;
    UtilityWebNavigationKind kind = UtilityWebNavigationKind::other;
    bool isMainFrame = true;
};
enum class UtilityWebNavigationDecision { allow, openInBrowser, refuse };
enum class UtilityWebNewWindowDecision { loadInPlace, openInBrowser, refuse };

// The decisions of one embedded web view, free of the toolkit: what loads and when, where
// navigations and new windows go, the page's own size requests and the load timer. The view
// adapter forwards the engine's callbacks here and carries out the engine commands through
// UtilityWebEnginePort. Lives on the main thread as long as its web view.
//
// Navigation: the main frame stays on allowed origins (UtilityWebOriginAllowList); a link the user
// follows to any other http or https address opens in the browser instead (through the shared gate:
// at most one a second); everything else is refused. A sub-frame may load allowed origins only.
// A new window on an allowed origin loads in this web view; one the user asked for elsewhere
// (http/https) opens in the browser; every other one is refused. No second web view is ever made.
//
// Reloads: the coordinator remembers the address it last loaded for the presentation and reloads
// only when the presentation's address differs from it, so a page that redirects elsewhere (or a
// link inside it) is never reloaded again and again by later updates.
class WebViewCoordinator final : public UtilityWebViewPort {
public:
    static constexpr std::chrono::seconds loadTimeout{60};
    // The smallest side a page may ask for, in points (less when the content area is smaller).
    static constexpr double minimumPageSide = 64;

    WebViewCoordinator(LQBatchRename::MainExecutor& executor, const LQBatchRename::Clock& clock,
                       UtilityWebViewPresentationBinding presentation, UtilityShellActions actions,
                       UtilityWebOriginAllowList allowList);
    ~WebViewCoordinator() override;
    WebViewCoordinator(const WebViewCoordinator&) = delete;
    WebViewCoordinator& operator=(const WebViewCoordinator&) = delete;

    // The engine's page, set once before `start`.
    void attachEngine(UtilityWebEnginePort& engine);
    // The first load of the presentation's address (made once the web view exists).
    void start();
    // The shell's presentation may have changed: loads again only when its address is not the one
    // last loaded for it. Writes `isPageLoaded` false on the next turn of the main executor.
    void update();
    // The area the web view may take, in points (the overlay's content area).
    void setContentArea(UtilitySize area);

    // Engine callbacks.
    UtilityWebNavigationDecision decideNavigation(const UtilityWebNavigationRequest& request);
    UtilityWebNewWindowDecision decideNewWindow(std::string_view url, bool userInitiated);
    void loadStarted();
    void mainFrameURLChanged(std::string url);
    void loadFinished(bool succeeded);
    // The page closed its own window (window.close()).
    void pageRequestedClose();

    // UtilityWebViewPort
    std::string mainFrameURL() const override { return m_mainFrameURL; }
    const UtilityWebOriginAllowList& allowList() const override { return m_allowList; }
    void resizeFromPage(double width, double height) override;
    bool openExternalFromPage(std::string_view url) override;

    // The address last loaded for the presentation (empty before `start`).
    const std::string& presentedURL() const { return m_presentedURL; }
    bool isLoadTimerRunning() const { return m_loadTimer.isPending(); }

private:
    void loadPresented(const std::string& url, UtilityWebEnginePort::CachePolicy cache);
    void writePresentation(const std::function<void(UtilityWebViewPresentation&)>& change);
    bool openInBrowser(std::string_view url, std::string_view source);

    LQBatchRename::MainExecutor& m_executor;
    UtilityWebViewPresentationBinding m_presentation;
    UtilityShellActions m_actions;
    UtilityWebOriginAllowList m_allowList;
    UtilityExternalOpenGate m_externalGate;
    UtilityWebEnginePort* m_engine = nullptr;
    std::optional<BatchRenameCore::UUID> m_presentationID;
    std::string m_presentedURL;
    std::string m_mainFrameURL;
    std::optional<UtilitySize> m_contentArea;
    LQBatchRename::MainTaskHandle m_loadTimer;
    // Counts loads started for the presentation; a deferred "not loaded" write of an older load
    // does nothing.
    std::uint64_t m_loadGeneration = 0;
    bool m_loadSucceeded = false; // a load of the current generation finished
    std::shared_ptr<WebViewCoordinator*> m_alive;
};

// Where the shell's web profile keeps its storage: <data home>/LQBatchRename/WebProfile, with the
// data home from $XDG_DATA_HOME when absolute, else $HOME/.local/share; none without either.
std::optional<std::string> webProfileStorageFolder(
    const std::function<std::optional<std::string>(std::string_view name)>& environment);

} // namespace Utility
