#pragma once

#include "Infrastructure/Entrypoints/FinderServiceV1.h"

namespace LQBatchRename {

// The application's side of the Services entry on this desktop: there is no Services menu and no
// Services provider to clear, and the registrar sees no main menu, so every step is a no-op.
class LinuxServicesApplicationV1 final : public FinderServiceApplicationV1 {
public:
    void clearServicesProvider() override {}
    void clearServicesMenu() override {}
    void updateDynamicServices() override {}
    ApplicationMenuV1* mainMenu() override { return nullptr; }
};

} // namespace LQBatchRename
