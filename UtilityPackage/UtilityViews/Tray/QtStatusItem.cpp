/*
 * Drives one tray icon: image, menu and clicks go through a QSystemTrayIcon, and changes of
 * appearance go out to observers. A change does not redraw the icon by itself; the observer has to
 * ask appearance() again and pass the result to setImage(). The icon belongs to its parent and the
 * scheme to others, so both are held by pointers that turn null when their object goes. Icon and
 * menu are deleted through the event loop, because calls can arrive from within their own signals.
 */
#include "UtilityPackage/UtilityViews/Tray/QtStatusItem.h"

#include "UtilityPackage/UtilityViews/Tray/QtPanelScheme.h"
#include "UtilityPackage/UtilityViews/Tray/QtStatusIconImages.h"
#include "UtilityPackage/UtilityViews/Tray/QtStatusPanel.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QPalette>
#include <QSystemTrayIcon>

namespace LQBatchRename::Views {

// Reports the application's palette and theme changes, after which the appearance may differ.
class QtStatusItem::AppearanceWatch final : public QObject {
public:
    explicit AppearanceWatch(std::function<void()> changed) : m_changed(std::move(changed)) {
        qApp->installEventFilter(this);
    }
    // A filter on the application object is shown the events of other objects too, hence the test
    // of `watched`. Returning false lets the event go on to its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == qApp &&
            (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange)) {
            m_changed();
        }
        return false;
    }

private:
    std::function<void()> m_changed;
};

QtStatusItem::QtStatusItem(QObject* parent, QtPanelScheme* panelScheme)
    : m_icon(new QSystemTrayIcon(parent)), m_panelScheme(panelScheme) {
    // The icon is the context object, so the connection ends with it. Other reasons, such as a
    // double or middle click, are ignored.
    QObject::connect(m_icon, &QSystemTrayIcon::activated, m_icon, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) click(Utility::UtilityStatusItemClick::primary);
        if (reason == QSystemTrayIcon::Context) click(Utility::UtilityStatusItemClick::secondary);
    });
    // The 0 carries no meaning: observers learn only that the appearance may have changed. This
    // watch runs even when a panel scheme is given, so they can be called with the appearance
    // unchanged.
    m_appearanceWatch = std::make_unique<AppearanceWatch>([this] { m_appearanceObservers.notify(0); });
    if (m_panelScheme) {
        QObject::connect(m_panelScheme, &QtPanelScheme::changed, m_icon, [this] { m_appearanceObservers.notify(0); });
    }
}

QtStatusItem::~QtStatusItem() {
    m_appearanceWatch.reset();
    // The icon is the receiver of this connection and lives on until the event loop deletes it, so
    // the callback capturing this item must be cut by hand.
    if (m_panelScheme && m_icon) QObject::disconnect(m_panelScheme, nullptr, m_icon, nullptr);
    // The icon may be removed from inside its own click or menu signal: the objects are deleted
    // once that signal has returned, and nothing reaches this item any more.
    if (m_icon) {
        QObject::disconnect(m_icon, nullptr, m_icon, nullptr);
        m_icon->hide();
        m_icon->setContextMenu(nullptr);
        m_icon->deleteLater();
    }
    if (m_menu) m_menu->deleteLater();
}

bool QtStatusItem::hasButton() const { return true; }

void QtStatusItem::setIdentifier(const std::string& identifier) {
    m_icon->setObjectName(QString::fromStdString(identifier));
}

Utility::UtilityStatusBarAppearance QtStatusItem::appearance() const {
    if (m_panelScheme) return m_panelScheme->current();
    const QColor window = QApplication::palette().color(QPalette::Window);
    // Lightness runs from 0 to 255: a window colour of #202020 has 32 and counts as dark, #f0f0f0
    // has 240 and counts as light.
    return window.lightness() < 128 ? Utility::UtilityStatusBarAppearance::dark : Utility::UtilityStatusBarAppearance::light;
}

bool QtStatusItem::setImage(const Utility::ImageSource& source, Utility::UtilityStatusBarAppearance appearance,
                            double pointSize) {
    const QIcon icon = QtStatusIconImages::resolve(source, appearance, pointSize);
    // A source without an image leaves the icon as it was, its previous image and visibility
    // included.
    if (icon.isNull()) return false;
    m_icon->setIcon(icon);
    // An icon without an image cannot be shown; the first image puts it into the status area.
    if (!m_icon->isVisible()) m_icon->show();
    return true;
}

Utility::UtilityObservationToken QtStatusItem::observeAppearance(std::function<void()> onChange) {
    return m_appearanceObservers.add([onChange = std::move(onChange)](const int&) { onChange(); });
}

void QtStatusItem::setMenu(std::optional<Utility::TrayMenu> model) {
    if (m_menu) {
        m_icon->setContextMenu(nullptr);
        // The old menu may be the one whose entry is running now.
        m_menu->deleteLater();
        m_menu = nullptr;
    }
    if (!model) return;
    auto* menu = new QMenu();
    menu->setObjectName(QString::fromLatin1(menuObjectName));
    for (const Utility::TrayMenuEntry& entry : *model) {
        if (entry.kind == Utility::TrayMenuEntry::Kind::separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromStdString(entry.title));
        // An entry without an action is disabled even when the model marks it enabled.
        action->setEnabled(entry.isEnabled && entry.action);
        if (!entry.keyEquivalent.empty()) {
            // The key equivalent "q" becomes Ctrl+Q. The widget context ties the shortcut to the
            // menu's own focus, so it does not act across the application.
            action->setShortcut(QKeySequence(QStringLiteral("Ctrl+") + QString::fromStdString(entry.keyEquivalent).toUpper()));
            action->setShortcutContext(Qt::WidgetShortcut);
        }
        // The action is copied into the connection, since the model ends with this call while the
        // menu stays.
        QObject::connect(action, &QAction::triggered, menu, [run = entry.action] {
            if (run) run();
        });
    }
    // The menu has no parent and the icon does not take ownership of it: the next setMenu() or the
    // destructor deletes it.
    m_menu = menu;
    m_icon->setContextMenu(menu);
}

void QtStatusItem::setClickHandler(std::function<void(Utility::UtilityStatusItemClick)> handler) {
    m_clickHandler = std::move(handler);
}

std::unique_ptr<Utility::UtilityStatusPanel> QtStatusItem::makePanel(Utility::UtilitySize contentSize) {
    // The panel gets a function rather than a rectangle because the icon can move between
    // showings; once the icon is gone it yields an empty rectangle.
    return std::make_unique<QtStatusPanel>(contentSize, [icon = m_icon] { return icon ? icon->geometry() : QRect(); });
}

void QtStatusItem::click(Utility::UtilityStatusItemClick which) {
    // The handler may replace itself or remove this item while it runs.
    const auto handler = m_clickHandler;
    if (handler) handler(which);
}

} // namespace LQBatchRename::Views
