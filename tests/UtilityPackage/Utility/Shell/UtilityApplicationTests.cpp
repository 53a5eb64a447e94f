/*
 * Checks how a UtilityApplication scene validates its configuration, keeps one coordinator, hands
 * it to the root view and ties the start to the view's appearance. The scenes use the same
 * CoordinatorFixture environment as the coordinator, so starting shows up in load requests, window
 * state and activation policy. viewDidAppear begins a task whose work runs when fx.main is run,
 * and viewDidDisappear may come before that. The tests therefore choose with care when to call
 * runAll().
 */
#include "UtilityPackage/Utility/Shell/UtilityApplication.h"

#include "UtilityPackage/Utility/Configuration/UtilityConfigurationValidator.h"
#include "UtilityPackage/Utility/Shell/CoordinatorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

namespace Utility {
namespace {

using TestSupport::CoordinatorFixture;

// The name is how a test tells which builder made a view.
struct NamedView final : UtilitySceneView {
    explicit NamedView(std::string name) : name(std::move(name)) {}
    std::string name;
};

// The lambda keeps its own copy of the name, so the builder stays valid after this call returns.
// The context it receives is ignored.
UtilitySceneViewBuilder namedBuilder(std::string name) {
    return [name](const UtilityShellContext&) { return std::make_shared<NamedView>(name); };
}

TEST(UtilityApplicationScene, AConfigurationThatDoesNotValidateGivesTheErrorAndNoScene) {
    CoordinatorFixture fx;
    fx.configuration.signingKeys.wssKey.clear();
    // Starts empty and stays empty if the constructor throws inside emplace, which is what the
    // check after the catch relies on.
    std::optional<UtilityApplication> scene;
    try {
        scene.emplace(fx.configuration, namedBuilder("panel"), namedBuilder("content"), fx.environment());
        ADD_FAILURE() << "no error";
    } catch (const UtilityConfigurationValidationError& error) {
        EXPECT_EQ(error.fieldPath, "signingKeys.wssKey");
    }
    EXPECT_FALSE(scene);
    fx.main.runAll();
    EXPECT_EQ(fx.presenter->installations, 0);
}

TEST(UtilityApplicationScene, TheBodyIsTheRootShellViewOfTheHeldCoordinatorAndTheHostsBuilders) {
    CoordinatorFixture fx;
    const UtilityApplication scene(fx.configuration, namedBuilder("panel"), namedBuilder("content"), fx.environment());
    std::optional<UtilityRootShellViewInputs> received;
    const auto root = scene.body([&](const UtilityRootShellViewInputs& inputs) {
        received = inputs;
        return std::make_shared<NamedView>("root");
    });

    ASSERT_TRUE(received);
    EXPECT_EQ(received->configuration, fx.configuration);
    EXPECT_EQ(received->coordinator, scene.coordinator());
    const UtilityShellContext context = scene.coordinator()->shellContext();
    // The unchecked cast is valid because each builder passed in this test makes a NamedView.
    // Different names for panel and content would reveal swapped builders.
    EXPECT_EQ(std::static_pointer_cast<NamedView>(received->slidePanel(context))->name, "panel");
    EXPECT_EQ(std::static_pointer_cast<NamedView>(received->mainContent(context))->name, "content");
    EXPECT_EQ(std::static_pointer_cast<NamedView>(root)->name, "root");
    // Building the body again keeps the same coordinator and starts nothing.
    scene.body([&](const UtilityRootShellViewInputs& inputs) {
        EXPECT_EQ(inputs.coordinator, scene.coordinator());
        return nullptr;
    });
    EXPECT_FALSE(scene.coordinator()->serviceGraph().hasStarted());
}

TEST(UtilityApplicationScene, AppearingStartsTheShellInTheForegroundOnlyOnce) {
    CoordinatorFixture fx;
    UtilityApplication scene(fx.configuration, namedBuilder("panel"), namedBuilder("content"), fx.environment());
    // Not registered: the window manager adopts the application's window.
    int finished = 0;
    scene.viewDidAppear([&] { ++finished; });
    // The task counts as running from the call itself until the queue has run.
    EXPECT_TRUE(scene.isStartTaskRunning());
    fx.main.runAll();
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(scene.isStartTaskRunning());
    EXPECT_TRUE(fx.home->isVisible);
    EXPECT_EQ(fx.application->policy, UtilityActivationPolicy::regular);

    scene.viewDidDisappear();
    // A second appearance still runs its completion, so finished becomes 2, but the load request
    // count below stays at 1.
    scene.viewDidAppear([&] { ++finished; });
    fx.main.runAll();
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(fx.clientService->doLoadInfoRequests, 1);
}

TEST(UtilityApplicationScene, DisappearingCancelsTheStartTaskButNotTheStart) {
    CoordinatorFixture fx;
    UtilityApplication scene(fx.configuration, namedBuilder("panel"), namedBuilder("content"), fx.environment());
    bool finished = false;
    scene.viewDidAppear([&] { finished = true; });
    // Called before the queue runs, so the task is cancelled while its completion is still
    // waiting.
    scene.viewDidDisappear();
    EXPECT_FALSE(scene.isStartTaskRunning());
    fx.main.runAll();

    // Cancelling drops the completion alone. The shell must still start and show its window, since
    // the start is not undone when a view goes away.
    EXPECT_FALSE(finished);
    EXPECT_TRUE(scene.coordinator()->serviceGraph().hasStarted());
    EXPECT_TRUE(fx.home->isVisible);
}

} // namespace
} // namespace Utility
