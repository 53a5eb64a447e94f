#pragma once

#include "UtilityPackage/UtilityViews/QtSupport/PointerSwallowingWidget.h"
#include "Infrastructure/Scheduling/Clock.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "UtilityPackage/Utility/App/UtilityShellActions.h"
#include "UtilityPackage/Utility/App/UtilityShellModal.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Shell/UtilityWebOverlayLoadWatch.h"
#include "UtilityPackage/Utility/WebView/WebViewCoordinator.h"
#include "UtilityPackage/UtilityViews/WebPageModule/WebPageModule.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class QLabel;
class QTimer;

namespace LQBatchRename::Views {

// Makes the built-in pages of the shell (the page shown in place of the service's account pages
// when there is no service) reachable on the internal scheme. Idempotent.
void registerUtilityShellPages();

// Keeps a widget centred in its parent at a size it computes, on every resize of the parent.
class CentredInParent : public QObject {
public:
    CentredInParent(QWidget& widget, std::function<QRect(QSize area)> frame);
    void apply();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& m_widget;
    std::function<QRect(QSize)> m_frame;
};

// The close control of a page: a 28 × 28 click square with a 12 × 12 red disc in its middle that
// shows a cross while the pointer is over it. Tooltip and accessible name "关闭".
class WebViewCloseButton final : public QAbstractButton {
    Q_OBJECT
public:
    WebViewCloseButton(Utility::UtilityWebViewCloseButtonStyle style, std::function<void()> action,
                       QWidget* parent = nullptr);
    bool isHovering() const { return m_isHovering; }
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_isHovering = false;
};

// The 130 × 130 card shown while a page loads: a turning indicator over "页面加载中", and a close
// button so that a page that never loads cannot hold the window.
class LoadingCard final : public QWidget {
    Q_OBJECT
public:
    explicit LoadingCard(std::function<void()> close, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* m_spin;
    int m_angle = 0;
};

// The 130 × 130 card of a page that failed to load or did not finish in time: "页面加载失败" with
// the buttons "关闭" and "重试".
class PageLoadErrorCard final : public QWidget {
    Q_OBJECT
public:
    PageLoadErrorCard(std::function<void()> close, std::function<void()> retry, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The card of a presented web page, centred in its parent (the window content). While the page
// loads it is the 130 × 130 loading card (the page beneath it, at its own size, cut off and
// covered); once loaded, the page at its preferred size (never larger than the parent) with its
// close button at the top-left corner; after a failed load or kWebPageLoadTimeout, the error card.
// Escape closes the page in every state. Closing runs `closeWebViewAfterPageDestroy`. The page
// itself comes from the web-page module's `pages`.
class WebOverlay final : public QWidget {
    Q_OBJECT
public:
    WebOverlay(MainExecutor& executor, const Clock& clock, Utility::UtilityWebViewPresentationBinding presentation,
               Utility::UtilityShellActions actions, Utility::UtilityConfiguration configuration,
               const Utility::WebPageModuleCalls& pages, QWidget* parent,
               std::chrono::milliseconds loadTimeout = Utility::kWebPageLoadTimeout);
    ~WebOverlay() override;

    // After every change of the shell's presentation.
    void presentationChanged();

    Utility::UtilityWebOverlayCard card() const { return m_watch->card(); }
    // The page's widget (none while a retry replaces it).
    QWidget* webView() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void makeWebView();
    void refresh();
    void retry();
    void close();
    QRect frameIn(QSize area) const;

    MainExecutor& m_executor;
    const Clock& m_clock;
    Utility::UtilityWebViewPresentationBinding m_presentation;
    Utility::UtilityShellActions m_actions;
    Utility::UtilityConfiguration m_configuration;
    const Utility::WebPageModuleCalls& m_pages;
    std::unique_ptr<Utility::UtilityWebOverlayLoadWatch> m_watch;
    std::shared_ptr<WebOverlay*> m_alive;
    QWidget* m_pageLayer;
    QPointer<QWidget> m_webView; // a child of the page layer
    Utility::WebPageSurface* m_page = nullptr; // m_webView's page, while m_webView lives
    WebViewCloseButton* m_closeButton = nullptr; // with showsCloseButton only
    LoadingCard* m_loadingCard;
    PageLoadErrorCard* m_errorCard;
    CentredInParent* m_placement;
};

// Covers the whole parent with an invisible layer that takes every pointer event, so that nothing
// beneath a presented page can be clicked. Does nothing itself. The content shell's click shield.
class WebViewModalHitShield final : public LQBatchRename::Views::PointerSwallowingWidget {
    Q_OBJECT
public:
    static constexpr const char* objectNameText = "utility.webView.hitShield";
    explicit WebViewModalHitShield(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The dialog card of a shell modal, 320 wide and as tall as its content, centred in its parent:
// the title, the message when there is one, and "OK" (running `dismiss`) when dismissible.
class ModalSurface final : public QWidget {
    Q_OBJECT
public:
    ModalSurface(const Utility::UtilityShellModal& modal, std::function<void()> dismiss, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace LQBatchRename::Views
