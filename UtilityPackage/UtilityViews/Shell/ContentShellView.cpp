/*
 * Turns one ContentShellInputs value into a stack of child widgets and keeps that stack in step as
 * further values arrive. setInputs drives this: it reduces the inputs to presence flags, makes,
 * refreshes or deletes layers, then raises, places, enables and focuses them, in that order.
 * m_layers is the state these steps share; a layer that is gone has no entry or a null pointer
 * there. Resizing repeats just the placement, and keys that a layer leaves unhandled climb to the
 * shell, which stops them while a layer owns the keyboard.
 */
#include "UtilityPackage/UtilityViews/Shell/ContentShellView.h"

#include "UtilityPackage/UtilityViews/Shell/WebOverlay.h"
#include "UtilityPackage/UtilityViews/Windows/WindowFrameMaskInstaller.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace Utility {

ContentShellRequests ContentShellInputs::requests() const {
    ContentShellRequests requests;
    requests.isMaskVisible = isMaskVisible;
    requests.isAboutVisible = isAboutVisible;
    requests.hasModal = modal.has_value();
    requests.hasWebView = webView.has_value();
    requests.isUpdatePromptVisible = isUpdatePromptVisible;
    requests.hasToast = toastMessage.has_value();
    requests.isHostOwnedChrome = chromeStyle == UtilityShellChromeStyle::hostOwned;
    return requests;
}

ContentShellDimmingLayer::ContentShellDimmingLayer(QWidget* parent) : PointerSwallowingWidget(parent) {
    setObjectName(QString::fromUtf8(objectNameText));
    setFocusPolicy(Qt::StrongFocus);
}

void ContentShellDimmingLayer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, static_cast<float>(contentShellDimmingOpacity)));
}

// An accepted key ends here; an ignored one would climb to ContentShellView::keyPressEvent, since
// Qt offers unhandled keys to the parent widget.
void ContentShellDimmingLayer::keyPressEvent(QKeyEvent* event) { event->accept(); }
void ContentShellDimmingLayer::keyReleaseEvent(QKeyEvent* event) { event->accept(); }

namespace {

QRect toRect(const ShellRect& rect) {
    return QRect(static_cast<int>(std::lround(rect.x)), static_cast<int>(std::lround(rect.y)),
                 static_cast<int>(std::lround(rect.width)), static_cast<int>(std::lround(rect.height)));
}

// The first widget in `root` (itself included) that takes the keyboard by Tab, enabled and shown.
QWidget* firstFocusTarget(QWidget* root) {
    // The policy is a bit mask: StrongFocus (11) contains the TabFocus bit (1) and passes,
    // ClickFocus (2) does not. Visibility is asked relative to the parent, so a layer qualifies
    // even before the window itself is on screen.
    if ((root->focusPolicy() & Qt::TabFocus) != 0 && root->isEnabled() && root->isVisibleTo(root->parentWidget()))
        return root;
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if ((child->focusPolicy() & Qt::TabFocus) != 0 && child->isEnabled() && child->isVisibleTo(root)) return child;
    }
    return nullptr;
}

} // namespace

// Builds the two layers that last as long as the shell, the home layout and the frame mask, which
// setInputs later updates but does not remove. The others come and go, so code has to ask
// layerView for them and expect null.
ContentShellView::ContentShellView(ContentShellViewFactories factories, HomeShellHostViewBuilder slidePanel,
                                   HomeShellHostViewBuilder mainContent, QWidget* parent)
    : QWidget(parent), m_factories(std::move(factories)) {
    setObjectName(QString::fromUtf8(objectNameText));
    // The window background reaches under every edge, the title-bar strip included.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    m_home = new HomeShellView(
        HomeShellView::Builders{m_factories.titleBar, std::move(slidePanel), std::move(mainContent), m_factories.bottomBar},
        this);
    m_home->setProperty(layerIndexProperty, static_cast<int>(ContentShellLayer::homeLayout));
    m_layers[ContentShellLayer::homeLayout] = m_home;
    m_frameMask = WindowFrameMaskInstaller{false, contentShellDimmingOpacity}.makeView(this);
    m_frameMask->setProperty(layerIndexProperty, static_cast<int>(ContentShellLayer::frameMask));
    m_frameMask->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_layers[ContentShellLayer::frameMask] = m_frameMask;
}

ContentShellView::~ContentShellView() = default;

WindowFrameMaskSourceView* ContentShellView::frameMaskSource() const { return m_frameMask; }

