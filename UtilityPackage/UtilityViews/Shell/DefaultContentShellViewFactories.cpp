/*
 * Supplies the shell with its standard layers: defaultContentShellViewFactories checks the
 * environment, shares it among the hooks that need it and returns them. The hooks run later, when
 * a widget is needed, and read what it shows from the inputs, the context or the shell above it.
 * Where a view takes a raw pointer or reference to a shared object, KeptWith ties the owning
 * pointer to that view. No layer gets an update hook, so a changed modal, page or toast means a
 * new widget, and the click shield is left unset for the shell's default.
 */
#include "UtilityPackage/UtilityViews/Shell/DefaultContentShellViewFactories.h"

#include "UtilityPackage/Utility/Platform/UtilityBrowser.h"
#include "UtilityPackage/UtilityViews/Shell/AboutContentView.h"
#include "UtilityPackage/UtilityViews/Shell/ToastView.h"
#include "UtilityPackage/UtilityViews/Shell/UpdatePromptView.h"
#include "UtilityPackage/UtilityViews/Shell/UtilityClientAdStrip.h"
#include "UtilityPackage/UtilityViews/Shell/UtilityServiceImageLoader.h"
#include "UtilityPackage/UtilityViews/Shell/UtilityShellBars.h"
#include "UtilityPackage/UtilityViews/Shell/WebOverlay.h"
#include "UtilityPackage/UtilityViews/Shell/WebPageAvailability.h"
#include "UtilityPackage/UtilityViews/WebPageModule/WebPageModuleLoader.h"

#include <QPointer>
#include <QtGlobal>

#include <stdexcept>
#include <utility>

