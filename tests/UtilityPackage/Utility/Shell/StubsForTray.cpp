// Stand-in for the tray manager's definitions while they are built on their own branch: the icon
// is made, removed and given its presentation's mode; menus, panels and images are left out.

#include "UtilityPackage/Utility/Tray/TrayManager.h"

#include "UtilityPackage/Utility/App/UtilityShellContext.h"

#include <utility>

namespace Utility {

std::shared_ptr<TrayManager> TrayManager::make(UtilityConfiguration configuration, UtilityTrayPresentation presentation,
                                               UtilityTrayHooks hooks, Services services) {
    // make_shared calls the constructor from outside the class, so the constructor cannot simply
    // be private; the Token argument stands in for that restriction.
    return std::make_shared<TrayManager>(Token{}, std::move(configuration), std::move(presentation), std::move(hooks),
                                         std::move(services));
}

UtilityTrayManagerFactory TrayManager::factory(Services services, std::function<void(const std::shared_ptr<TrayManager>&)> made) {
    // Both captures are copies, so the factory stays usable after this call returns and can make
    // several managers from the same services.
    return [services, made](const UtilityConfiguration& configuration, const UtilityTrayPresentation& presentation,
                            UtilityTrayHooks hooks) -> std::shared_ptr<UtilityTrayManaging> {
        auto manager = make(configuration, presentation, std::move(hooks), services);
        // Runs before the caller receives the manager and before setup(), so no icon exists yet at
        // this point.
        if (made) made(manager);
        return manager;
    };
}

TrayManager::TrayManager(Token, UtilityConfiguration configuration, UtilityTrayPresentation presentation,
                         UtilityTrayHooks hooks, Services services)
    : m_configuration(std::move(configuration)), m_presentation(std::move(presentation)), m_hooks(std::move(hooks)),
      m_services(std::move(services)) {}

TrayManager::~TrayManager() = default;

void TrayManager::setup() {
    // Makes repeated calls harmless: setup() or setVisible(true) with an icon present keeps that
    // icon instead of making a second one.
    if (m_statusItem) return;
    m_statusItem = m_services.statusBar->makeStatusItem();
    m_statusItem->setIdentifier(std::string(statusItemIdentifier));
    m_activeMode = m_presentation.mode();
}

void TrayManager::setVisible(bool visible) {
    if (visible) {
        setup();
        return;
    }
    // The mode is cleared first because destroying the item can run a removal callback, which then
    // already finds no active mode.
    m_activeMode.reset();
    m_statusItem.reset();
}

void TrayManager::updatePresentation(UtilityTrayPresentation presentation) {
    m_presentation = std::move(presentation);
    // Without an icon the mode stays empty; the stored presentation supplies it at the next
    // setup().
    if (m_statusItem) m_activeMode = m_presentation.mode();
}

void TrayManager::updateShellContext(const UtilityShellContext& context) {
    m_shellContext = context;
}

bool TrayManager::isIconShown() const { return m_statusItem != nullptr; }

// Stricter than isIconShown(): an icon that was made while the status bar is unavailable counts as
// shown but not as visible.
bool TrayManager::isIconVisible() const { return m_statusItem && m_services.statusBar->isAvailable(); }

std::optional<UtilityTrayPresentationMode> TrayManager::activeMode() const { return m_activeMode; }

const UtilityTrayPresentation& TrayManager::presentation() const { return m_presentation; }

} // namespace Utility
