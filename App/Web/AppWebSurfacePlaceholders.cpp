/*
 * Builds a web surface centre from empty rules and a fail-closed browser opener, and a retry
 * callback that holds the centre weakly, so a view that keeps the callback does not keep the
 * centre alive.
 */
#include "App/Web/AppWebSurfacePlaceholders.h"

#include <utility>

namespace LQBatchRename {

WebSurfacePolicyConfigurationV1 failClosedWebSurfaceConfiguration() {
    return WebSurfacePolicyConfigurationV1({}, {}, {}, {}, {}, {}, 1, {}, {});
}

std::shared_ptr<AppWebSurfaceCenter> makeFailClosedWebSurfaceCenter(MainExecutor& mainExecutor) {
    return std::make_shared<AppWebSurfaceCenter>(
        mainExecutor, failClosedWebSurfaceConfiguration(),
        ControlledExternalBrowserHandoffV1(std::make_shared<FailClosedExternalBrowserOpenerV1>()));
}

std::function<void()> webSurfaceRetry(std::weak_ptr<AppWebSurfaceCenter> center) {
    return [center = std::move(center)] {
        if (const auto strong = center.lock()) strong->beginLoading();
    };
}

} // namespace LQBatchRename