namespace Utility {
namespace {

// Keeps a value alive as long as `owner`: a child object, so it goes in the owner's QWidget
// destructor, after the owner's own members (an update card's model still reads the update
// state while it unsubscribes).
template <class T>
class KeptWith final : public QObject {
public:
    // QObject parenthood owns this object, which is why callers discard the pointer that new
    // returns.
    KeptWith(T value, QObject* owner) : QObject(owner), m_value(std::move(value)) {}

private:
    T m_value;
};

// The bottom bar's owner side: the bar subscribes to nothing, so it is redrawn here after every
// change of the update state (the version button's download mark).
struct BottomBarRefresh {
    std::shared_ptr<UtilityUpdateStateReadable> updateState;
    UtilityObservationToken observation; // after the state: dropped first
};

// Before the content shell has a configuration: no logo, no title, the configuration's default bar
// colours.
ShellBranding plainBranding() {
    return ShellBranding(std::nullopt, std::string(), ColorSource::hex("#F7F7F8"), 0.96, ColorSource::hex("#F7F7F8"), 0.96);
}

ShellBranding brandingOf(const ContentShellInputs& inputs) {
    return inputs.configuration ? inputs.configuration->shellBranding : plainBranding();
}

// The branding of the content shell a bar is built in (the bars are made by its home layout).
ShellBranding brandingAbove(const QWidget* parent) {
    // The parent may be nested inside the home layout, so the search climbs until it meets the
    // shell. The bars call this once, when they are built.
    for (const QWidget* widget = parent; widget != nullptr; widget = widget->parentWidget()) {
        if (const auto* content = qobject_cast<const ContentShellView*>(widget)) return brandingOf(content->inputs());
    }
    return plainBranding();
}

} // namespace

ContentShellViewFactories defaultContentShellViewFactories(ContentShellViewEnvironment environment) {
    if (!environment.mainExecutor || !environment.clock)
        throw std::invalid_argument("defaultContentShellViewFactories needs a main executor and a clock");
    if (!environment.imageLoader) environment.imageLoader = std::make_shared<QtServiceImageLoader>();
    if (!environment.webPagesCanStart) environment.webPagesCanStart = webPagesCanStartInThisProcess;
    // The hooks share one immutable environment, so they can be copied and outlive this call while
    // keeping the browser and image loader alive. The executor and clock are raw pointers and are
    // not kept alive by it.
    const auto env = std::make_shared<const ContentShellViewEnvironment>(std::move(environment));

    ContentShellViewFactories factories;

    factories.titleBar = [env](const UtilityShellContext& context, QWidget* parent) -> QWidget* {
        return new TitleBarView(brandingAbove(parent), context, env->imageLoader, parent);
    };

    factories.bottomBar = [env](const UtilityShellContext& context, QWidget* parent) -> QWidget* {
        const std::shared_ptr<UtilityServiceImageLoading> loader = env->imageLoader;
        auto* adStrip = new UtilityClientAdStrip(
            context, env->adItemsOverride,
            [loader](const QString& address, std::function<void(QImage)> completion) {
                return loader->load(address, std::move(completion));
            });
        auto* bar = new BottomBarView(brandingAbove(parent), context.versionText, context.homepageURL.value_or(std::string()),
                                      context, adStrip, parent);
        if (context.updateState) {
            BottomBarRefresh refresh{context.updateState, {}};
            // The callback holds a QPointer, so a notification that arrives when the bar is gone
            // does nothing. Phases other than didChange are skipped, so the redraw comes after the
            // change.
            refresh.observation = context.updateState->observe([bar = QPointer<BottomBarView>(bar)](
                                                                   const UtilityUpdateStateChange& change) {
                if (bar && change.phase == UtilityUpdateStateChangePhase::didChange) bar->refresh();
            });
            new KeptWith<BottomBarRefresh>(std::move(refresh), bar);
        }
        return bar;
    };

    factories.modal.make = [](const ContentShellInputs& inputs, QWidget* parent) -> QWidget* {
        if (!inputs.modal) return nullptr;
        return new LQBatchRename::Views::ModalSurface(*inputs.modal, inputs.context.actions.dismissModal, parent);
    };

    factories.about.make = [env](const ContentShellInputs& inputs, QWidget* parent) -> QWidget* {
        if (!inputs.configuration) return nullptr;
        auto* about = new AboutContentView(brandingOf(inputs), *inputs.configuration, env->browser.get(),
                                           inputs.dismissAbout, parent);
        // The panel was given a raw browser pointer; this keeps the browser alive past the panel's
        // own members, even if the hooks are gone by then.
        if (env->browser) new KeptWith<std::shared_ptr<UtilityBrowser>>(env->browser, about);
        return about;
    };

    factories.updatePrompt.make = [env](const ContentShellInputs& inputs, QWidget* parent) -> QWidget* {
        if (!inputs.configuration || !inputs.context.updateState) return nullptr;
        auto* card = new UpdatePromptView(*inputs.configuration, *inputs.context.updateState, inputs.context.actions,
                                          inputs.updateReminderStore.get(), inputs.dismissUpdatePrompt,
                                          *env->mainExecutor, *env->clock, parent);
        // The card got the state by reference and the store as a raw pointer, so both are held
        // until its own destructor has run. A null store is simply carried along.
        new KeptWith<std::pair<std::shared_ptr<UtilityUpdateStateReadable>, std::shared_ptr<StartupConfigStore>>>(
            {inputs.context.updateState, inputs.updateReminderStore}, card);
        return card;
    };

    // Missing inputs return null silently; then come the engine check and the module load, and a
    // page that passes them gets a widget. These two refusals also ask for the page to be closed,
    // because while the request stands the shell calls make again at each setInputs.
    factories.webOverlay.make = [env](const ContentShellInputs& inputs, QWidget* parent) -> QWidget* {
        auto* content = qobject_cast<ContentShellView*>(parent);
        if (!content || !inputs.webView || !inputs.configuration) return nullptr;
        // A page that cannot be shown is closed unseen, and a toast says why.
        const auto refuse = [&](std::string_view toast) -> QWidget* {
            // Posted rather than run here because make is called from inside setInputs, and
            // closing the page at once could change the inputs halfway through. The closure copies
            // the actions and text, as the inputs may be replaced before it runs.
            env->mainExecutor->post([actions = inputs.context.actions, toast = std::string(toast)] {
                actions.closeWebView();
                actions.showToast(toast);
            });
            return nullptr;
        };
        // The engine would end the whole process.
        if (!env->webPagesCanStart()) return refuse(kWebPageUnavailableAsRootToast);
        std::string failure;
        const WebPageModuleCalls* pages = loadWebPageModule(env->webPageModule, &failure);
        if (pages == nullptr) {
            qWarning("The web-page module did not load: %s", failure.c_str());
            return refuse(kWebPageModuleMissingToast);
        }
        const ContentShellWebViewBinding binding = content->webViewBinding(*inputs.webView);
        // Narrows the shell's binding: this setter takes a page and cannot pass none, so it can
        // change the page but not clear it. Both lambdas copy the binding, a local that ends with
        // this call.
        UtilityWebViewPresentationBinding presentation{
            [binding]() -> std::optional<UtilityWebViewPresentation> { return binding.get(); },
            [binding](const UtilityWebViewPresentation& page) { binding.set(page); },
        };
        // The layer fills the window; the overlay centres its card in it.
        auto* layer = new QWidget(parent);
        layer->setObjectName(QStringLiteral("utility.shell.webOverlayLayer"));
        // Sized at once because layOut reaches the layer only after make returns, and the overlay
        // is built in it before that.
        layer->setGeometry(parent->rect());
        // The layer owns the overlay as its child, so deleting the layer ends both.
        new LQBatchRename::Views::WebOverlay(*env->mainExecutor, *env->clock, std::move(presentation),
                                             inputs.context.actions, *inputs.configuration, *pages, layer);
        return layer;
    };

    factories.toast.make = [](const ContentShellInputs& inputs, QWidget* parent) -> QWidget* {
        if (!inputs.toastMessage) return nullptr;
        return new ToastView(QString::fromStdString(*inputs.toastMessage), parent);
    };

    return factories;
}

} // namespace Utility
