/*
 * Connects the root model to the content shell that draws it. Each state change the model reports
 * leads to refresh(), which builds a whole new set of inputs from the model and hands it to the
 * content view. Going the other way, the close actions in those inputs call the model, whose
 * changes come back through the same observation.
 */
#include "UtilityPackage/UtilityViews/Shell/UtilityShellView.h"

#include <QResizeEvent>
#include <QShowEvent>

namespace Utility {

ContentShellInputs contentShellInputs(const std::shared_ptr<UtilityShellRootModel>& model) {
    ContentShellInputs inputs;
    if (!model) return inputs;
    // The callbacks hold the model weakly, so inputs kept by a view do not prolong its life.
    const std::weak_ptr<UtilityShellRootModel> weak = model;
    const UtilityShellOverlayState& state = model->state();
    inputs.configuration = std::make_shared<const UtilityConfiguration>(model->configuration());
    inputs.versionText = model->versionText();
    inputs.homepageURL = model->configuration().appIdentity.homepageURL;
    inputs.context = model->makeContext();
    inputs.updateReminderStore = model->startupConfigStore();
    inputs.chromeStyle = model->chromeStyle();
    inputs.isMaskVisible = state.isMaskVisible;
    inputs.isAboutVisible = state.showAbout;
    inputs.dismissAbout = [weak] {
        if (auto strong = weak.lock()) strong->dismissAbout();
    };
    inputs.modal = state.modal;
    inputs.webView = state.webView;
    inputs.setWebView = [weak](std::optional<UtilityWebViewPresentation> webView) {
        if (auto strong = weak.lock()) strong->setWebView(std::move(webView));
    };
    inputs.isUpdatePromptVisible = state.isUpdatePromptVisible;
    inputs.dismissUpdatePrompt = [weak] {
        if (auto strong = weak.lock()) strong->dismissUpdatePrompt();
    };
    inputs.toastMessage = state.toastMessage;
    return inputs;
}

UtilityShellView::UtilityShellView(std::shared_ptr<UtilityShellRootModel> model, ContentShellViewFactories factories,
                                   HomeShellHostViewBuilder slidePanel, HomeShellHostViewBuilder mainContent, QWidget* parent)
    : QWidget(parent), m_model(std::move(model)) {
    setObjectName(QString::fromUtf8(objectNameText));
    m_content = new ContentShellView(std::move(factories), std::move(slidePanel), std::move(mainContent), this);
    // Observed only once m_content exists, since refresh() uses it; the call below draws the first
    // state.
    if (m_model) m_observation = m_model->observe([this] { refresh(); });
    refresh();
}

// The callback captures this, so the observation ends before any member is destroyed.
UtilityShellView::~UtilityShellView() { m_observation.reset(); }

void UtilityShellView::refresh() {
    // A layer made or updated during a redraw may act on the model at once; its change is drawn
    // right after, never inside the redraw that caused it.
    if (m_isRefreshing) {
        m_needsRefresh = true;
        return;
    }
    m_isRefreshing = true;
    do {
        // Cleared before the redraw, so a change made during it sets the flag again and brings
        // another pass with fresh inputs. The loop ends after a pass that asked for no redraw.
        m_needsRefresh = false;
        m_content->setInputs(contentShellInputs(m_model));
    } while (m_needsRefresh);
    m_isRefreshing = false;
}

void UtilityShellView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each time the view is shown (not when the system merely re-exposes the window).
    if (m_model && !event->spontaneous()) m_model->viewDidAppear();
}

void UtilityShellView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_content->setGeometry(rect());
}

} // namespace Utility
