// The web-page module's entry: the shell's pages on the browser engine, made for the program that
// loads this file (see WebPageModule.h).

#include "UtilityPackage/UtilityViews/WebPageModule/WebPageModule.h"
#include "UtilityPackage/UtilityViews/WebView/UtilityWebPage.h"

#include <QWebEngineProfile>
#include <QtGlobal>

namespace {

Utility::WebPageSurface* makePage(const Utility::WebPageRequest& request, QWidget* parent) {
    using LQBatchRename::Views::UtilityWebViewContainer;
    auto* view = new UtilityWebViewContainer(*request.executor, *request.clock, request.presentation, request.actions,
                                             request.configuration, LQBatchRename::Views::utilityWebProfile(), parent);
    QObject::connect(view, &QWebEngineView::loadFinished, view, [finished = request.loadFinished](bool ok) {
        if (finished) finished(ok);
    });
    return view;
}

void releaseProfile() { delete LQBatchRename::Views::utilityWebProfile(); }

constexpr Utility::WebPageModuleCalls calls{Utility::kWebPageModuleInterface, &makePage, &releaseProfile};

} // namespace

extern "C" Q_DECL_EXPORT const Utility::WebPageModuleCalls* lqWebPageModule() { return &calls; }
