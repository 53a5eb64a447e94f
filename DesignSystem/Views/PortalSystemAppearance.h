#pragma once

#include "DesignSystem/Views/SystemAppearance.h"

#include <QDBusConnection>

#include <optional>

class QDBusMessage;
class QDBusPendingCallWatcher;
class QDBusVariant;

namespace LQBatchRename {

// The desktop appearance from the freedesktop settings portal (org.freedesktop.portal.Settings on
// the session bus): the colour scheme from org.freedesktop.appearance "color-scheme" (1 is dark);
// increased contrast from its "contrast" (1) or GNOME's a11y "high-contrast"; reduced motion from
// its "reduced-motion" (1) or GNOME's "enable-animations" false. Light, standard contrast and full
// motion until the portal answers and whenever there is no portal or no bus. The portal is read
// once, without blocking, and followed through its SettingChanged signal.
class PortalSystemAppearance final : public SystemAppearance {
    Q_OBJECT
public:
    explicit PortalSystemAppearance(QObject* parent = nullptr);
    // Reads the portal on `connection` (tests pass a private bus).
    explicit PortalSystemAppearance(const QDBusConnection& connection, QObject* parent = nullptr);
    ~PortalSystemAppearance() override;

    SystemAppearanceState current() const override { return m_state; }

private slots:
    void readAllFinished(QDBusPendingCallWatcher* watcher);
    void settingChanged(const QString& settingsNamespace, const QString& key, const QDBusVariant& value);

private:
    struct Settings {
        std::optional<unsigned> colorScheme;
        std::optional<unsigned> contrast;
        std::optional<unsigned> reducedMotion;
        std::optional<bool> gnomeHighContrast;
        std::optional<bool> gnomeEnableAnimations;
    };

    void start();
    void take(const QString& settingsNamespace, const QString& key, const QVariant& value);
    void publish();

    QDBusConnection m_connection;
    Settings m_settings;
    SystemAppearanceState m_state;
};

} // namespace LQBatchRename
