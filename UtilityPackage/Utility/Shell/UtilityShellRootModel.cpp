/*
 * Keeps the shell's overlay state (mask, page, modal, about panel, update prompt, toast) and turns
 * user actions into changes of it or into calls on the coordinator. The data lives in one shared
 * object owned by the model; action tables and posted work hold it weakly, so they cannot prolong
 * its life. Overlay changes pass through a single mutation function, which applies the mask rule
 * and notifies observers only on a real difference. Construction needs an executor and a clock;
 * viewDidAppear then installs the menu, subscribes to commands and starts the start-up prompt.
 * Without a coordinator, fallback states are shown.
 */
#include "UtilityPackage/Utility/Shell/UtilityShellRootModel.h"

#include "UtilityPackage/Utility/App/ApplicationMenuController.h"
#include "UtilityPackage/Utility/App/UtilityShellCommandCenter.h"
#include "UtilityPackage/Utility/Platform/UtilityBrowser.h"
#include "UtilityPackage/Utility/Runtime/UtilityRuntimeState.h"
#include "UtilityPackage/Utility/ServiceGraph/UtilityServiceGraph.h"
#include "UtilityPackage/Utility/Shell/UpdatePromptViewModel.h"
#include "UtilityPackage/Utility/Shell/UtilityAppCoordinator.h"
#include "UtilityPackage/Utility/Shell/UtilityShellStartupUpdatePrompt.h"
#include "UtilityPackage/Utility/Shell/UtilityShellWebPages.h"
#include "UtilityPackage/Utility/Shell/UtilityToastState.h"
#include "UtilityPackage/Utility/Startup/StartupConfigStore.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateState.h"

#include <stdexcept>
#include <utility>
#include <vector>

namespace Utility {

namespace {

// Carries no data: observers are told only that something differs and read the new state from the
// model.
struct StateChanged {};

} // namespace

// Holds what the model and its callbacks share, and is itself the host the bound handlers act on.
// It is separate from the model so that callbacks can hold a weak pointer to it and find out
// whether the model is still there.
struct UtilityShellRootModel::Shared final : UtilityShellHandlerHost {
    // The coordinator's services as the shell's handlers reach them, through the model while it
    // lives (a table kept past the model reaches nothing).
    class HandlerServices final : public UtilityShellHandlerServices {
    public:
        explicit HandlerServices(std::weak_ptr<Shared> shared) : m_shared(std::move(shared)) {}

        void recordLogin(const std::string& token, const std::string& userId) override {
            if (const auto coordinator = this->coordinator()) coordinator->serviceGraph().recordLogin(token, userId);
        }
        void logoutCurrentAccount() override {
            if (const auto coordinator = this->coordinator()) coordinator->logoutCurrentAccount();
        }
        void openHome() override {
            if (const auto coordinator = this->coordinator()) coordinator->openHome();
        }
        void closeHome() override {
            if (const auto coordinator = this->coordinator()) coordinator->closeHome();
        }
        void exitApplication(bool suppressingConfirmation) override {
            if (const auto coordinator = this->coordinator())
                coordinator->windowManager().exitApplication(suppressingConfirmation);
        }

    private:
        // Returns an owning pointer, so the coordinator stays alive for the whole call made
        // through it, even if that call leads to the model being destroyed. Null when the model is
        // gone or has no coordinator.
        std::shared_ptr<UtilityAppCoordinator> coordinator() const {
            const auto shared = m_shared.lock();
            return shared ? shared->coordinator : nullptr;
        }

        std::weak_ptr<Shared> m_shared;
    };

    UtilityConfiguration configuration;
    std::shared_ptr<UtilityAppCoordinator> coordinator;
    UtilityShellChromeStyle chromeStyle = UtilityShellChromeStyle::fixed;
    // After construction the executor and the clock in here are non-null. The browser, the menu
    // controller, the notification centre and the files may be absent and are tested before use.
    UtilityShellRootModelEnvironment environment;
    // May stay null when neither the environment nor a coordinator supplies a store and there are
    // no files to make one from.
    std::shared_ptr<StartupConfigStore> startupConfigStore;
    // The states shown without a coordinator.
    mutable UtilityShellFallbackStates fallback;

