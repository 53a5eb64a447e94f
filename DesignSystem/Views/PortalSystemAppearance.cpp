/*
 * Reads the desktop's colour scheme, contrast and motion settings over D-Bus and turns them into
 * one SystemAppearanceState. Construction subscribes to the change signal and then sends one
 * asynchronous ReadAll. The reply and the later signals both go through take(), which stores raw
 * optional values, and then publish(), which derives the state and announces it. Raw values are
 * kept apart from the derived state because contrast and motion each combine two sources, so a
 * change in one is weighed against the last known value of the other.
 */
#include "DesignSystem/Views/PortalSystemAppearance.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMetaType>
#include <QStringList>

namespace LQBatchRename {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kGnomeA11y = QStringLiteral("org.gnome.desktop.a11y.interface");
const QString kGnomeInterface = QStringLiteral("org.gnome.desktop.interface");
// A portal that does not answer within this time is taken as absent.
constexpr int kReadTimeoutMilliseconds = 5000;

// The value inside any number of variant wrappers (some portals wrap twice).
QVariant unwrapped(QVariant value) {
    // The depth limit ends the loop on a deeply nested value. What is still wrapped after four
    // layers has a type that both converters below answer with nullopt.
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

// Accepts the listed integer types, since the sender chooses the width. A negative number converts
// to a huge unsigned one, for example -1 to 18446744073709551615, and fails the same 32-bit bound
// as an overflow.
std::optional<unsigned> unsignedValue(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::UShort:
    case QMetaType::Short:
    case QMetaType::UChar:
    case QMetaType::ULongLong:
    case QMetaType::LongLong: {
        bool ok = false;
        const qulonglong number = value.toULongLong(&ok);
        if (!ok || number > 0xFFFFFFFFull) return std::nullopt;
        return static_cast<unsigned>(number);
    }
    default:
        return std::nullopt;
    }
}

// Checks the type instead of converting, because QVariant would also turn numbers and strings into
// a bool.
std::optional<bool> boolValue(const QVariant& value) {
    if (value.metaType().id() != QMetaType::Bool) return std::nullopt;
    return value.toBool();
}

} // namespace

PortalSystemAppearance::PortalSystemAppearance(QObject* parent)
    : PortalSystemAppearance(QDBusConnection::sessionBus(), parent) {}

PortalSystemAppearance::PortalSystemAppearance(const QDBusConnection& connection, QObject* parent)
    : SystemAppearance(parent), m_connection(connection) {
    start();
}

PortalSystemAppearance::~PortalSystemAppearance() {
    if (m_connection.isConnected()) {
        // Names the same service, path, interface, signal and slot as the connect() in start(),
        // which is how QtDBus finds the connection to remove.
        m_connection.disconnect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                                SLOT(settingChanged(QString,QString,QDBusVariant)));
    }
}

void PortalSystemAppearance::start() {
    if (!m_connection.isConnected()) return;
    // Follow changes first, so none made while the first read is under way is missed.
    // The slot's parameter types are looked up by name: make sure the variant type is known by then
    // (otherwise the first connection made in the process fails).
    qRegisterMetaType<QDBusVariant>();
    m_connection.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                         SLOT(settingChanged(QString,QString,QDBusVariant)));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("ReadAll"));
    // Limits the reply to the namespaces take() knows; a setting from another namespace has to be
    // added both here and there.
    call << QStringList{kAppearance, kGnomeA11y, kGnomeInterface};
    // As a child of this object, the watcher goes with it when the reply is still outstanding.
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call, kReadTimeoutMilliseconds), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &PortalSystemAppearance::readAllFinished);
}

void PortalSystemAppearance::readAllFinished(QDBusPendingCallWatcher* watcher) {
    // Deferred, because the watcher is still emitting finished() when this slot runs.
    watcher->deleteLater();
    const QDBusMessage reply = watcher->reply();
    // No portal, an error or an answer of another shape: the defaults stay.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QStringLiteral("a{sa{sv}}")) return;
    // The signature check has established a single argument, so at(0) exists and the nested walk
    // below fits its shape: namespace, then key, then variant.
    const QDBusArgument all = reply.arguments().at(0).value<QDBusArgument>();
    all.beginMap();
    while (!all.atEnd()) {
        QString settingsNamespace;
        all.beginMapEntry();
        all >> settingsNamespace;
        all.beginMap();
        while (!all.atEnd()) {
            QString key;
            QDBusVariant value;
            all.beginMapEntry();
            all >> key >> value;
            all.endMapEntry();
            take(settingsNamespace, key, value.variant());
        }
        all.endMap();
        all.endMapEntry();
    }
    all.endMap();
    // Runs once after the whole map is stored, so a reply that changes several settings emits
    // changed() at most once.
    publish();
}

void PortalSystemAppearance::settingChanged(const QString& settingsNamespace, const QString& key,
                                            const QDBusVariant& value) {
    // A setting that take() does not know changes nothing, and publish() then finds an equal state
    // and stays silent.
    take(settingsNamespace, key, value.variant());
    publish();
}

void PortalSystemAppearance::take(const QString& settingsNamespace, const QString& key, const QVariant& rawValue) {
    const QVariant value = unwrapped(rawValue);
    if (settingsNamespace == kAppearance) {
        // A value of an unexpected type empties the field, so the setting falls back to its
        // default and does not keep the previous value.
        if (key == QLatin1String("color-scheme")) m_settings.colorScheme = unsignedValue(value);
        else if (key == QLatin1String("contrast")) m_settings.contrast = unsignedValue(value);
        else if (key == QLatin1String("reduced-motion")) m_settings.reducedMotion = unsignedValue(value);
    } else if (settingsNamespace == kGnomeA11y && key == QLatin1String("high-contrast")) {
        m_settings.gnomeHighContrast = boolValue(value);
    } else if (settingsNamespace == kGnomeInterface && key == QLatin1String("enable-animations")) {
        m_settings.gnomeEnableAnimations = boolValue(value);
    }
}

void PortalSystemAppearance::publish() {
    SystemAppearanceState state;
    state.colorScheme = m_settings.colorScheme == 1u ? DesignColorScheme::dark : DesignColorScheme::light;
    state.contrast = (m_settings.contrast == 1u || m_settings.gnomeHighContrast == true)
                         ? DesignColorSchemeContrast::increased
                         : DesignColorSchemeContrast::standard;
    // An empty optional equals neither 1u nor false, so an unset value leaves motion on. Writing
    // !gnomeEnableAnimations instead would also be true for an unset value and would reduce motion
    // without being asked.
    state.reduceMotion = m_settings.reducedMotion == 1u || m_settings.gnomeEnableAnimations == false;
    if (state == m_state) return;
    m_state = state;
    emit changed();
}

} // namespace LQBatchRename
