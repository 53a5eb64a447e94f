#pragma once

#include "Infrastructure/Scheduling/Clock.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "UtilityPackage/Utility/Models/UtilityClientAdInfo.h"
#include "UtilityPackage/UtilityViews/Shell/ContentShellView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Utility {

class UtilityBrowser;
class UtilityServiceImageLoading;

// What the shell's own layers need beyond the content shell's inputs.
struct ContentShellViewEnvironment {
    // Required; must outlive every view the factories make. The web overlay runs its page and its
    // load watch on them, the update card its model.
    LQBatchRename::MainExecutor* mainExecutor = nullptr;
    const LQBatchRename::Clock* clock = nullptr;
    // The about panel's product link (null: the link does nothing).
    std::shared_ptr<UtilityBrowser> browser;
    // The avatar's picture and the ad strip's icon (null: a QtServiceImageLoader).
    std::shared_ptr<UtilityServiceImageLoading> imageLoader;
    // The web-page module's file (empty: the one beside the program). Loaded when the first page
    // is shown; when it cannot be, the page closes and the toast kWebPageModuleMissingToast shows
    // instead, both on the next turn.
    std::string webPageModule;
    // The host's ad items, shown in place of the service's when not empty.
    std::optional<std::vector<UtilityClientAdInfo>> adItemsOverride;
    // Whether the browser engine can start here (empty: webPagesCanStartInThisProcess). When it
    // cannot, a page is not made: the page closes and the toast kWebPageUnavailableAsRootToast
    // shows instead, both on the next turn.
    std::function<bool()> webPagesCanStart;
};

// The content shell's layers made of the shell's own views: the title bar (brand and avatar) and
// the bottom bar (footer buttons, ad strip, version; redrawn when the update state changes), the
// modal surface, the about panel, the update prompt card, the click shield, the web overlay (its
// card centred in a layer that fills the window) and the toast. Branding, texts and the version
// come from the inputs' configuration and context. Throws std::invalid_argument without a main
// executor or a clock.
ContentShellViewFactories defaultContentShellViewFactories(ContentShellViewEnvironment environment);

} // namespace Utility
