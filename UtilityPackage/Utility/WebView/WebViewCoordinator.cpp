/*
 * Decides what one embedded web view loads and where its navigations, new windows and size
 * requests go. The shell's presentation comes in through start and update, passes the allow list
 * and becomes an engine load; the engine's callbacks come back and are written to the presentation
 * as its loaded flag. The engine must be attached before start, or the first load is skipped while
 * its address is still remembered. Calls to the shell's actions are posted to the main executor,
 * so they run outside the engine callback or update that caused them. Tasks that need the
 * coordinator itself hold it through a weak pointer and do nothing once it is gone.
 */
#include "UtilityPackage/Utility/WebView/WebViewCoordinator.h"

#include "UtilityPackage/Utility/Diagnostics/UtilityDebugLogger.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Utility {

namespace {

constexpr std::string_view topic = "WebView";

void debugLine(std::string_view message) { UtilityDebugLogger::package(topic, message); }

} // namespace

WebViewCoordinator::WebViewCoordinator(LQBatchRename::MainExecutor& executor, const LQBatchRename::Clock& clock,
                                       UtilityWebViewPresentationBinding presentation, UtilityShellActions actions,
                                       UtilityWebOriginAllowList allowList)
    : m_executor(executor), m_presentation(std::move(presentation)), m_actions(std::move(actions)),
      m_allowList(std::move(allowList)), m_externalGate(clock), m_alive(std::make_shared<WebViewCoordinator*>(this)) {}

WebViewCoordinator::~WebViewCoordinator() { m_loadTimer.cancel(); }

void WebViewCoordinator::attachEngine(UtilityWebEnginePort& engine) { m_engine = &engine; }

void WebViewCoordinator::start() {
    // The getter may be unset, and calling an empty std::function throws, so a missing getter is
    // treated like a closed page.
    auto presentation = m_presentation.get ? m_presentation.get() : std::nullopt;
    if (!presentation) return;
    m_presentationID = presentation->id;
    loadPresented(presentation->url, UtilityWebEnginePort::CachePolicy::protocolDefault);
}

void WebViewCoordinator::update() {
    auto presentation = m_presentation.get ? m_presentation.get() : std::nullopt;
    if (!presentation) return;
    // Only the presented page decides: where the page went since (a redirect, a link) does not,
    // nor do the options, the preferred size or the loaded flag. A new presentation of the same
    // address loads afresh so that its own loaded flag comes true.
    if (presentation->id == m_presentationID && presentation->url == m_presentedURL) return;
    m_presentationID = presentation->id;
    loadPresented(presentation->url, UtilityWebEnginePort::CachePolicy::ignoreLocalData);
    // The presentation is being drawn now; the flag goes back on the next turn.
    m_executor.post([weak = std::weak_ptr<WebViewCoordinator*>(m_alive), generation = m_loadGeneration] {
        auto alive = weak.lock();
        if (!alive) return;
        WebViewCoordinator& self = **alive;
        // Suppose this task was posted for load 2. If load 3 has started since, the generations
        // differ and the write is dropped; if load 2 has already finished, clearing the flag would
        // undo its true value.
        if (self.m_loadGeneration != generation || self.m_loadSucceeded) return;
        self.writePresentation([](UtilityWebViewPresentation& p) { p.isPageLoaded = false; });
    });
}

void WebViewCoordinator::setContentArea(UtilitySize area) { m_contentArea = area; }

// The address is remembered before the allow list is asked, so a refused address also counts as
// presented and later updates of the same presentation do not try it again.
void WebViewCoordinator::loadPresented(const std::string& url, UtilityWebEnginePort::CachePolicy cache) {
    m_presentedURL = url;
    ++m_loadGeneration;
    // Reset before the engine is called, so that a finish reported from within load is not
    // overwritten.
    m_loadSucceeded = false;
    if (m_allowList.allowsURL(url)) {
        debugLine("GET " + redactedAddress(url));
        if (m_engine) m_engine->load(url, cache);
        return;
    }
    // A page the web view may not show: an outside web page goes to the browser, anything else
    // is refused, and the empty web view closes either way.
    if (isWebAddress(url)) {
        debugLine("Presented page outside the allowed origins, to the browser: " + redactedAddress(url));
        // Captures copies of the action and the address and nothing of the coordinator, so it
        // still runs if the web view has gone by then. This address comes from the shell, not from
        // a page, and does not pass through the gate or use up its second.
        m_executor.post([open = m_actions.openExternalURL, url] { open(url); });
    } else {
        debugLine("Refused presented page: " + redactedAddress(url));
    }
    m_executor.post([close = m_actions.closeWebView] { close(); });
}

// Only a clicked link may leave for the browser; a redirect, form or script navigation to an
// outside address is refused. The decision for such a link is openInBrowser even when the gate
// turns it down, so the web view does not follow it in either case.
UtilityWebNavigationDecision WebViewCoordinator::decideNavigation(const UtilityWebNavigationRequest& request) {
    if (m_allowList.allowsURL(request.url)) return UtilityWebNavigationDecision::allow;
    if (request.kind == UtilityWebNavigationKind::linkClicked && isWebAddress(request.url)) {
        openInBrowser(request.url, "navigation");
        return UtilityWebNavigationDecision::openInBrowser;
    }
    debugLine(std::string("Refused navigation") + (request.isMainFrame ? "" : " (sub-frame)") + ": " +
              redactedAddress(request.url));
    return UtilityWebNavigationDecision::refuse;
}

