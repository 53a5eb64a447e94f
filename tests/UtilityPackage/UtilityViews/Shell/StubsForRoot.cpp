// Stand-ins for the root shell model until its implementation is on this branch: overlay state and
// observers only; the actions and the update prompt do nothing.
#include "UtilityPackage/Utility/Shell/UtilityShellRootModel.h"

#include "UtilityPackage/Utility/Runtime/UtilityRuntimeState.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateState.h"

namespace Utility {

// Holds everything the model's methods read or change. Overlay changes go through mutate, which
// keeps the mask rule and tells the observers.
struct UtilityShellRootModel::Shared {
    UtilityConfiguration configuration;
    UtilityShellChromeStyle chromeStyle = UtilityShellChromeStyle::fixed;
    std::shared_ptr<StartupConfigStore> store;
    std::shared_ptr<UtilityRuntimeState> runtimeState = std::make_shared<UtilityRuntimeState>();
    std::shared_ptr<UtilityUpdateState> updateState = std::make_shared<UtilityUpdateState>();
    UtilityShellOverlayState state;
    // Carries no data: an observer learns only that something changed and reads state() for the
    // new values.
    struct Changed {};
    UtilityObserverList<Changed> observers;

    explicit Shared(UtilityConfiguration configuration) : configuration(std::move(configuration)) {}
    template <class F>
    void mutate(F&& change) {
        // A full copy from before the change, needed both to notice a closing web view and to tell
        // whether anything changed at all.
        const UtilityShellOverlayState before = state;
        change(state);
        // Closing the web view also lowers the mask, unless another overlay still needs it. With
        // the web view and About both open, closing the web view leaves the mask up.
        if (before.webView && !state.webView && !state.modal && !state.showAbout && !state.isUpdatePromptVisible)
            state.isMaskVisible = false;
        // Compared after the mask rule has run, so closing a web view gives one notification
        // covering both fields, and setting a value that was already there gives none.
        if (!(state == before)) observers.notify(Changed{});
    }
};

// The coordinator is accepted but not kept, and of the environment only the startup config store
// is used.
UtilityShellRootModel::UtilityShellRootModel(UtilityConfiguration configuration, std::shared_ptr<UtilityAppCoordinator>,
                                             UtilityShellChromeStyle chromeStyle, UtilityShellRootModelEnvironment environment)
    : m_shared(std::make_shared<Shared>(std::move(configuration))) {
    m_shared->chromeStyle = chromeStyle;
    m_shared->store = environment.startupConfigStore;
}
UtilityShellRootModel::~UtilityShellRootModel() = default;
const UtilityConfiguration& UtilityShellRootModel::configuration() const { return m_shared->configuration; }
UtilityShellChromeStyle UtilityShellRootModel::chromeStyle() const { return m_shared->chromeStyle; }
const std::shared_ptr<StartupConfigStore>& UtilityShellRootModel::startupConfigStore() const { return m_shared->store; }
// A marketing version of 1.4.0 gives V1.4.0.
std::string UtilityShellRootModel::versionText() const { return "V" + m_shared->configuration.appIdentity.marketingVersion; }
const UtilityShellOverlayState& UtilityShellRootModel::state() const { return m_shared->state; }
UtilityObservationToken UtilityShellRootModel::observe(std::function<void()> onChange) {
    return m_shared->observers.add([onChange = std::move(onChange)](const Shared::Changed&) { onChange(); });
}
UtilityShellContext UtilityShellRootModel::makeContext() {
    UtilityShellContext context;
    context.runtimeState = m_shared->runtimeState;
    context.updateState = m_shared->updateState;
    // The mask is read at the time of the call, while the two states above are shared with the
    // model. A later mask change therefore needs a new context.
    context.isMaskVisible = m_shared->state.isMaskVisible;
    return context;
}
void UtilityShellRootModel::viewDidAppear() {}
void UtilityShellRootModel::dismissAbout() {
    // Both fields change inside one mutate call, so observers never see the panel gone with the
    // mask still up.
    m_shared->mutate([](UtilityShellOverlayState& s) {
        s.showAbout = false;
        s.isMaskVisible = false;
    });
}
void UtilityShellRootModel::dismissUpdatePrompt() {
    m_shared->mutate([](UtilityShellOverlayState& s) { s.isUpdatePromptVisible = false; });
}
void UtilityShellRootModel::setWebView(std::optional<UtilityWebViewPresentation> webView) {
    // An empty optional closes the web view and so triggers the mask rule in mutate. Capturing by
    // reference is fine because mutate runs the change before it returns.
    m_shared->mutate([&](UtilityShellOverlayState& s) { s.webView = std::move(webView); });
}

} // namespace Utility