    UtilityShellPageAddresses pageAddresses;

    UtilityShellOverlayState state;
    // Declared before its observation, so that on destruction the observation goes first, while
    // the toast it watches still exists.
    std::unique_ptr<UtilityToastState> toast;
    UtilityObservationToken toastObservation;
    // True from the start of a prompt-request check until its answer arrives; checks started
    // through the checkForUpdates slot do not set it.
    bool isUpdateCheckRunning = false;
    // Declared after the coordinator, the fallback states, the environment and the store, so it is
    // destroyed before the objects it was given by reference or raw pointer.
    std::unique_ptr<UtilityShellStartupUpdatePrompt> startupPrompt;
    std::vector<LQBatchRename::Infrastructure::NotificationObservation> commandObservations;
    UtilityObserverList<StateChanged> observers;

    explicit Shared(UtilityConfiguration configuration) : configuration(std::move(configuration)) {}

    LQBatchRename::MainExecutor& main() const { return *environment.mainExecutor; }

    // Runs `change` on the overlay state, then the page-gone rule (a page that went leaves no mask
    // behind unless a modal, the about panel or the prompt still needs it), then tells the
    // observers when anything differs.
    template <class F>
    void mutate(F&& change) {
        // The whole state is copied first, so several field changes in one call give at most one
        // notification. For example, with only a masked page showing, a change that just clears
        // the page also ends with the mask off and notifies once; repeating it changes nothing and
        // notifies nobody.
        const UtilityShellOverlayState before = state;
        change(state);
        // Applies only when a page was there before and is gone now. The test runs after the whole
        // change, so a change that swaps the page for the prompt or the about panel keeps its
        // mask, whatever order it sets the fields in.
        if (before.webView && !state.webView && !state.modal && !state.showAbout && !state.isUpdatePromptVisible)
            state.isMaskVisible = false;
        if (!(state == before)) observers.notify(StateChanged{});
    }

    // The pointer refers to the runtime state but shares ownership of the coordinator that
    // contains it. Whoever holds it keeps the coordinator alive, and a weak pointer made from it
    // expires together with the coordinator.
    std::shared_ptr<UtilityRuntimeStateReadable> runtimeState() const {
        if (coordinator)
            return std::shared_ptr<UtilityRuntimeStateReadable>(coordinator, &coordinator->runtimeState());
        return fallback.runtimeState();
    }
    std::shared_ptr<UtilityUpdateStateReadable> updateState() const {
        if (coordinator) return std::shared_ptr<UtilityUpdateStateReadable>(coordinator, &coordinator->updateState());
        return fallback.updateState();
    }

    // The shell's handlers act on this state.
    bool isMaskVisible() const override { return state.isMaskVisible; }
    std::optional<UtilityWebViewPresentation> webView() const override { return state.webView; }

    void presentWebView(const std::string& url, const UtilityWebViewOptions& requested) override {
        UtilityWebViewOptions options = requested;
        // The configuration flag overrides whatever the caller asked for, so this is the one
        // setting in the options that a caller of this method cannot choose.
        options.isInspectable = configuration.featureFlags.isWebViewInspectableEnabled;
        UtilityWebViewPresentation page = UtilityWebViewPresentation::make(url, options);
        mutate([&](UtilityShellOverlayState& s) {
            // A page and the update prompt exclude each other: opening a page here hides the
            // prompt, and presentUpdatePrompt clears the page. The modal and the about panel are
            // left as they are.
            s.isUpdatePromptVisible = false;
            s.webView = std::move(page);
            s.isMaskVisible = options.showsMask;
        });
    }

