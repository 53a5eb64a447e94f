// The script bridge of the shell's web pages: a message body from a page, on one of the handler
// names, from a document the first bytes choose. Every effect it asks for is run; a body the
// bridge refuses has none.

#include "FuzzSupport.h"
#include "UtilityPackage/Utility/App/UtilityShellActions.h"
#include "UtilityPackage/Utility/WebView/JSBridge.h"
#include "UtilityPackage/Utility/WebView/UtilityWebViewPort.h"
#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"

#include <memory>

using namespace Utility;
using LQBatchRename::Fakes::FakeClock;
using LQBatchRename::Fakes::ManualMainExecutor;

namespace {

// Pages and their origins (0: the service, 1: advice, 2: the internal scheme, 3: off the allow list).
constexpr const char* kPages[] = {
    "https://svc.example.com/apple/userCenter?u_id=7&sign=S",
    "https://svc.example.com/Index/UserLogin/DoMacMergeLogin?session_id=S",
    "https://advice.example.com/QuestionAdvice/questionAdvice?sign=S",
    "qrc:/pages/notice.html",
    "https://evil.example.net/phish",
};
constexpr int kOriginOfPage[] = {0, 0, 1, 2, 3};

// The web view as the bridge sees it: a page on an allowed origin, effects counted.
class CountingWebView final : public UtilityWebViewPort {
public:
    explicit CountingWebView(const LQBatchRename::Clock& clock) : m_gate(clock) {}
    std::string mainFrameURL() const override { return url; }
    const UtilityWebOriginAllowList& allowList() const override { return m_allowList; }
    void resizeFromPage(double, double) override { ++effects; }
    bool openExternalFromPage(std::string_view address) override {
        ++effects;
        return m_gate.admit(address);
    }

    std::string url = kPages[0];
    int effects = 0;

private:
    UtilityWebOriginAllowList m_allowList{{*UtilityWebOrigin::of("https://svc.example.com"),
                                           *UtilityWebOrigin::of("https://advice.example.com")}};
    UtilityExternalOpenGate m_gate;
};

UtilityShellActions countingActions(int& effects) {
    UtilityShellActions actions;
    actions.closeWebView = [&effects] { ++effects; };
    actions.closeWebViewAfterPageDestroy = [&effects] { ++effects; };
    actions.showToast = [&effects](const std::string&) { ++effects; };
    actions.openExternalURL = [&effects](const std::string&) { ++effects; };
    actions.recordLogin = [&effects](const std::string&, const std::string&) { ++effects; };
    actions.logoutCurrentAccount = [&effects] { ++effects; };
    actions.exitApplication = [&effects] { ++effects; };
    return actions;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    FakeClock clock;
    ManualMainExecutor executor{clock};
    CountingWebView webView(clock);
    int effects = 0;
    auto bridge = std::make_unique<JSBridge>(countingActions(effects), webView,
                                             std::vector{*UtilityWebOrigin::of("https://svc.example.com")}, executor,
                                             [](std::string_view) {});

    const auto& names = kJSBridgeHandlerNameRaw;
    const std::string_view handler = names[data[0] % names.size()].second;
    const std::size_t page = (data[1] & 0x7f) % std::size(kPages);
    const std::size_t shown = (data[1] & 0x08) != 0 ? 0 : page;
    webView.url = kPages[shown];
    const JSBridgeMessageSource source{kPages[page], (data[1] & 0x80) == 0};
    const std::string_view body = LQFuzz::bytesOf(data + 2, size - 2);

    bridge->handle(handler, body, source);
    LQFuzz::require(effects == 0 && webView.effects == 0, "an effect ran inside handle()");
    executor.runAll();
    // A sub-frame, a page off the allow list, a document on another origin than the main frame's:
    // refused, whatever the body.
    const bool refused = !source.isMainFrame || kOriginOfPage[page] == 3 || kOriginOfPage[page] != kOriginOfPage[shown];
    if (refused) LQFuzz::require(effects == 0 && webView.effects == 0, "a refused message had an effect");
    bridge.reset();
    executor.runAll();
    return 0;
}
