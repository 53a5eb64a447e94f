#include "DesignSystem/Views/PortalSystemAppearance.h"

#include "PrivateSessionBus.h"
#include "support/QtTestApplication.h"
#include "support/RequiredEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

namespace LQBatchRename {

// GoogleTest finds this by argument-dependent lookup, so it has to stay out of the unnamed
// namespace below. A failed comparison then prints, for instance, dark/standard/full.
void PrintTo(const SystemAppearanceState& s, std::ostream* os) {
    *os << (s.colorScheme == DesignColorScheme::dark ? "dark" : "light") << '/'
        << (s.contrast == DesignColorSchemeContrast::increased ? "increased" : "standard") << '/'
        << (s.reduceMotion ? "reduce" : "full");
}

namespace {

using PortalSettings = QMap<QString, QVariantMap>;

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");

// The settings portal as a desktop serves it: ReadAll of the namespaces asked for, and the
// SettingChanged signal. Told to, it answers ReadAll with a value of the wrong shape.
class StandInPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    StandInPortal(QDBusConnection connection, PortalSettings settings)
        : m_connection(std::move(connection)), m_settings(std::move(settings)) {}

    bool answerMalformed = false;
    // Holds what the latest ReadAll asked for; while it is empty, no call has arrived.
    QStringList askedNamespaces;

    // Only the signal is sent. m_settings keeps its old values, so a later ReadAll would still
    // answer with the initial ones.
    void change(const QString& settingsNamespace, const QString& key, const QVariant& value) {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
        // The QDBusVariant wrapper makes the value travel as a D-Bus variant; without it the bare
        // type, such as an unsigned integer, would be sent.
        signal << settingsNamespace << key << QVariant::fromValue(QDBusVariant(value));
        ASSERT_TRUE(m_connection.send(signal));
    }

public slots:
    void ReadAll(const QStringList& namespaces) {
        askedNamespaces = namespaces;
        // The slot returns void, so Qt would otherwise send an empty reply of its own. From here
        // each path has to send one reply by hand.
        setDelayedReply(true);
        if (answerMalformed) {
            m_connection.send(message().createReply(QVariant(QStringLiteral("not a settings map"))));
            return;
        }
        PortalSettings answer;
        for (const QString& name : namespaces) {
            // A namespace without settings is left out of the answer. In the GnomeHighContrast
            // row, for example, the map holds one entry although three namespaces are asked for.
            if (m_settings.contains(name)) answer.insert(name, m_settings.value(name));
        }
        m_connection.send(message().createReply(QVariant::fromValue(answer)));
    }

private:
    QDBusConnection m_connection;
    PortalSettings m_settings;
};

class PortalSystemAppearanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        Testing::qtTestApplication();
        // Qt can carry this nested map in a message only once its type is registered.
        qDBusRegisterMetaType<PortalSettings>();
        LQ_REQUIRE_TOOL("dbus-daemon");
        m_bus = std::make_unique<DesignTesting::PrivateSessionBus>();
        ASSERT_FALSE(m_bus->address().empty()) << m_bus->failure();
        // Connection names are global to the process, so each SetUp takes a fresh pair, such as
        // portal-1 and client-1, and cannot pick up an earlier connection.
        static std::atomic<int> counter{0};
        const int n = ++counter;
        m_portalName = QStringLiteral("portal-%1").arg(n);
        m_clientName = QStringLiteral("client-%1").arg(n);
        const QString address = QString::fromStdString(m_bus->address());
        portalConnection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, m_portalName));
        clientConnection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, m_clientName));
        ASSERT_TRUE(portalConnection->isConnected());
        ASSERT_TRUE(clientConnection->isConnected());
    }

    void TearDown() override {
        // The portal object goes while its connection is still open, then the handles, then the
        // named connections. The daemon is stopped last, so that no connection loses its bus while
        // in use.
        portal.reset();
        portalConnection.reset();
        clientConnection.reset();
        // TearDown also runs when SetUp gave up early, and then the names may still be empty.
        if (!m_portalName.isEmpty()) QDBusConnection::disconnectFromBus(m_portalName);
        if (!m_clientName.isEmpty()) QDBusConnection::disconnectFromBus(m_clientName);
        m_bus.reset();
    }

    // Call this before building the client, so that its first ReadAll finds an answer. The fixture
    // owns the portal; the reference is valid until TearDown or the next call.
    StandInPortal& servePortal(PortalSettings settings) {
        portal = std::make_unique<StandInPortal>(*portalConnection, std::move(settings));
        // The object is registered before the service name, so whoever sees the name can already
        // call the object. These are EXPECTs because an ASSERT needs a function that returns void.
        EXPECT_TRUE(portalConnection->registerObject(kPath, portal.get(), QDBusConnection::ExportAllSlots));
        EXPECT_TRUE(portalConnection->registerService(kService));
        return *portal;
    }

    std::unique_ptr<QDBusConnection> portalConnection;
    std::unique_ptr<QDBusConnection> clientConnection;
    std::unique_ptr<StandInPortal> portal;

