#pragma once

#include "UtilityPackage/UtilityViews/QtSupport/PointerSwallowingWidget.h"
#include "UtilityPackage/Utility/App/UtilityShellContext.h"
#include "UtilityPackage/Utility/App/UtilityShellModal.h"
#include "UtilityPackage/Utility/App/UtilityWebViewPresentation.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Shell/ContentShellLayers.h"
#include "UtilityPackage/Utility/Shell/UtilityShellRootModel.h"
#include "UtilityPackage/UtilityViews/Shell/HomeShellView.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Utility {

class StartupConfigStore;
class WindowFrameMaskSourceView;

// Everything the root view hands the content shell at each change of its state. The content shell
// changes none of it; it writes only the page, through `setWebView`.
struct ContentShellInputs {
    std::shared_ptr<const UtilityConfiguration> configuration;
    std::string versionText;
    std::string homepageURL;
    UtilityShellContext context;
    // Where the update prompt records "近期不再提醒"; null when there is no store.
    std::shared_ptr<StartupConfigStore> updateReminderStore;
    UtilityShellChromeStyle chromeStyle = UtilityShellChromeStyle::fixed;
    bool isMaskVisible = false;
    bool isAboutVisible = false;
    std::function<void()> dismissAbout;
    std::optional<UtilityShellModal> modal;
    // The page shown and the way to store a changed one (or none) into the root view's state.
    std::optional<UtilityWebViewPresentation> webView;
    std::function<void(std::optional<UtilityWebViewPresentation>)> setWebView;
    bool isUpdatePromptVisible = false;
    std::function<void()> dismissUpdatePrompt;
    std::optional<std::string> toastMessage;

    ContentShellRequests requests() const;
};

// The layers made by other views. `make` builds the layer's widget (parented to `parent`) when the
// layer appears; `update`, when given, refreshes it at each later change while it stays. A layer
// without `update` is made afresh whenever its own input changes (another modal, another toast
// text). A layer without `make` is left out, except the hit shield, which has a default.
struct ContentShellLayerHook {
    std::function<QWidget*(const ContentShellInputs& inputs, QWidget* parent)> make;
    std::function<void(QWidget& view, const ContentShellInputs& inputs)> update;
};

struct ContentShellViewFactories {
    HomeShellBarBuilder titleBar;
    HomeShellBarBuilder bottomBar;
    // The modal card; its dismiss action is the context's `dismissModal`.
    ContentShellLayerHook modal;
    // The about panel; closes through `dismissAbout`.
    ContentShellLayerHook about;
    // The update prompt card; closes through `dismissUpdatePrompt`.
    ContentShellLayerHook updatePrompt;
    // Takes every click while a page is up; fills the window. Without `make`: WebViewModalHitShield.
    ContentShellLayerHook webClickShield;
    // The page; reads and writes it through the binding that the content view (the `parent` given
    // to `make`) hands out: `qobject_cast<ContentShellView*>(parent)->webViewBinding(*inputs.webView)`.
    // Fills the window and places its card itself.
    ContentShellLayerHook webOverlay;
    // The toast; placed by its size hint, centred, 40 points above the bottom.
    ContentShellLayerHook toast;
};

// The dimming layer: black at opacity 0.35 over the whole window; takes every click and, while it
// owns the keyboard, every key, and does nothing with them.
class ContentShellDimmingLayer final : public LQBatchRename::Views::PointerSwallowingWidget {
    Q_OBJECT

public:
    static constexpr const char* objectNameText = "utility.shell.dimming";
    explicit ContentShellDimmingLayer(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};

// The view that fills the shell's main window: the home layout at the bottom and every overlay the
// root view requests above it, each as a child widget raised in its stacking order (home layout 0,
// dimming 10, frame mask 11, modal 20, about 25, update prompt 28, hit shield 29, page 30, toast
// 40), over the window background colour. It decides no overlay itself: each layer is there while
// its input asks for it.
//
// While a covering layer is up (the dimming layer, a modal, the about panel, the update prompt or a
// page) every layer below it is disabled, for the mouse and the keyboard, the keyboard focus moves
// into the topmost one, and keys that it leaves unhandled end here, so Return cannot reach the
// host's content behind a modal. The toast stays usable. Main thread only.
class ContentShellView final : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* objectNameText = "utility.shell.content";
    // The property each layer widget carries: its stacking index.
    static constexpr const char* layerIndexProperty = "utilityShellLayerIndex";

    ContentShellView(ContentShellViewFactories factories, HomeShellHostViewBuilder slidePanel,
                     HomeShellHostViewBuilder mainContent, QWidget* parent = nullptr);
    ~ContentShellView() override;

    // Shows what `inputs` asks for: adds, refreshes and removes layers, restacks, lays out and moves
    // the keyboard.
    void setInputs(ContentShellInputs inputs);
    const ContentShellInputs& inputs() const { return m_inputs; }

    // The page binding for the web overlay: the root view's page; once it is gone, the last page it
    // showed (`builtWith` when it showed none).
    ContentShellWebViewBinding webViewBinding(UtilityWebViewPresentation builtWith) const;

    HomeShellView* homeView() const { return m_home; }
    // The widget of a present layer, or null.
    QWidget* layerView(ContentShellLayer layer) const;
    WindowFrameMaskSourceView* frameMaskSource() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void syncLayer(ContentShellLayer layer, bool present, const ContentShellLayerHook& hook, bool inputChanged);
    void restack();
    void layOut();
    void moveKeyboard(std::optional<ContentShellLayer> previousOwner);

    ContentShellViewFactories m_factories;
    ContentShellInputs m_inputs;
    bool m_hasInputs = false;
    HomeShellView* m_home = nullptr;
    WindowFrameMaskSourceView* m_frameMask = nullptr;
    std::map<ContentShellLayer, QPointer<QWidget>> m_layers;
    std::optional<ContentShellLayer> m_keyboardOwner;
    std::optional<UtilityWebViewPresentation> m_lastWebView;
};

} // namespace Utility
