#include "UtilityPackage/Utility/App/ApplicationMenuController.h"

#include <utility>

namespace Utility {

ApplicationMenuController::ApplicationMenuController(LQBatchRename::MainExecutor& mainExecutor,
                                                     std::shared_ptr<ApplicationMenuPresenting> presenter,
                                                     std::shared_ptr<UtilityBrowser> browser)
    : m_mainExecutor(&mainExecutor), m_presenter(std::move(presenter)), m_browser(std::move(browser)),
      m_lifetime(std::make_shared<ApplicationMenuController*>(this)) {}

void ApplicationMenuController::install(const UtilityConfiguration& configuration, const UtilityShellActions& actions) {
    m_configuration = configuration;
    m_actions = actions;
    const ApplicationMainMenu menu = makeMainMenu(configuration);
    m_presenter->clearServicesMenu();
    m_presenter->setMainMenu(menu);
}

void ApplicationMenuController::scheduleInstallation(const UtilityConfiguration& configuration,
                                                     const UtilityShellActions& actions) {
    install(configuration, actions);
    const std::weak_ptr<ApplicationMenuController*> lifetime = m_lifetime;
    for (const std::chrono::milliseconds delay : repeatedInstallationDelays) {
        m_mainExecutor->postAfter(delay, [lifetime, configuration, actions] {
            if (const auto controller = lifetime.lock()) (*controller)->install(configuration, actions);
        });
    }
}

ApplicationMainMenu ApplicationMenuController::makeMainMenu(const UtilityConfiguration& configuration) {
    using Action = ApplicationMenuAction;
    const auto own = [](std::string title, Action action, std::optional<ApplicationMenuKeyEquivalent> key = std::nullopt) {
        return ApplicationMenuItem{std::move(title), action, std::move(key), true, true};
    };
    const auto window = [](std::string title, Action action, std::optional<ApplicationMenuKeyEquivalent> key = std::nullopt) {
        return ApplicationMenuItem{std::move(title), action, std::move(key), false, true};
    };
    const std::string& name = configuration.appIdentity.displayName;

    ApplicationMenu application{name, false,
                                {own("关于" + name, Action::openAbout), ApplicationMenuItem::separator(),
                                 own("检查更新", Action::checkForUpdates), own("问题反馈", Action::openFeedback),
                                 ApplicationMenuItem::separator(),
                                 own("退出", Action::exitApplication, ApplicationMenuKeyEquivalent{"q"})}};

    ApplicationMenu windowMenu{"窗口", false, {window("最小化", Action::performMiniaturize, ApplicationMenuKeyEquivalent{"m"})}};
    if (configuration.featureFlags.isMainWindowMaximizeButtonVisible) {
        windowMenu.items.push_back(window("最大化", Action::performZoom));
    }
    windowMenu.items.push_back(ApplicationMenuItem::separator());
    windowMenu.items.push_back(window("显示所有窗口", Action::arrangeInFront));

    ApplicationMenu help{"帮助", false,
                         {own("帮助中心", Action::openHelpCenter), own("问题反馈", Action::openFeedback),
                          own("联系我们", Action::openContact)}};

    return ApplicationMainMenu{{std::move(application), std::move(windowMenu), std::move(help)}, 2};
}

void ApplicationMenuController::perform(ApplicationMenuAction action) {
    switch (action) {
    case ApplicationMenuAction::openHelpCenter:
        if (m_configuration) (void)m_browser->open(m_configuration->apiEndpoints.supportURL, "menu.helpCenter");
        return;
    case ApplicationMenuAction::performMiniaturize:
    case ApplicationMenuAction::performZoom:
    case ApplicationMenuAction::arrangeInFront:
        return; // handled by the focused window
    default:
        break;
    }
    if (!m_actions) return;
    switch (action) {
    case ApplicationMenuAction::openAbout: m_actions->openAbout(); break;
    case ApplicationMenuAction::checkForUpdates: m_actions->openUpdatePrompt(); break;
    case ApplicationMenuAction::openFeedback: m_actions->openFeedback(); break;
    case ApplicationMenuAction::openContact: m_actions->openContact(); break;
    case ApplicationMenuAction::exitApplication: m_actions->exitApplication(); break;
    default: break;
    }
}

} // namespace Utility