private:
    std::unique_ptr<DesignTesting::PrivateSessionBus> m_bus;
    QString m_portalName;
    QString m_clientName;
};

// One row of the table: what the portal holds and the state the client must reach from it. The
// name becomes the end of the test's name, so it has to be unique and free of spaces and
// punctuation.
struct InitialCase {
    const char* name;
    PortalSettings settings;
    SystemAppearanceState expected;
};

class PortalInitialRead : public PortalSystemAppearanceTest, public ::testing::WithParamInterface<InitialCase> {};

TEST_P(PortalInitialRead, TakesTheDesktopSettings) {
    StandInPortal& standIn = servePortal(GetParam().settings);
    PortalSystemAppearance appearance(*clientConnection);
    // Attaching the spy after construction misses nothing, because the answer is not handled until
    // the event loop runs in qWaitFor.
    QSignalSpy changed(&appearance, &SystemAppearance::changed);
    // Until the portal answers, the defaults hold.
    EXPECT_EQ(appearance.current(), SystemAppearanceState{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() > 0; }, 5000));
    EXPECT_EQ(appearance.current(), GetParam().expected);
    // One answer gives one signal, even where several settings differ from the defaults, as in the
    // AllAtOnce row.
    EXPECT_EQ(changed.count(), 1);
    // The lists are compared element by element, so the order of the namespaces counts too.
    EXPECT_EQ(standIn.askedNamespaces,
              (QStringList{kAppearance, QStringLiteral("org.gnome.desktop.a11y.interface"),
                           QStringLiteral("org.gnome.desktop.interface")}));
}

const QString kA11y = QStringLiteral("org.gnome.desktop.a11y.interface");
const QString kGnome = QStringLiteral("org.gnome.desktop.interface");