    // The message is not written to the overlay state here. It goes to the toast object, whose
    // observation, set up in the constructor, copies the current message into the state, so
    // showing and later changes take the same path.
    void showToast(const std::string& message) override { toast->show(message); }

    // The page closed by a quitting exit request: the mask goes unless a modal or the about panel
    // remains.
    void closeWebViewForExit() override {
        mutate([](UtilityShellOverlayState& s) {
            s.webView.reset();
            // Unlike closeWebView, this does not let a visible update prompt keep the mask.
            if (!s.modal && !s.showAbout) s.isMaskVisible = false;
        });
    }

    void closeWebView() {
        mutate([](UtilityShellOverlayState& s) {
            s.webView.reset();
            if (!s.modal && !s.showAbout && !s.isUpdatePromptVisible) s.isMaskVisible = false;
        });
    }

    // The prompt stands alone: the about panel, the modal and the page are all cleared in the same
    // change, so observers never see a mixture.
    void presentUpdatePrompt() {
        mutate([](UtilityShellOverlayState& s) {
            s.showAbout = false;
            s.modal.reset();
            s.webView.reset();
            s.isUpdatePromptVisible = true;
            s.isMaskVisible = true;
        });
    }

    void dismissUpdatePrompt() override {
        mutate([](UtilityShellOverlayState& s) {
            s.isUpdatePromptVisible = false;
            // The mask is shared by all overlays, so closing one may remove it only when none of
            // the others is left.
            if (!s.modal && !s.showAbout && !s.webView) s.isMaskVisible = false;
        });
    }

    // Takes the owning pointer instead of being a plain method because the check's callback needs
    // a weak pointer made from it. The outcome is the prompt, a toast, or nothing when a check is
    // already running.
    static void requestUpdatePrompt(const std::shared_ptr<Shared>& self) {
        if (!self->coordinator) {
            // No service can check: saying the version is current would be a guess.
            self->showToast(std::string(updateCheckUnavailableToast));
            return;
        }
        // An update already known needs no new check, so the prompt opens at once, even while a
        // check is running.
        if (self->coordinator->updateState().isUpdateAvailable()) {
            self->presentUpdatePrompt();
            return;
        }
        // A second request while a check runs waits for that check's one answer.
        if (self->isUpdateCheckRunning) return;
        // Set before the check starts: if the answer came during the call, setting it afterwards
        // would leave it true and block later requests.
        self->isUpdateCheckRunning = true;
        // The callback must not own the shared state, or a slow check would keep the whole shell
        // state alive after the model is gone.
        std::weak_ptr<Shared> weak = self;
        self->coordinator->checkForUpdates([weak](UtilityUpdateCheckResult result) {
            const std::shared_ptr<Shared> shared = weak.lock();
            if (!shared) return;
            shared->isUpdateCheckRunning = false;
            switch (result.kind()) {
            case UtilityUpdateCheckResult::Kind::updateAvailable:
            // Both kinds lead to the prompt; the failure kinds bring their own message, and only a
            // definite "no update" shows the up-to-date toast.
            case UtilityUpdateCheckResult::Kind::appStoreRoute:
                shared->presentUpdatePrompt();
                break;
            case UtilityUpdateCheckResult::Kind::appStoreUnavailable:
            case UtilityUpdateCheckResult::Kind::failed:
                shared->showToast(result.message());
                break;
            case UtilityUpdateCheckResult::Kind::noUpdateAvailable:
                shared->showToast(std::string(upToDateToast));
                break;
            }
        });
    }