UtilityWebNewWindowDecision WebViewCoordinator::decideNewWindow(std::string_view url, bool userInitiated) {
    if (m_allowList.allowsURL(url)) {
        // In this web view, never a second one; the presented page stays what it was.
        debugLine("New window in place: " + redactedAddress(url));
        if (m_engine) m_engine->load(std::string(url), UtilityWebEnginePort::CachePolicy::protocolDefault);
        return UtilityWebNewWindowDecision::loadInPlace;
    }
    // Without a user action an outside window is refused before the gate is asked, so pop-ups do
    // not use up the second that a real click may need.
    if (userInitiated && isWebAddress(url)) {
        openInBrowser(url, "new window");
        return UtilityWebNewWindowDecision::openInBrowser;
    }
    debugLine("Refused new window: " + redactedAddress(url));
    return UtilityWebNewWindowDecision::refuse;
}

void WebViewCoordinator::loadStarted() {
    m_loadTimer = LQBatchRename::MainTaskHandle::postAfter(
        m_executor, loadTimeout, [weak = std::weak_ptr<WebViewCoordinator*>(m_alive)] {
            auto alive = weak.lock();
            if (!alive) return;
            WebViewCoordinator& self = **alive;
            debugLine("Timed out: " + (self.m_mainFrameURL.empty() ? std::string("unknown")
                                                                    : redactedAddress(self.m_mainFrameURL)));
            // The engine answers this with a failed load, so the timeout ends in
            // loadFinished(false) like any other failure.
            if (self.m_engine) self.m_engine->stopLoading();
        });
}

void WebViewCoordinator::mainFrameURLChanged(std::string url) { m_mainFrameURL = std::move(url); }

void WebViewCoordinator::loadFinished(bool succeeded) {
    // Stopped for both outcomes; a timer left running could stop a later load.
    m_loadTimer.cancel();
    const std::string where = m_mainFrameURL.empty() ? std::string("unknown") : redactedAddress(m_mainFrameURL);
    if (!succeeded) {
        debugLine("Failed: " + where);
        return;
    }
    debugLine("Loaded: " + where);
    // Set before the presentation is written, so a "not loaded" task still waiting from update
    // finds it and leaves the flag true.
    m_loadSucceeded = true;
    writePresentation([](UtilityWebViewPresentation& p) { p.isPageLoaded = true; });
}

void WebViewCoordinator::pageRequestedClose() {
    debugLine("Page closed its window");
    m_executor.post([close = m_actions.closeWebViewAfterPageDestroy] { close(); });
}

void WebViewCoordinator::resizeFromPage(double width, double height) {
    auto presentation = m_presentation.get ? m_presentation.get() : std::nullopt;
    // A different id means the shell has moved on to another presentation that update has not yet
    // picked up; the old page must not resize it.
    if (!presentation || presentation->id != m_presentationID) return;
    if (!presentation->options.allowsResizeFromPage) return;
    if (!std::isfinite(width) || !std::isfinite(height)) return;
    // Written as a negated comparison so that a NaN side is rejected along with zero and negative
    // ones.
    if (!m_contentArea || !(m_contentArea->width > 0) || !(m_contentArea->height > 0)) return;
    const auto clamp = [](double value, double limit) {
        // The lower bound is capped by the limit because std::clamp requires low not to exceed
        // high. With a limit of 800, a request of 20 gives 64 and 1000 gives 800; with a limit of
        // 40 every request gives 40.
        return std::clamp(value, std::min(minimumPageSide, limit), limit);
    };
    const UtilitySize size{clamp(width, m_contentArea->width), clamp(height, m_contentArea->height)};
    writePresentation([&](UtilityWebViewPresentation& p) { p.preferredSize = size; });
}

bool WebViewCoordinator::openExternalFromPage(std::string_view url) { return openInBrowser(url, "page"); }

// Shared by links, new windows and the script bridge, so they draw on the same one-per-second
// allowance. The source only labels the debug line.
bool WebViewCoordinator::openInBrowser(std::string_view url, std::string_view source) {
    if (!m_externalGate.admit(url)) {
        debugLine("Browser hand-off refused (" + std::string(source) + "): " + redactedAddress(url));
        return false;
    }
    debugLine("To the browser (" + std::string(source) + "): " + redactedAddress(url));
    // The address is copied into the task because the view may point at text that is gone when the
    // task runs.
    m_executor.post([open = m_actions.openExternalURL, url = std::string(url)] { open(url); });
    return true;
}

// Reads the presentation afresh, changes a copy and writes the whole value back, so fields the
// shell changed in the meantime are kept.
void WebViewCoordinator::writePresentation(const std::function<void(UtilityWebViewPresentation&)>& change) {
    if (!m_presentation.get || !m_presentation.set) return;
    auto presentation = m_presentation.get();
    if (!presentation || presentation->id != m_presentationID) return;
    auto changed = *presentation;
    change(changed);
    // Writing an equal value is skipped, which spares the shell a change notice when nothing
    // changed.
    if (changed == *presentation) return;
    m_presentation.set(changed);
}

std::optional<std::string> webProfileStorageFolder(
    const std::function<std::optional<std::string>(std::string_view name)>& environment) {
    const auto absolute = [&](std::string_view name) -> std::optional<std::string> {
        auto value = environment ? environment(name) : std::nullopt;
        // A relative value counts as unset, since the folder would otherwise depend on the working
        // directory.
        if (!value || value->empty() || value->front() != '/') return std::nullopt;
        while (value->size() > 1 && value->back() == '/') value->pop_back();
        return value;
    };
    std::string base;
    if (auto dataHome = absolute("XDG_DATA_HOME")) {
        base = *dataHome;
    } else if (auto home = absolute("HOME")) {
        base = *home + "/.local/share";
    } else {
        return std::nullopt;
    }
    // With a data home of "/" the result is "/LQBatchRename/WebProfile" instead of one with a
    // doubled slash. A value of "/data//" has already been trimmed to "/data".
    if (base == "/") base.clear();
    return base + "/LQBatchRename/WebProfile";
}

} // namespace Utility
