#pragma once

#include "App/Web/AppWebSurfaceCenter.h"

#include <functional>
#include <memory>

namespace LQBatchRename {

// The configuration of an application without embedded pages of its own: no route or download
// rule, bridge schema version 1, no bridge method and no additional sensitive field. Under it every
// navigation, certificate challenge, download and script message is refused.
WebSurfacePolicyConfigurationV1 failClosedWebSurfaceConfiguration();

// A centre over that configuration whose hand-off goes to the fail-closed opener.
std::shared_ptr<AppWebSurfaceCenter> makeFailClosedWebSurfaceCenter(MainExecutor& mainExecutor);

// The pending surface view's retry: sets the centre loading while it exists, nothing once it is gone.
std::function<void()> webSurfaceRetry(std::weak_ptr<AppWebSurfaceCenter> center);

} // namespace LQBatchRename
