/*
 * Keeps the first set of view builders; a flag turns later installs away.
 */
#include "App/Shared/Composition/AppShellSurface.h"

namespace LQBatchRename {

void AppShellSurfaceRegistry::install(Surfaces surfaces) {
    if (m_installed) return;
    m_surfaces = std::move(surfaces);
    m_installed = true;
}

} // namespace LQBatchRename
