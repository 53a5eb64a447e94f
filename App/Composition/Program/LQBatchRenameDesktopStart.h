#pragma once

#include <QDBusConnection>

#include <memory>
#include <vector>

class QApplication;
class QTranslator;

namespace LQBatchRename {

class DesignWindowThemes;
class PortalSystemAppearance;
class SystemAppearance;
namespace Views {
class QtPanelScheme;
}

// What the program sets up on its application object before any window exists, and keeps while it
// runs: its names and desktop file, the product's window icon, Qt's own texts (file dialogs, text
// field menus, dates) in the program's own language (Chinese, whatever the user's locale), and the desktop's appearance (the settings portal on
// `appearanceBus`) applied to every window and followed as it changes; light without a portal.
// The desktop's colour scheme is also the panel's, for the status icon (panelScheme()).
class LQBatchRenameDesktopStart {
public:
    explicit LQBatchRenameDesktopStart(QApplication& application,
                                       const QDBusConnection& appearanceBus = QDBusConnection::sessionBus());
    ~LQBatchRenameDesktopStart();
    LQBatchRenameDesktopStart(const LQBatchRenameDesktopStart&) = delete;
    LQBatchRenameDesktopStart& operator=(const LQBatchRenameDesktopStart&) = delete;

    SystemAppearance& appearance() const;
    DesignWindowThemes& windowThemes() const { return *m_windowThemes; }
    // The desktop's colour scheme as its panel shows it, whatever palette the program keeps.
    Views::QtPanelScheme& panelScheme() const { return *m_panelScheme; }
    // Whether a catalogue of Qt's own texts was installed.
    bool hasQtTranslations() const { return !m_translators.empty(); }

private:
    std::vector<std::unique_ptr<QTranslator>> m_translators;
    std::unique_ptr<PortalSystemAppearance> m_appearance;
    std::unique_ptr<DesignWindowThemes> m_windowThemes;
    std::unique_ptr<Views::QtPanelScheme> m_panelScheme;
};

} // namespace LQBatchRename
