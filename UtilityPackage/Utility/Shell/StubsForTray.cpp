// Stand-in for the tray manager's definitions while they are built on their own branch: an
// unchanged copy of that branch's TrayManager.cpp (wt-tray 75c9a0e).

#include "UtilityPackage/Utility/Tray/TrayManager.h"

#include "UtilityPackage/Utility/Platform/UtilityBrowser.h"

#include <cassert>
#include <utility>

namespace Utility {

namespace {

TrayMenuEntry menuEntry(std::string_view title, std::string_view keyEquivalent, std::function<void()> action) {
    return TrayMenuEntry{TrayMenuEntry::Kind::entry, std::string(title), std::string(keyEquivalent), true,
                         std::move(action)};
}

} // namespace

// The manager has to be owned by a shared_ptr: its handlers hold weak_from_this(), which would
// otherwise be empty and turn every click and menu pick into nothing.
std::shared_ptr<TrayManager> TrayManager::make(UtilityConfiguration configuration, UtilityTrayPresentation presentation,
                                               UtilityTrayHooks hooks, Services services) {
    return std::make_shared<TrayManager>(Token{}, std::move(configuration), std::move(presentation), std::move(hooks),
                                         std::move(services));
}

UtilityTrayManagerFactory TrayManager::factory(Services services,
                                               std::function<void(const std::shared_ptr<TrayManager>&)> made) {
    return [services = std::move(services), made = std::move(made)](const UtilityConfiguration& configuration,
                                                                     const UtilityTrayPresentation& presentation,
                                                                     UtilityTrayHooks hooks) {
        // The captured services are copied on each call, so one factory can make several managers.
        auto manager = make(configuration, presentation, std::move(hooks), services);
        // The callback sees the concrete manager before the caller receives it as the plain port,
        // so it can keep a handle for the calls the port does not offer.
        if (made) made(manager);
        return std::shared_ptr<UtilityTrayManaging>(std::move(manager));
    };
}

TrayManager::TrayManager(Token, UtilityConfiguration configuration, UtilityTrayPresentation presentation,
                         UtilityTrayHooks hooks, Services services)
    : m_configuration(std::move(configuration)),
      m_presentation(std::move(presentation)),
      m_hooks(std::move(hooks)),
      m_services(std::move(services)) {
    assert(m_services.statusBar && m_services.application && m_services.browser && m_services.mainExecutor);
}

TrayManager::~TrayManager() = default;

void TrayManager::setup() {
    // Makes repeated calls harmless; setVisible(true) relies on this when the icon is already up.
    if (m_statusItem) return;
    m_statusItem = m_services.statusBar->makeStatusItem();
    assert(m_statusItem);
    if (m_statusItem->hasButton()) {
        configureStatusButton();
        m_appearanceObservation.reset();
        // The icon is drawn again after the change has settled, on a later turn of the main executor.
        m_appearanceObservation = m_statusItem->observeAppearance(
            [weak = weak_from_this(), executor = m_services.mainExecutor] {
                executor->post([weak] {
                    const auto self = weak.lock();
                    // Checked again here because, between the post and this turn, the manager may
                    // have been destroyed or setVisible(false) may have dropped the item.
                    if (self && self->m_statusItem && self->m_statusItem->hasButton()) self->configureStatusButton();
                });
            });
    }
    installCurrentPresentation();
}

// Hiding drops the status item but keeps the presentation and shell context, so showing the icon
// again rebuilds the same tray through setup().
void TrayManager::setVisible(bool visible) {
    if (visible) {
        setup();
        return;
    }
    m_appearanceObservation.reset();
    // Has to come before the status item is reset, since the teardown clears the menu and click
    // handler on that item.
    if (m_activeMode) teardownActivePresentation();
    m_activeMode.reset();
    m_statusItem.reset();
}

// While the icon is hidden the new presentation is only stored; the next setup() installs it.
void TrayManager::updatePresentation(UtilityTrayPresentation presentation) {
    m_presentation = std::move(presentation);
    if (m_statusItem) installCurrentPresentation();
}

// Until this has been called once, toggleCustomPanel() refuses to open the panel.
void TrayManager::updateShellContext(const UtilityShellContext& context) { m_shellContext = context; }

bool TrayManager::isIconShown() const { return m_statusItem != nullptr; }

// Stricter than isIconShown(): the item must exist and the status bar must also report itself
// available.
bool TrayManager::isIconVisible() const { return m_statusItem && m_services.statusBar->isAvailable(); }

std::optional<UtilityTrayPresentationMode> TrayManager::activeMode() const { return m_activeMode; }

const UtilityTrayPresentation& TrayManager::presentation() const { return m_presentation; }

// Dereferences m_statusItem unchecked, so callers must make sure that it exists.
void TrayManager::configureStatusButton() {
    UtilityStatusItem& item = *m_statusItem;
    item.setIdentifier(std::string(statusItemIdentifier));
    const ShellBranding& branding = m_configuration.shellBranding;
    // The tray icon wins over the logo. The fallback symbol is used when neither is set, and also
    // when setImage returns false for the chosen one.
    const std::optional<ImageSource>& source = branding.trayIcon ? branding.trayIcon : branding.logo;
    const UtilityStatusBarAppearance appearance = item.appearance();
    if (source && item.setImage(*source, appearance, iconPointSize)) return;
    item.setImage(ImageSource::systemSymbolName(std::string(fallbackSymbolName)), appearance, iconPointSize);
}

// Both kinds of presentation use the same status item's menu and click handler, so the old one is
// torn down before the new one is put in place.
void TrayManager::installCurrentPresentation() {
    if (m_activeMode) teardownActivePresentation();
    m_activeMode.reset();
    if (m_statusItem) {
        const std::weak_ptr<TrayManager> weak = weak_from_this();
        if (const UtilityTrayCustomPresentation* panel = m_presentation.panel()) {
            m_statusItem->setMenu(std::nullopt);
            // The panel starts empty; toggleCustomPanel() builds its content on the first opening.
            m_customPanel = m_statusItem->makePanel(panel->contentSize);
            m_customPanelHasContent = false;
            // Either button opens or closes the panel.
            m_statusItem->setClickHandler([weak](UtilityStatusItemClick) {
                if (const auto self = weak.lock()) self->toggleCustomPanel();
            });
        } else {
            // The dereference relies on additionalItems() being non-null whenever panel() is null.
            m_statusItem->setMenu(buildContextMenu(*m_presentation.additionalItems()));
            // The secondary button opens the menu; the primary one brings the home window.
            m_statusItem->setClickHandler([weak](UtilityStatusItemClick click) {
                if (click != UtilityStatusItemClick::primary) return;
                if (const auto self = weak.lock()) self->openMainWindow();
            });
        }
    }
    m_activeMode = m_presentation.mode();
}

// Leaves m_activeMode alone; both callers reset it straight afterwards.
void TrayManager::teardownActivePresentation() {
    if (m_customPanel) {
        m_customPanel->close();
        m_customPanel.reset();
    }
    m_customPanelHasContent = false;
    if (m_statusItem) {
        m_statusItem->setMenu(std::nullopt);
        m_statusItem->setClickHandler({});
    }
}

// Two additional items give eight entries: open, separator, the two items, separator, help,
// separator, quit. With none, the second separator is left out too, so two never stand side by
// side, and five entries remain.
TrayMenu TrayManager::buildContextMenu(const std::vector<UtilityTrayMenuItem>& additionalItems) {
    const std::weak_ptr<TrayManager> weak = weak_from_this();
    // Binds a member function to a weak handle, so an entry picked after the manager is gone does
    // nothing and the menu does not keep the manager alive.
    const auto call = [weak](void (TrayManager::*member)()) {
        return [weak, member] {
            if (const auto self = weak.lock()) ((*self).*member)();
        };
    };
    TrayMenu menu;
    menu.push_back(menuEntry(openMainWindowTitle, {}, call(&TrayManager::openMainWindow)));
    menu.push_back(TrayMenuEntry::separator());
    for (const UtilityTrayMenuItem& item : additionalItems) {
        // Each pick gets a fresh context from the service graph.
        menu.push_back(menuEntry(item.title, {}, [weak, action = item.action] {
            const auto self = weak.lock();
            // An item without an action still gets its entry; picking it has no effect.
            if (!self || !action) return;
            const auto& provider = self->m_hooks.menuItemContextProvider;
            // Without a provider the action still runs, with a default context.
            action(provider ? provider() : UtilityTrayMenuItemContext{});
        }));
    }
    if (!additionalItems.empty()) menu.push_back(TrayMenuEntry::separator());
    menu.push_back(menuEntry(helpCenterTitle, {}, call(&TrayManager::openSupportCenter)));
    menu.push_back(TrayMenuEntry::separator());
    menu.push_back(menuEntry(quitTitle, quitKeyEquivalent, call(&TrayManager::quitApp)));
    return menu;
}

// A shown panel is closed before any other check, so it can be dismissed whatever the state of the
// button or shell context.
void TrayManager::toggleCustomPanel() {
    if (!m_customPanel) return;
    if (m_customPanel->isShown()) {
        m_customPanel->close();
        return;
    }
    if (!m_statusItem || !m_statusItem->hasButton() || !m_shellContext) return;
    const UtilityTrayCustomPresentation* panel = m_presentation.panel();
    if (!panel) return;
    // Content is built once per panel and survives closing and reopening. If building or setting
    // it fails the flag stays false, so the next click tries again; a new presentation starts over
    // because the teardown clears the flag.
    if (!m_customPanelHasContent) {
        UtilityTrayCustomPresentationContext context;
        context.shellContext = *m_shellContext;
        // The host may hold this action longer than the manager lives, hence the weak handle. It
        // closes whichever panel is current when it is called.
        context.dismissAction = [weak = weak_from_this()] {
            const auto self = weak.lock();
            if (self && self->m_customPanel) self->m_customPanel->close();
        };
        UtilityTrayPanelHandle content = panel->makeViewController ? panel->makeViewController(context) : nullptr;
        // The host's builder may have changed the tray; the panel opens only if it is still there.
        if (!m_customPanel || !content) return;
        if (!m_customPanel->setContent(std::move(content))) return;
        m_customPanelHasContent = true;
    }
    m_customPanel->showBelowIcon();
}

void TrayManager::openMainWindow() {
    m_services.application->activateIgnoringOtherApps();
    if (m_hooks.openHome) m_hooks.openHome();
}

void TrayManager::openSupportCenter() {
    // With no support address configured the help entry is still listed, but picking it does
    // nothing.
    const std::string& address = m_configuration.apiEndpoints.supportURL;
    if (address.empty()) return;
    m_services.browser->open(address, helpCenterSource);
}

// Quitting is left wholly to the hook; without one the entry has no effect.
void TrayManager::quitApp() {
    if (m_hooks.exitApplication) m_hooks.exitApplication();
}

} // namespace Utility