// In the WrongTypesAreNoPreference row the scheme is text and the GNOME high-contrast flag is a
// number instead of a boolean. Both are ignored, and only reduced-motion takes effect.
INSTANTIATE_TEST_SUITE_P(
    Table, PortalInitialRead,
    ::testing::Values(
        InitialCase{"PreferDarkIsDark", {{kAppearance, {{"color-scheme", 1u}}}}, {DesignColorScheme::dark, {}, false}},
        // Every other row changes something, so that the answer is seen: reduced motion marks it.
        InitialCase{"PreferLightIsLight",
                    {{kAppearance, {{"color-scheme", 2u}, {"reduced-motion", 1u}}}},
                    {DesignColorScheme::light, {}, true}},
        InitialCase{"NoPreferenceIsLight",
                    {{kAppearance, {{"color-scheme", 0u}, {"contrast", 1u}}}},
                    {DesignColorScheme::light, DesignColorSchemeContrast::increased, false}},
        InitialCase{"GnomeHighContrast", {{kA11y, {{"high-contrast", true}}}},
                    {DesignColorScheme::light, DesignColorSchemeContrast::increased, false}},
        InitialCase{"GnomeAnimationsOff", {{kGnome, {{"enable-animations", false}}}},
                    {DesignColorScheme::light, {}, true}},
        InitialCase{"WrongTypesAreNoPreference",
                    {{kAppearance, {{"color-scheme", QStringLiteral("1")}, {"reduced-motion", 1u}}},
                     {kA11y, {{"high-contrast", 1u}}}},
                    {DesignColorScheme::light, {}, true}},
        InitialCase{"AllAtOnce",
                    {{kAppearance, {{"color-scheme", 1u}, {"contrast", 1u}, {"reduced-motion", 1u}}}},
                    {DesignColorScheme::dark, DesignColorSchemeContrast::increased, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PortalSystemAppearanceTest, FollowsSettingChangedAndSignalsOnlyRealChanges) {
    StandInPortal& standIn = servePortal({{kAppearance, {{"color-scheme", 1u}}}});
    PortalSystemAppearance appearance(*clientConnection);
    QSignalSpy changed(&appearance, &SystemAppearance::changed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 1; }, 5000));
    // The value 0 means no preference, which counts as light, so this is a real change from dark.
    standIn.change(kAppearance, QStringLiteral("color-scheme"), 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 2; }, 5000));
    EXPECT_EQ(appearance.current().colorScheme, DesignColorScheme::light);

    // Unrelated keys and values that change nothing are not signalled; the next real change is.
    standIn.change(kAppearance, QStringLiteral("accent-color"), 3u);
    // The key goes from 0 to 2, but both give light, so the state stays equal.
    standIn.change(kAppearance, QStringLiteral("color-scheme"), 2u);
    standIn.change(kGnome, QStringLiteral("enable-animations"), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() >= 3; }, 5000));
    // Signals from one sender arrive in order, so the two before the animation change have been
    // handled by now. A count of exactly 3 shows that they emitted nothing.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(appearance.current(), (SystemAppearanceState{DesignColorScheme::light, {}, true}));
}

TEST_F(PortalSystemAppearanceTest, AMalformedAnswerKeepsTheDefaultsAndChangesStillCount) {
    StandInPortal& standIn = servePortal({{kAppearance, {{"color-scheme", 1u}}}});
    standIn.answerMalformed = true;
    PortalSystemAppearance appearance(*clientConnection);
    QSignalSpy changed(&appearance, &SystemAppearance::changed);
    // ReadAll sends its malformed reply in the same slot that fills askedNamespaces, so once this
    // wait ends the reply is on its way ahead of the signal below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !standIn.askedNamespaces.isEmpty(); }, 5000));
    standIn.change(kAppearance, QStringLiteral("contrast"), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() == 1; }, 5000));
    // The scheme is light although the portal holds dark, so nothing was taken from the answer;
    // the contrast comes from the signal alone.
    EXPECT_EQ(appearance.current(), (SystemAppearanceState{DesignColorScheme::light, DesignColorSchemeContrast::increased, false}));
}

TEST_F(PortalSystemAppearanceTest, WithoutAPortalItIsLight) {
    PortalSystemAppearance appearance(*clientConnection);
    QSignalSpy changed(&appearance, &SystemAppearance::changed);
    // No signal is expected, so there is nothing to wait for: the loop just runs long enough for a
    // stray change to have a chance to show up.
    QTest::qWait(100);
    EXPECT_EQ(appearance.current(), SystemAppearanceState{});
    EXPECT_EQ(changed.count(), 0);
}

// Unlike the test above, where the bus runs but nobody owns the portal's name, here the connection
// itself is dead. No daemon is needed, so the fixture is left out.
TEST(PortalSystemAppearanceWithoutBus, IsLight) {
    Testing::qtTestApplication();
    const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                               QStringLiteral("no-bus"));
    ASSERT_FALSE(none.isConnected());
    PortalSystemAppearance appearance(none);
    EXPECT_EQ(appearance.current(), SystemAppearanceState{});
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
}

} // namespace
} // namespace LQBatchRename

#include "PortalSystemAppearanceTests.moc"
