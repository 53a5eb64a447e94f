#pragma once

#include "UtilityPackage/Utility/App/UtilityShellContext.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Shell/UtilityAppCoordinator.h"

#include <functional>
#include <memory>

namespace Utility {

// A view the scene hands around without looking inside: the host's slide panel and main content,
// and the root shell view around them. The view layer makes and draws the concrete ones.
class UtilitySceneView {
public:
    virtual ~UtilitySceneView() = default;

protected:
    UtilitySceneView() = default;
};

// Builds one of the host's views for the shell context it is shown with; called by the root shell
// view at each drawing of the home layout.
using UtilitySceneViewBuilder = std::function<std::shared_ptr<UtilitySceneView>(const UtilityShellContext& context)>;

// What the root shell view is made from: the configuration, the running shell and the host's two
// view builders; the shell draws its own chrome.
struct UtilityRootShellViewInputs {
    UtilityConfiguration configuration;
    std::shared_ptr<UtilityAppCoordinator> coordinator;
    UtilitySceneViewBuilder slidePanel;
    UtilitySceneViewBuilder mainContent;
};

// Port: makes the root shell view. The view layer fills it.
using UtilityRootShellViewFactory = std::function<std::shared_ptr<UtilitySceneView>(const UtilityRootShellViewInputs& inputs)>;

// The ready-made root of the shell for a host whose main window is made for it: the host gives its
// configuration and its two view builders and gets the whole shell, with its content inside. The
// scene owns the coordinator (made once, with the configuration and every other input at its
// default) and starts it in the foreground each time its view appears; the service graph starts
// only once, so a later appearance starts nothing. Such a window is not registered: the window
// manager adopts the first application window that can become main and is not the launch window.
//
// Main-executor only.
class UtilityApplication {
public:
    // Throws the coordinator's UtilityConfigurationValidationError, unchanged, for a configuration
    // that does not validate; nothing is kept then.
    UtilityApplication(UtilityConfiguration configuration, UtilitySceneViewBuilder slidePanel,
                       UtilitySceneViewBuilder mainContent, UtilityAppCoordinatorEnvironment environment);
    ~UtilityApplication();

    UtilityApplication(const UtilityApplication&) = delete;
    UtilityApplication& operator=(const UtilityApplication&) = delete;

    // The root shell view of the configuration, the held coordinator and the two builders.
    std::shared_ptr<UtilitySceneView> body(const UtilityRootShellViewFactory& makeRootView) const;

    // The start task of the view: each appearance starts the coordinator in the foreground;
    // `finished` runs when that start order is through, unless the view disappeared first, which
    // cancels the task (the start itself goes on: the shell has one start order, once begun).
    void viewDidAppear(std::function<void()> finished = {});
    void viewDidDisappear();
    // A start task runs: the view appeared and its start order is not through.
    bool isStartTaskRunning() const;

    const UtilityConfiguration& configuration() const;
    const std::shared_ptr<UtilityAppCoordinator>& coordinator() const;

private:
    // Over once its start order is through or its view disappeared.
    struct StartTask {
        bool isOver = false;
    };

    // Made first: the other members are kept only once it exists.
    std::shared_ptr<UtilityAppCoordinator> m_coordinator;
    UtilityConfiguration m_configuration;
    UtilitySceneViewBuilder m_slidePanel;
    UtilitySceneViewBuilder m_mainContent;
    std::shared_ptr<StartTask> m_startTask;
};

} // namespace Utility