    // True means an update was in progress and has been told to stop; the exit handler then keeps
    // the application running. In App Store distribution the result is false whatever the state,
    // so quitting is never held up there.
    static bool cancelActiveUpdate(Shared& self, const UtilityUpdateStateReadable& updateState) {
        if (self.configuration.distribution.mode == DistributionMode::appStore) return false;
        if (!updateState.processState().isInProgress()) return false;
        if (self.coordinator) self.coordinator->serviceGraph().cancelActiveDirectUpdate();
        return true;
    }
};

UtilityShellRootModel::UtilityShellRootModel(UtilityConfiguration configuration,
                                             std::shared_ptr<UtilityAppCoordinator> coordinator,
                                             UtilityShellChromeStyle chromeStyle,
                                             UtilityShellRootModelEnvironment environment)
    : m_shared(std::make_shared<Shared>(std::move(configuration))) {
    // Checked on the argument before it is moved from. Later code dereferences both pointers
    // without testing them, main() among it.
    if (!environment.mainExecutor || !environment.clock)
        throw std::invalid_argument("UtilityShellRootModel needs a main executor and a clock");
    Shared& shared = *m_shared;
    shared.coordinator = std::move(coordinator);
    shared.chromeStyle = chromeStyle;
    shared.environment = std::move(environment);
    // Addresses supplied by the environment replace the built-in ones as a whole; the two sets are
    // not merged slot by slot.
    shared.pageAddresses = shared.environment.pageAddresses
                               ? *shared.environment.pageAddresses
                               : webPageAddresses(std::make_shared<const UtilityShellWebPages>(shared.configuration));
    shared.toast = std::make_unique<UtilityToastState>(*shared.environment.mainExecutor);
    // A plain reference is enough here because the toast and its observation are both members of
    // the object it refers to.
    shared.toastObservation = shared.toast->observe([&shared] {
        shared.mutate([&](UtilityShellOverlayState& s) { s.toastMessage = shared.toast->message(); });
    });
    // One store for the services and the prompt: the reminder the prompt records is the one the
    // start-up rule reads.
    if (shared.environment.startupConfigStore)
        shared.startupConfigStore = shared.environment.startupConfigStore;
    else if (shared.coordinator)
        shared.startupConfigStore = shared.coordinator->serviceGraph().startupConfigStore();
    else if (shared.environment.files)
        shared.startupConfigStore = UtilityServiceGraph::makeStartupConfigStore(shared.configuration, *shared.environment.files);
}

UtilityShellRootModel::UtilityShellRootModel(UtilityConfiguration configuration,
                                             std::shared_ptr<UtilityAppCoordinator> coordinator,
                                             UtilityShellRootModelEnvironment environment)
    : UtilityShellRootModel(std::move(configuration), std::move(coordinator), UtilityShellChromeStyle::fixed,
                            std::move(environment)) {}

// Drops the model's hold on the shared state. Weak callbacks find nothing afterwards, though a
// call already in progress keeps the state until it returns.
UtilityShellRootModel::~UtilityShellRootModel() = default;

const UtilityConfiguration& UtilityShellRootModel::configuration() const { return m_shared->configuration; }
const std::shared_ptr<UtilityAppCoordinator>& UtilityShellRootModel::coordinator() const { return m_shared->coordinator; }
UtilityShellChromeStyle UtilityShellRootModel::chromeStyle() const { return m_shared->chromeStyle; }
const std::shared_ptr<StartupConfigStore>& UtilityShellRootModel::startupConfigStore() const {
    return m_shared->startupConfigStore;
}
std::string UtilityShellRootModel::versionText() const { return UtilityAppCoordinator::versionText(m_shared->configuration); }
const UtilityShellOverlayState& UtilityShellRootModel::state() const { return m_shared->state; }

UtilityObservationToken UtilityShellRootModel::observe(std::function<void()> onChange) {
    return m_shared->observers.add([onChange = std::move(onChange)](const StateChanged&) {
        // An empty function is accepted and simply never called.
        if (onChange) onChange();
    });
}

// Gives a snapshot: mask visibility, version text and homepage are copied and do not follow later
// changes, so a fresh context is needed for each redraw. The two states are shared objects and
// stay current. The context owns them, but the actions inside it hold them weakly.
UtilityShellContext UtilityShellRootModel::makeContext() {
    UtilityShellContext context;
    context.runtimeState = m_shared->runtimeState();
    context.updateState = m_shared->updateState();
    context.distributionMode = m_shared->configuration.distribution.mode;
    context.homepageURL = m_shared->configuration.appIdentity.homepageURL;
    context.versionText = versionText();
    context.isMaskVisible = m_shared->state.isMaskVisible;
    context.actions = makeActions(context.runtimeState, context.updateState);
    return context;
}

UtilityShellActions UtilityShellRootModel::makeActions(std::shared_ptr<UtilityRuntimeStateReadable> runtimeState,
                                                       std::shared_ptr<UtilityUpdateStateReadable> updateState) {
    // The table holds the model and the states weakly: menus and pages may keep it past both.
    const std::weak_ptr<Shared> weak = m_shared;
    const std::weak_ptr<UtilityRuntimeStateReadable> weakRuntime = runtimeState;
    const std::weak_ptr<UtilityUpdateStateReadable> weakUpdate = updateState;
    // A raw pointer kept by the table: the executor must outlive each copy, since some slots post
    // to it even after the model has gone.
    LQBatchRename::MainExecutor* main = m_shared->environment.mainExecutor;
    // The service graph's coordinator, when the model is alive and has one.
    const auto coordinatorOf = [weak]() -> std::shared_ptr<UtilityAppCoordinator> {
        // Looked up at each call instead of captured, so a table that outlives the model does not
        // keep the coordinator alive.
        const std::shared_ptr<Shared> shared = weak.lock();
        return shared ? shared->coordinator : nullptr;
    };

    UtilityShellActions actions{
        .setMaskVisible =
            [weak](bool visible) {
                if (const auto shared = weak.lock())
                    shared->mutate([visible](UtilityShellOverlayState& s) { s.isMaskVisible = visible; });
            },
        .setTrayIconVisible =
            [coordinatorOf](bool visible) {
                if (const auto coordinator = coordinatorOf()) coordinator->setTrayIconVisible(visible);
            },
        .setTrayPresentation =
            [coordinatorOf](const UtilityTrayPresentation& presentation) {
                if (const auto coordinator = coordinatorOf()) coordinator->setTrayPresentation(presentation);
            },
        .showModal =
            [weak](const UtilityShellModal& modal) {
                if (const auto shared = weak.lock())
                    shared->mutate([&](UtilityShellOverlayState& s) {
                        // Only the prompt gives way to a modal. A page or the about panel stays in
                        // the state, which is why dismissModal checks for them before it drops the
                        // mask.
                        s.isUpdatePromptVisible = false;
                        s.modal = modal;
                        s.isMaskVisible = true;
                    });
            },
        .dismissModal =
            [weak] {
                if (const auto shared = weak.lock())
                    shared->mutate([](UtilityShellOverlayState& s) {
                        s.modal.reset();
                        if (!s.webView && !s.showAbout && !s.isUpdatePromptVisible) s.isMaskVisible = false;
                    });
            },
        .openAbout =
            [weak] {
                if (const auto shared = weak.lock())
                    shared->mutate([](UtilityShellOverlayState& s) {
                        // The about panel replaces the other overlays. Since showAbout is already
                        // true when the page-gone rule runs, clearing the page here does not take
                        // the mask away.
                        s.webView.reset();
                        s.modal.reset();
                        s.isUpdatePromptVisible = false;
                        s.isMaskVisible = true;
                        s.showAbout = true;
                    });
            },
        .openWebView =
            [weak](const std::string& url, const UtilityWebViewOptions& options) {
                if (const auto shared = weak.lock()) shared->presentWebView(url, options);
            },
        .closeWebView =
            [weak] {
                if (const auto shared = weak.lock()) shared->closeWebView();
            },
        .closeWebViewAfterPageDestroy =
            [weak] {
                const auto shared = weak.lock();
                if (!shared) return;
                // Copied before closing, because closeWebView resets the page and its options
                // would be lost. The page is closed first, then the application quits without
                // confirmation if the page asked for that.
                const std::optional<UtilityWebViewPresentation> page = shared->state.webView;
                shared->closeWebView();
                if (page && page->options.exitsApplicationOnClose && shared->coordinator)
                    shared->coordinator->windowManager().exitApplication(true);
            },
        .showToast =
            [weak](const std::string& message) {
                if (const auto shared = weak.lock()) shared->showToast(message);
            },
        .sendClientActionLog =
            [coordinatorOf, main](const UtilityClientActionLogEvent& event, UtilityShellCompletion completion) {
                if (const auto coordinator = coordinatorOf()) {
                    coordinator->sendClientActionLog(event, std::move(completion));
                    return;
                }
                // With no coordinator nothing is sent, but the completion still runs, so a waiting
                // caller is not left hanging. It is posted, so it arrives after this call has
                // returned.
                main->post([completion = std::move(completion)] {
                    if (completion) completion();
                });
            },
        .checkForUpdates =
            [coordinatorOf, main](UtilityShellCheckCompletion completion) {
                if (const auto coordinator = coordinatorOf()) {
                    coordinator->checkForUpdates(std::move(completion));
                    return;
                }
                main->post([completion = std::move(completion)] {
                    if (completion) completion(UtilityUpdateCheckResult::noUpdateAvailable());
                });
            },
        .performUpdate =
            [coordinatorOf, main](UtilityShellCompletion completion) {
                if (const auto coordinator = coordinatorOf()) {
                    coordinator->performUpdate(std::move(completion));
                    return;
                }
                main->post([completion = std::move(completion)] {
                    if (completion) completion();
                });
            },
        .cancelActiveUpdate =
            [weak, weakUpdate]() -> bool {
                // A lost model or update state counts as "nothing cancelled".
                const auto shared = weak.lock();
                const auto updateState = weakUpdate.lock();
                return shared && updateState && Shared::cancelActiveUpdate(*shared, *updateState);
            },
        .openUpdatePrompt =
            [weak, main] {
                // The request runs after the caller has returned, and the model is looked up only
                // then, so one destroyed in between is simply skipped.
                main->post([weak] {
                    if (const auto shared = weak.lock()) Shared::requestUpdatePrompt(shared);
                });
            },
        .openExternalURL =
            [weak](const std::string& url) {
                const auto shared = weak.lock();
                if (shared && shared->environment.browser) shared->environment.browser->open(url, openExternalURLSource);
            },
    };

    // The page, account, home-window and exit slots: the shell's handlers over this state. The exit
    // handler takes the cancel slot above.
    UtilityShellHandlerBinding binding;
    binding.host = std::weak_ptr<UtilityShellHandlerHost>(m_shared);
    // Decided when the table is made: without a coordinator the account, home-window and quitting
    // handlers get no services. With one, the services object holds only a weak pointer, so a
    // table that owns it does not own the model's state.
    if (m_shared->coordinator) binding.services = std::make_shared<Shared::HandlerServices>(weak);
    binding.runtimeState = weakRuntime;
    binding.updateState = weakUpdate;
    binding.distributionMode = m_shared->configuration.distribution.mode;
    binding.addresses = m_shared->pageAddresses;
    binding.openInBrowser = [weak](const std::string& url, std::string_view source) {
        const auto shared = weak.lock();
        if (shared && shared->environment.browser) shared->environment.browser->open(url, source);
    };
    binding.mainExecutor = main;
    // Runs last because it copies the cancel slot out of the table; bound any earlier, the exit
    // handler would hold an empty function and never stop an update.
    bindShellHandlers(actions, std::move(binding));
    return actions;
}

// May run more than once. The home window is prepared only before the service graph has started,
// commands are subscribed to once, and the start-up prompt stops being started when it is done.
// Menu installation is scheduled at each call.
void UtilityShellRootModel::viewDidAppear() {
    Shared& shared = *m_shared;
    if (shared.coordinator && !shared.coordinator->serviceGraph().hasStarted())
        shared.coordinator->windowManager().prepareHomeForLaunchWindow();
    const UtilityShellContext context = makeContext();
    if (shared.environment.menuController)
        shared.environment.menuController->scheduleInstallation(shared.configuration, context.actions);
    // A non-empty list means the commands are already observed; subscribing again at a second
    // appearance would run each command twice.
    if (shared.environment.notificationCenter && shared.commandObservations.empty())
        shared.commandObservations = observeShellCommands(shared.environment.notificationCenter, context.actions);
    presentStartupUpdatePromptIfNeeded();
}

void UtilityShellRootModel::dismissAbout() {
    m_shared->mutate([](UtilityShellOverlayState& s) {
        s.showAbout = false;
        s.isMaskVisible = false;
    });
}

void UtilityShellRootModel::dismissUpdatePrompt() { m_shared->dismissUpdatePrompt(); }

// Clearing the page this way also drops the mask through the rule in mutate, unless another
// overlay needs it. Setting a page changes only the page: unlike presentWebView, it leaves the
// mask, the prompt and the inspection flag as they are.
void UtilityShellRootModel::setWebView(std::optional<UtilityWebViewPresentation> webView) {
    m_shared->mutate([&](UtilityShellOverlayState& s) { s.webView = std::move(webView); });
}

void UtilityShellRootModel::presentUpdatePrompt() { m_shared->presentUpdatePrompt(); }

void UtilityShellRootModel::requestUpdatePrompt() { Shared::requestUpdatePrompt(m_shared); }

bool UtilityShellRootModel::isUpdateCheckRunning() const { return m_shared->isUpdateCheckRunning; }

// Each call makes a new view model with its own action table. The update state is passed by
// reference and the store as a raw pointer that may be null, so passing them does not keep either
// alive: the model should outlive the result.
std::unique_ptr<UpdatePromptViewModel> UtilityShellRootModel::makeUpdatePromptViewModel() {
    Shared& shared = *m_shared;
    UtilityUpdateStateReadable& updateState =
        shared.coordinator ? shared.coordinator->updateState() : *shared.fallback.updateState();
    const std::weak_ptr<Shared> weak = m_shared;
    return std::make_unique<UpdatePromptViewModel>(
        shared.configuration, updateState, makeContext().actions, shared.startupConfigStore.get(),
        [weak] {
            if (const auto shared = weak.lock()) shared->dismissUpdatePrompt();
        },
        shared.main(), *shared.environment.clock);
}

// The prompt object is made at the first call and kept, so its done state carries over to later
// appearances.
void UtilityShellRootModel::presentStartupUpdatePromptIfNeeded() {
    Shared& shared = *m_shared;
    if (!shared.startupPrompt) {
        // The callback is stored in an object that the shared state owns; an owning pointer here
        // would form a cycle and neither would be freed.
        const std::weak_ptr<Shared> weak = m_shared;
        UtilityUpdateStateReadable& updateState =
            shared.coordinator ? shared.coordinator->updateState() : *shared.fallback.updateState();
        shared.startupPrompt = std::make_unique<UtilityShellStartupUpdatePrompt>(
            updateState, shared.startupConfigStore.get(), *shared.environment.clock, shared.main(), [weak] {
                if (const auto shared = weak.lock()) shared->presentUpdatePrompt();
            });
    }
    if (!shared.startupPrompt->isDone()) shared.startupPrompt->start();
}

// False before the first appearance, when there is no prompt object yet, and until that object
// reports that it is done.
bool UtilityShellRootModel::didConsiderStartupUpdatePrompt() const {
    return m_shared->startupPrompt && m_shared->startupPrompt->isDone();
}

} // namespace Utility