QWidget* ContentShellView::layerView(ContentShellLayer layer) const {
    const auto found = m_layers.find(layer);
    return found == m_layers.end() ? nullptr : found->second.data();
}

// Both functions hold a QPointer to the shell, so a binding kept longer than the shell reads no
// page and drops writes.
ContentShellWebViewBinding ContentShellView::webViewBinding(UtilityWebViewPresentation builtWith) const {
    QPointer<const ContentShellView> self(this);
    return ContentShellWebViewBinding(
        std::move(builtWith),
        [self]() -> std::optional<UtilityWebViewPresentation> {
            if (!self) return std::nullopt;
            // The overlay outlives a single update: once the page is gone it still reads the last
            // page the root view showed.
            return self->m_inputs.webView ? self->m_inputs.webView : self->m_lastWebView;
        },
        [self](std::optional<UtilityWebViewPresentation> presentation) {
            if (!self || !self->m_inputs.setWebView) return;
            // Copied first: the write may replace the inputs.
            const auto write = self->m_inputs.setWebView;
            write(std::move(presentation));
        });
}

void ContentShellView::setInputs(ContentShellInputs inputs) {
    const ContentShellInputs previous = m_inputs;
    const bool first = !m_hasInputs;
    m_inputs = std::move(inputs);
    m_hasInputs = true;
    if (m_inputs.webView) m_lastWebView = m_inputs.webView;
    const ContentShellRequests requests = m_inputs.requests();

    // m_inputs is already replaced at this point, so a bar builder that climbs to this shell and
    // reads inputs() gets the new configuration.
    m_home->update(m_inputs.context, m_inputs.chromeStyle);

    if (requests.isMaskVisible && !layerView(ContentShellLayer::dimming)) {
        auto* dimming = new ContentShellDimmingLayer(this);
        dimming->setProperty(layerIndexProperty, static_cast<int>(ContentShellLayer::dimming));
        m_layers[ContentShellLayer::dimming] = dimming;
    } else if (!requests.isMaskVisible) {
        delete layerView(ContentShellLayer::dimming);
        m_layers.erase(ContentShellLayer::dimming);
    }
    const ContentShellFrameMask mask = contentShellFrameMask(requests);
    WindowFrameMaskInstaller{mask.isVisible, mask.opacity}.updateView(*m_frameMask);

    syncLayer(ContentShellLayer::modal, requests.hasModal, m_factories.modal, first || previous.modal != m_inputs.modal);
    // The about panel and update prompt are passed as unchanged: without an update hook they stay
    // as built until their flag drops, even if the configuration changes meanwhile.
    syncLayer(ContentShellLayer::about, requests.isAboutVisible, m_factories.about, false);
    syncLayer(ContentShellLayer::updatePrompt, requests.isUpdatePromptVisible, m_factories.updatePrompt, false);
    ContentShellLayerHook shield = m_factories.webClickShield;
    if (!shield.make) shield.make = [](const ContentShellInputs&, QWidget* parent) { return new LQBatchRename::Views::WebViewModalHitShield(parent); };
    syncLayer(ContentShellLayer::webClickShield, requests.hasWebView, shield, false);
    // Pages are compared by id alone, so a write through the page binding that keeps the id leaves
    // the overlay in place, while a new id remakes it unless the hook has an update.
    const bool pageChanged =
        first || !previous.webView || !m_inputs.webView || previous.webView->id != m_inputs.webView->id;
    syncLayer(ContentShellLayer::webOverlay, requests.hasWebView, m_factories.webOverlay, pageChanged);
    syncLayer(ContentShellLayer::toast, requests.hasToast, m_factories.toast,
              first || previous.toastMessage != m_inputs.toastMessage);

    // Qt puts a new child above its siblings, so an about panel (25) made while a toast (40) is up
    // would cover it without this.
    restack();
    layOut();
    const std::optional<ContentShellLayer> previousOwner = m_keyboardOwner;
    m_keyboardOwner = contentShellKeyboardOwner(contentShellLayers(requests));
    // Enabling comes before moving the keyboard, since Qt gives no focus to a disabled widget and
    // firstFocusTarget skips one.
    for (auto& [layer, view] : m_layers) {
        if (view) view->setEnabled(contentShellLayerTakesInput(layer, m_keyboardOwner));
    }
    moveKeyboard(previousOwner);
}

