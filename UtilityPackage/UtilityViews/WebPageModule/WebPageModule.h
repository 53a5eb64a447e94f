#pragma once

#include "Infrastructure/Scheduling/Clock.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "UtilityPackage/Utility/App/UtilityShellActions.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/WebView/WebViewCoordinator.h"

#include <functional>

class QWidget;

namespace Utility {

// The shell's web pages live in a module of their own (lqbatchrename-webpages.so, beside the
// program), which links the browser engine. The program loads it when it first shows a page, so a
// session that never shows one never loads the engine nor makes a graphics context for it. This
// header is all the two sides share: no type of the engine crosses it.

// One page the module made: the engine's view, a child of the parent it was made in.
class WebPageSurface {
public:
    // The widget of the page. Deleting it deletes the page (and this surface).
    virtual QWidget* widget() = 0;
    // Starts the first load.
    virtual void start() = 0;
    // After every change of the shell's presentation.
    virtual void presentationChanged() = 0;
    // When the area the page may take changes.
    virtual void setContentArea(double width, double height) = 0;

protected:
    ~WebPageSurface() = default;
};

// What a page is made of. The executor and clock must outlive the page.
struct WebPageRequest {
    LQBatchRename::MainExecutor* executor = nullptr;
    const LQBatchRename::Clock* clock = nullptr;
    UtilityWebViewPresentationBinding presentation;
    UtilityShellActions actions;
    UtilityConfiguration configuration;
    // Each end of a load of the main frame, with whether it succeeded.
    std::function<void(bool ok)> loadFinished;
};

// The module's calls, answered by its entry function kWebPageModuleEntry. Main thread.
struct WebPageModuleCalls {
    // kWebPageModuleInterface: a module built from other sources is refused.
    int interfaceVersion = 0;
    // Makes a page in `parent`, with the shell's own web profile.
    WebPageSurface* (*makePage)(const WebPageRequest& request, QWidget* parent) = nullptr;
    // Deletes the shell's web profile (every page gone first); the next page makes it again.
    void (*releaseProfile)() = nullptr;
};

// Changes whenever WebPageRequest, WebPageSurface or WebPageModuleCalls change.
inline constexpr int kWebPageModuleInterface = 1;
// extern "C" const WebPageModuleCalls* lqWebPageModule();
inline constexpr const char* kWebPageModuleEntry = "lqWebPageModule";
inline constexpr const char* kWebPageModuleFileName = "lqbatchrename-webpages.so";

} // namespace Utility
