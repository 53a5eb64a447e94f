/*
 * Turns the menu description into QActions on the home window, giving them window-wide keys and a
 * right-click menu. Each setMainMenu with a home window retires the previous actions, creates one
 * action per kind, then builds the context menu from those same objects, so the actions must be
 * installed first. Object names from applicationMenuActionName link the two steps. A triggered
 * action is either carried out on the windows here or passed to the controller, which is held
 * weakly.
 */
#include "UtilityPackage/UtilityViews/Windows/QtApplicationMenuPresenter.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QShortcut>
#include <QWidget>

#include <utility>

namespace Utility {
namespace {

// For example, the key "q" gives "Ctrl+Q".
QKeySequence keySequence(const ApplicationMenuKeyEquivalent& key) {
    // Command on the other desktop is Ctrl here.
    return QKeySequence(QStringLiteral("Ctrl+") + QString::fromStdString(key.key).toUpper());
}

bool isWithin(const QObject* object, const QWidget* window) {
    for (const QObject* o = object; o != nullptr; o = o->parent()) {
        if (o == window) return true;
    }
    return false;
}

// Whether a shortcut or an action that is not ours answers `sequence` in `window`: one held by the
// window or its children, or one that acts in the whole application.
bool isTaken(const QKeySequence& sequence, const QWidget* window, const QList<QPointer<QAction>>& ours) {
    // An application-wide shortcut counts wherever its holder lives, which is why the search
    // covers the top-level widgets and not just `window`.
    const auto applies = [&](const QObject* holder, Qt::ShortcutContext context) {
        return context == Qt::ApplicationShortcut || isWithin(holder, window);
    };
    for (const QWidget* topLevel : QApplication::topLevelWidgets()) {
        for (const QShortcut* shortcut : topLevel->findChildren<QShortcut*>()) {
            // A disabled QShortcut leaves its key free, whereas a disabled action below still
            // counts as holding it.
            if (shortcut->isEnabled() && shortcut->key() == sequence && applies(shortcut, shortcut->context())) return true;
        }
        QList<QAction*> actions = topLevel->findChildren<QAction*>();
        // findChildren finds actions by parent; actions() adds those attached to the window but
        // owned by another object.
        actions += topLevel->actions();
        for (const QAction* action : actions) {
            if (ours.contains(const_cast<QAction*>(action))) continue;
            if (action->shortcuts().contains(sequence) && applies(action, action->shortcutContext())) return true;
        }
    }
    return false;
}

} // namespace

// The names double as lookup keys when installing, so each kind needs its own: two kinds with the
// same name would leave the second without an action.
const char* applicationMenuActionName(ApplicationMenuAction action) {
    switch (action) {
    case ApplicationMenuAction::openAbout: return "utility.menu.openAbout";
    case ApplicationMenuAction::checkForUpdates: return "utility.menu.checkForUpdates";
    case ApplicationMenuAction::openFeedback: return "utility.menu.openFeedback";
    case ApplicationMenuAction::openHelpCenter: return "utility.menu.openHelpCenter";
    case ApplicationMenuAction::openContact: return "utility.menu.openContact";
    case ApplicationMenuAction::exitApplication: return "utility.menu.exitApplication";
    case ApplicationMenuAction::performMiniaturize: return "utility.menu.performMiniaturize";
    case ApplicationMenuAction::performZoom: return "utility.menu.performZoom";
    case ApplicationMenuAction::arrangeInFront: return "utility.menu.arrangeInFront";
    }
    return "utility.menu.unknown";
}

QtApplicationMenuPresenter::QtApplicationMenuPresenter(std::function<QWidget*()> homeWindow)
    : m_homeWindow(std::move(homeWindow)) {}

QtApplicationMenuPresenter::~QtApplicationMenuPresenter() { removeInstalled(); }

void QtApplicationMenuPresenter::setController(std::weak_ptr<ApplicationMenuController> controller) {
    m_controller = std::move(controller);
}

void QtApplicationMenuPresenter::clearServicesMenu() {}

void QtApplicationMenuPresenter::setMainMenu(const ApplicationMainMenu& menu) {
    // Stored even when there is no home window, in which case nothing is installed or removed.
    m_menu = menu;
    QWidget* window = m_homeWindow ? m_homeWindow() : nullptr;
    if (window == nullptr) return;
    install(window, menu);
}

QList<QAction*> QtApplicationMenuPresenter::installedActions() const {
    QList<QAction*> actions;
    for (const QPointer<QAction>& action : m_installed) {
        // Actions are children of the window and die with it, leaving null entries here.
        if (action) actions.push_back(action.data());
    }
    return actions;
}

void QtApplicationMenuPresenter::install(QWidget* window, const ApplicationMainMenu& menu) {
    // An installation may come from one of the items themselves (an item that opens the home
    // window reinstalls the menu): the old actions lose their keys now and go on a later turn.
    for (const QPointer<QAction>& action : m_installed) {
        if (!action) continue;
        if (auto* owner = qobject_cast<QWidget*>(action->parent())) owner->removeAction(action.data());
        // Once m_installed is cleared, isTaken no longer recognises the old actions as ours; with
        // their keys left on, they would block the same keys for their replacements.
        action->setShortcuts({});
        action->setObjectName(QString());
        action->deleteLater();
    }
    m_installed.clear();
    const QPointer<QWidget> target(window);
    for (const ApplicationMenu& submenu : menu.menus) {
        for (const ApplicationMenuItem& item : submenu.items) {
            if (item.isSeparator()) continue;
            // Dereferenced unchecked: an item that is not a separator must carry an action.
            const ApplicationMenuAction action = *item.action;
            // One action per item kind: the feedback item sits in two menus.
            const QString name = QString::fromLatin1(applicationMenuActionName(action));
            bool present = false;
            for (const QPointer<QAction>& installed : m_installed) present = present || (installed && installed->objectName() == name);
            // The first occurrence wins, with its title, key and enabled state.
            if (present) continue;

            auto* qAction = new QAction(QString::fromStdString(item.title), window);
            qAction->setObjectName(name);
            qAction->setEnabled(item.isEnabled);
            qAction->setShortcutContext(Qt::WindowShortcut);
            if (item.keyEquivalent) {
                const QKeySequence sequence = keySequence(*item.keyEquivalent);
                // A key already in use elsewhere stays with its holder; the item is still
                // installed, just without a key.
                if (!isTaken(sequence, window, m_installed)) qAction->setShortcut(sequence);
            }
            // The handler holds the presenter by bare pointer; the destructor deletes the
            // installed actions so that they cannot fire after it is gone.
            QObject::connect(qAction, &QAction::triggered, qAction, [this, target, action] {
                if (target) trigger(target.data(), action);
            });
            // Being a child is not enough: a QAction's shortcut works through the widgets it has
            // been added to.
            window->addAction(qAction);
            m_installed.push_back(qAction);
        }
    }
    installContextMenu(window, menu);
}

void QtApplicationMenuPresenter::installContextMenu(QWidget* window, const ApplicationMainMenu& menu) {
    // The menu being replaced may be the one whose item is running now: it goes on a later turn.
    if (m_contextMenu) m_contextMenu->deleteLater();
    auto* contextMenu = new QMenu(window);
    contextMenu->setObjectName(QLatin1String(contextMenuObjectName));
    const auto installedNamed = [this](const QString& name) -> QAction* {
        for (const QPointer<QAction>& action : m_installed) {
            if (action && action->objectName() == name) return action.data();
        }
        return nullptr;
    };
    // A separator is noted here and added just before the next real item, so none leads, trails or
    // doubles. Menus [A, separator] and [separator, B] give A, one separator, B.
    bool separatorDue = false;
    for (const ApplicationMenu& submenu : menu.menus) {
        separatorDue = !contextMenu->isEmpty();
        for (const ApplicationMenuItem& item : submenu.items) {
            if (item.isSeparator()) {
                separatorDue = !contextMenu->isEmpty();
                continue;
            }
            QAction* action = installedNamed(QString::fromLatin1(applicationMenuActionName(*item.action)));
            // An item repeated in a later menu is skipped, and a separator due before it waits for
            // the next item.
            if (action == nullptr || contextMenu->actions().contains(action)) continue;
            if (separatorDue) contextMenu->addSeparator();
            separatorDue = false;
            // addAction does not take ownership: the window still owns the action, so deleting the
            // menu leaves the action and its key in place.
            contextMenu->addAction(action);
        }
    }
    m_contextMenu = contextMenu;
    window->setContextMenuPolicy(Qt::CustomContextMenu);
    const QPointer<QWidget> target(window);
    // The menu is the connection's context, so deleting the menu also drops this handler. popup()
    // returns at once, unlike exec(), which would nest an event loop.
    QObject::connect(window, &QWidget::customContextMenuRequested, contextMenu, [contextMenu, target](const QPoint& at) {
        if (target) contextMenu->popup(target->mapToGlobal(at));
    });
}

// Deletes at once, unlike install, so it must not run from inside a handler of one of these
// actions. Entries that died with the window are null, and deleting null does nothing.
void QtApplicationMenuPresenter::removeInstalled() {
    delete m_contextMenu.data();
    for (const QPointer<QAction>& action : m_installed) delete action.data();
    m_installed.clear();
}

void QtApplicationMenuPresenter::trigger(QWidget* window, ApplicationMenuAction action) {
    switch (action) {
    case ApplicationMenuAction::performMiniaturize:
        window->showMinimized();
        return;
    case ApplicationMenuAction::performZoom:
        if (window->isMaximized()) window->showNormal();
        else window->showMaximized();
        return;
    case ApplicationMenuAction::arrangeInFront:
        for (QWidget* topLevel : QApplication::topLevelWidgets()) {
            // Minimized windows are skipped, so they stay minimized.
            if (topLevel->isVisible() && topLevel->isWindow() && !topLevel->isMinimized()) topLevel->raise();
        }
        // Raised after the others so that the home window ends up on top.
        window->raise();
        window->activateWindow();
        return;
    default:
        break;
    }
    // The remaining kinds belong to the controller; if it is already gone, the click does nothing.
    if (const auto controller = m_controller.lock()) controller->perform(action);
}

} // namespace Utility
