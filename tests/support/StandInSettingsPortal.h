#pragma once

// The desktop's settings portal (org.freedesktop.portal.Settings at /org/freedesktop/portal/desktop)
// as a test serves it on a private bus: ReadAll answers the namespaces asked for from the settings
// it was given, and `change` sends SettingChanged. A virtual object, so it needs no meta-object code.
// It answers on a thread of its own, as a real portal answers from its own process: a test whose main
// thread is busy building a window still gets its answer in time.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMap>
#include <QThread>
#include <QVariantMap>

namespace LQBatchRename::Testing {

class StandInSettingsPortal final : public QDBusVirtualObject {
public:
    using Settings = QMap<QString, QVariantMap>;
    static inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString interface = QStringLiteral("org.freedesktop.portal.Settings");
    static inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString appearance = QStringLiteral("org.freedesktop.appearance");

    StandInSettingsPortal(QDBusConnection connection, Settings settings)
        : m_connection(std::move(connection)), m_settings(std::move(settings)) {
        qDBusRegisterMetaType<Settings>();
    }
    ~StandInSettingsPortal() override {
        m_connection.unregisterObject(path);
        m_thread.quit();
        m_thread.wait();
    }

    // Registers the object and the portal's name, and starts answering on the portal's thread; false
    // when the bus refuses either.
    bool serve() {
        if (!m_thread.isRunning()) {
            moveToThread(&m_thread);
            m_thread.start();
        }
        return m_connection.registerVirtualObject(path, this) && m_connection.registerService(service);
    }

    bool change(const QString& settingsNamespace, const QString& key, const QVariant& value) {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, QStringLiteral("SettingChanged"));
        signal << settingsNamespace << key << QVariant::fromValue(QDBusVariant(value));
        return m_connection.send(signal);
    }

    QString introspect(const QString&) const override {
        return QStringLiteral("<interface name=\"org.freedesktop.portal.Settings\">"
                              "<method name=\"ReadAll\"><arg type=\"as\" direction=\"in\"/>"
                              "<arg type=\"a{sa{sv}}\" direction=\"out\"/></method>"
                              "<signal name=\"SettingChanged\"><arg type=\"s\"/><arg type=\"s\"/><arg type=\"v\"/></signal>"
                              "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != interface || message.member() != QStringLiteral("ReadAll")) return false;
        Settings answer;
        const QStringList namespaces = message.arguments().value(0).toStringList();
        for (const QString& name : namespaces) {
            if (m_settings.contains(name)) answer.insert(name, m_settings.value(name));
        }
        return connection.send(message.createReply(QVariant::fromValue(answer)));
    }

private:
    QDBusConnection m_connection;
    const Settings m_settings;
    QThread m_thread;
};

} // namespace LQBatchRename::Testing