// Brings one layer in line with its request: remove it if unwanted, discard it if its input
// changed and it has no update hook, then refresh what is left or make a new one. Without that
// hook, a toast going from "A" to "B" is deleted and remade, while a repeated "A" keeps its
// widget.
void ContentShellView::syncLayer(ContentShellLayer layer, bool present, const ContentShellLayerHook& hook,
                                 bool inputChanged) {
    QWidget* existing = layerView(layer);
    if (!present || !hook.make) {
        delete existing;
        m_layers.erase(layer);
        return;
    }
    if (existing && !hook.update && inputChanged) {
        delete existing;
        existing = nullptr;
    }
    if (existing) {
        if (hook.update) hook.update(*existing, m_inputs);
        return;
    }
    QWidget* made = hook.make(m_inputs, this);
    // A make that returns null leaves the layer absent, and it is tried again at the next
    // setInputs while the request stands.
    if (made == nullptr) {
        m_layers.erase(layer);
        return;
    }
    // setParent hides the widget, so show has to follow it.
    if (made->parentWidget() != this) made->setParent(this);
    made->setProperty(layerIndexProperty, static_cast<int>(layer));
    made->show();
    m_layers[layer] = made;
}

void ContentShellView::restack() {
    // std::map keeps the layers in ascending index order: raising each in turn leaves the highest
    // on top.
    for (auto& [layer, view] : m_layers) {
        if (view) view->raise();
    }
}

void ContentShellView::layOut() {
    const double w = width();
    const double h = height();
    for (auto& [layer, view] : m_layers) {
        if (!view) continue;
        switch (layer) {
        case ContentShellLayer::homeLayout:
        case ContentShellLayer::dimming:
        case ContentShellLayer::webClickShield:
        case ContentShellLayer::webOverlay:
            view->setGeometry(rect());
            break;
        case ContentShellLayer::frameMask:
            view->setGeometry(0, 0, 0, 0);
            break;
        case ContentShellLayer::modal:
        case ContentShellLayer::about:
        case ContentShellLayer::updatePrompt: {
            // Takes the larger of hint and minimum on each axis: a 292 × 194 hint with a 300 × 100
            // minimum gives 300 × 194. A plain widget's invalid hint of -1 × -1 falls back to its
            // minimum.
            const QSize size = view->sizeHint().expandedTo(view->minimumSize());
            view->setGeometry(toRect(contentShellCentredFrame(w, h, size.width(), size.height())));
            break;
        }
        case ContentShellLayer::toast: {
            const QSize size = view->sizeHint().expandedTo(view->minimumSize());
            view->setGeometry(toRect(contentShellToastFrame(w, h, size.width(), size.height())));
            break;
        }
        }
        view->show();
    }
}

// Focus moves when the owner changes or when focus sits outside it; a repeated setInputs with the
// same owner leaves the user's current field alone. With no owner nothing is moved back, and focus
// stays where Qt leaves it.
void ContentShellView::moveKeyboard(std::optional<ContentShellLayer> previousOwner) {
    if (!m_keyboardOwner) return;
    QWidget* owner = layerView(*m_keyboardOwner);
    // The owner comes from the requests, not from the widgets, so it can name a layer whose make
    // returned null.
    if (owner == nullptr) return;
    QWidget* focused = QApplication::focusWidget();
    const bool focusInsideOwner = focused != nullptr && (focused == owner || owner->isAncestorOf(focused));
    if (focusInsideOwner && previousOwner == m_keyboardOwner) return;
    QWidget* target = firstFocusTarget(owner);
    if (target == nullptr) {
        // A layer with nothing to focus keeps the keyboard itself, so keys stop here.
        owner->setFocusPolicy(Qt::StrongFocus);
        target = owner;
    }
    target->setFocus(Qt::OtherFocusReason);
}

void ContentShellView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

// Escape counts only while the about panel is the owner: with a page above it, the key is
// swallowed and the panel stays. Without a dismissAbout action it is swallowed too.
void ContentShellView::keyPressEvent(QKeyEvent* event) {
    // Escape closes the about panel, as its close button does.
    if (m_keyboardOwner == ContentShellLayer::about && event->key() == Qt::Key_Escape && m_inputs.dismissAbout) {
        event->accept();
        m_inputs.dismissAbout();
        return;
    }
    // A key the covering layer left unhandled goes no further than the content.
    if (m_keyboardOwner) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Releases are stopped under the same condition as presses, judged at release time: if Escape
// closed the about panel and no owner is left by then, its release passes on to the parent.
void ContentShellView::keyReleaseEvent(QKeyEvent* event) {
    if (m_keyboardOwner) {
        event->accept();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

} // namespace Utility
