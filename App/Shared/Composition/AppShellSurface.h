#pragma once

#include "Packages/Support/EnumRawValue.h"

#include <array>
#include <functional>
#include <string_view>
#include <utility>

class QWidget;

namespace LQBatchRename {

// The application's surfaces the shell may show in its place. Raw values are case-sensitive.
enum class AppShellSurface { settings, account, web, updates, diagnostics, entrypoints };

inline constexpr std::array kAppShellSurfaceRaw{
    std::pair{AppShellSurface::settings, std::string_view{"settings"}},
    std::pair{AppShellSurface::account, std::string_view{"account"}},
    std::pair{AppShellSurface::web, std::string_view{"web"}},
    std::pair{AppShellSurface::updates, std::string_view{"updates"}},
    std::pair{AppShellSurface::diagnostics, std::string_view{"diagnostics"}},
    std::pair{AppShellSurface::entrypoints, std::string_view{"entrypoints"}},
};

// The views of the composition's services, each as a builder that makes a new view as a child of
// `parent` (the view observes its service for as long as it lives). All four are empty until the
// composition installs them once, while it is built; nothing replaces them afterwards. Main thread
// only.
class AppShellSurfaceRegistry {
public:
    using ViewBuilder = std::function<QWidget*(QWidget* parent)>;

    struct Surfaces {
        ViewBuilder accountSurface;     // the login status line over the account centre
        ViewBuilder webSurface;         // the pending web-surface panel with its retry action
        ViewBuilder updateSurface;      // the update panel over the update centre
        ViewBuilder diagnosticsSurface; // the diagnostics consent panel
    };

    const ViewBuilder& accountSurface() const { return m_surfaces.accountSurface; }
    const ViewBuilder& webSurface() const { return m_surfaces.webSurface; }
    const ViewBuilder& updateSurface() const { return m_surfaces.updateSurface; }
    const ViewBuilder& diagnosticsSurface() const { return m_surfaces.diagnosticsSurface; }

    // Fills the registry; a second call changes nothing.
    void install(Surfaces surfaces);
    bool isInstalled() const { return m_installed; }

private:
    Surfaces m_surfaces;
    bool m_installed = false;
};

} // namespace LQBatchRename

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::AppShellSurface> {
    static constexpr const auto& entries = LQBatchRename::kAppShellSurfaceRaw;
};
