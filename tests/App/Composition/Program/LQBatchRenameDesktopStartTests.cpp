// The program's start before its first window, as main() runs it: Qt's own texts in the user's
// language, the product's icons from the program's real resources, and the desktop's appearance
// (a stand-in settings portal on a private session bus) on every window.

#include "App/Composition/Program/LQBatchRenameDesktopStart.h"

#include "App/Shared/Configuration/LQBatchRenameUtilityConfiguration.h"
#include "DesignSystem/Core/DesignAppearanceColor.h"
#include "DesignSystem/Views/DesignWindowThemes.h"
#include "DesignSystem/Views/PrivateSessionBus.h"
#include "DesignSystem/Views/SystemAppearance.h"
#include "Infrastructure/Bundle/BundleInformation.h"
#include "Packages/Support/FileSystemCalling.h"
#include "UtilityPackage/Utility/Configuration/UtilityShellOverrides.h"
#include "UtilityPackage/UtilityViews/Tray/QtPanelScheme.h"
#include "UtilityPackage/UtilityViews/Tray/QtStatusIconImages.h"
#include "UtilityPackage/UtilityViews/Tray/TrayViewTestSupport.h"
#include "UtilityPackage/UtilityViews/Windows/UtilityImage.h"
#include "support/QtTestApplication.h"
#include "support/RequiredEnvironment.h"
#include "support/StandInSettingsPortal.h"
#include "support/TemporaryFolder.h"

#include <QDBusConnection>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTreeView>
#include <QDir>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace LQBatchRename {
namespace {

bool processEventsUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

// The application's two kinds of window: a main window and a dialog over it.
struct Windows {
    std::unique_ptr<QWidget> main = std::make_unique<QWidget>();
    QDialog* dialog = nullptr;

    Windows() {
        main->resize(320, 200);
        main->show();
        dialog = new QDialog(main.get());
        dialog->setWindowTitle(QStringLiteral("对话框"));
        dialog->resize(200, 120);
        dialog->show();
    }
    // The colour a window shows in its middle.
    static QColor middleOf(QWidget& window) {
        const QImage image = window.grab().toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }
    bool allDark() const { return middleOf(*main).lightness() < 100 && middleOf(*dialog).lightness() < 100; }
    bool allLight() const { return middleOf(*main).lightness() > 180 && middleOf(*dialog).lightness() > 180; }
};

class DesktopStartAppearance : public ::testing::Test {
protected:
    void SetUp() override {
        Testing::qtTestApplication();
        LQ_REQUIRE_TOOL("dbus-daemon");
        m_bus = std::make_unique<DesignTesting::PrivateSessionBus>();
        ASSERT_FALSE(m_bus->address().empty()) << m_bus->failure();
        static std::atomic<int> counter{0};
        const int n = ++counter;
        m_portalName = QStringLiteral("start-portal-%1").arg(n);
        m_clientName = QStringLiteral("start-client-%1").arg(n);
        const QString address = QString::fromStdString(m_bus->address());
        portalConnection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, m_portalName));
        clientConnection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, m_clientName));
        ASSERT_TRUE(portalConnection->isConnected());
        ASSERT_TRUE(clientConnection->isConnected());
    }
    void TearDown() override {
        portal.reset();
        portalConnection.reset();
        clientConnection.reset();
        if (!m_portalName.isEmpty()) QDBusConnection::disconnectFromBus(m_portalName);
        if (!m_clientName.isEmpty()) QDBusConnection::disconnectFromBus(m_clientName);
        m_bus.reset();
    }
    void servePortal(unsigned colorScheme) {
        portal = std::make_unique<Testing::StandInSettingsPortal>(
            *portalConnection,
            Testing::StandInSettingsPortal::Settings{
                {Testing::StandInSettingsPortal::appearance, QVariantMap{{QStringLiteral("color-scheme"), colorScheme}}}});
        ASSERT_TRUE(portal->serve());
    }

    std::unique_ptr<QDBusConnection> portalConnection;
    std::unique_ptr<QDBusConnection> clientConnection;
    std::unique_ptr<Testing::StandInSettingsPortal> portal;

private:
    std::unique_ptr<DesignTesting::PrivateSessionBus> m_bus;
    QString m_portalName;
    QString m_clientName;
};

// A desktop in its dark scheme darkens the windows that exist and those opened later; its change
// back to light follows.
TEST_F(DesktopStartAppearance, ADarkDesktopDarkensEveryWindowAndItsChangeIsFollowed) {
    servePortal(1);
    Windows before;
    LQBatchRenameDesktopStart start(Testing::qtTestApplication(), *clientConnection);
    Windows after;
    EXPECT_TRUE(processEventsUntil([&] { return before.allDark() && after.allDark(); }))
        << "main " << Windows::middleOf(*after.main).name().toStdString() << ", dialog "
        << Windows::middleOf(*after.dialog).name().toStdString();
    EXPECT_TRUE(after.main->grab().save(Testing::screenshotPath(QStringLiteral("desktop-start-dark.png"))));

    ASSERT_TRUE(portal->change(Testing::StandInSettingsPortal::appearance, QStringLiteral("color-scheme"), 0u));
    EXPECT_TRUE(processEventsUntil([&] { return before.allLight() && after.allLight(); }));
}

// How the tray icon reads on a panel of `panel`'s colour: the contrast of the icon's drawn pixels
// (composited over the panel), the lower of the two middle ones (most of the figure reaches it).
double trayIconContrast(const QIcon& icon, const QColor& panel) {
    const QImage image = icon.pixmap(QSize(36, 36)).toImage().convertToFormat(QImage::Format_ARGB32);
    const DesignColor behind{static_cast<std::uint8_t>(panel.red()), static_cast<std::uint8_t>(panel.green()),
                             static_cast<std::uint8_t>(panel.blue()), 255};
    std::vector<double> ratios;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alphaF() < 0.6) continue;
            const auto over = [&](int ink, int back) {
                return static_cast<std::uint8_t>(std::lround(ink * pixel.alphaF() + back * (1 - pixel.alphaF())));
            };
            const DesignColor shown{over(pixel.red(), panel.red()), over(pixel.green(), panel.green()),
                                    over(pixel.blue(), panel.blue()), 255};
            ratios.push_back(designContrastRatio(shown, behind));
        }
    }
    if (ratios.empty()) return 0;
    std::sort(ratios.begin(), ratios.end());
    return ratios[(ratios.size() - 1) / 2];
}

// The tray icon is drawn for the desktop's panel, which follows the desktop's scheme: on a dark
// desktop its variant for dark panels (even while the program keeps its light look), on a light
// one the other; each reads at 3:1 or more against its panel, and the desktop's change redraws it.
TEST_F(DesktopStartAppearance, TheTrayIconIsDrawnForTheDesktopsPanelAndReadsOnIt) {
    servePortal(1);
    LQBatchRenameDesktopStart start(Testing::qtTestApplication(), *clientConnection);
    ASSERT_TRUE(processEventsUntil(
        [&] { return start.panelScheme().current() == Utility::UtilityStatusBarAppearance::dark; }));
    // The program's own look is kept light; the panel is the desktop's.
    start.windowThemes().setPreferences(DesignThemePreference::light, DesignMotionPreference::system);

    Views::TrayViewTesting::QtTrayFixture fx;
    TestSupport::TemporaryFolder configHome;
    const Infrastructure::BundleInformation bundle = Infrastructure::BundleInformation::application(
        [&](std::string_view name) -> std::optional<std::string> {
            if (name == "XDG_CONFIG_HOME") return configHome.path();
            return std::nullopt;
        },
        Infrastructure::LinuxFileSystemCalls::shared());
    fx.configuration =
        LQBatchRenameUtilityConfiguration::make(LQBatchRenameUtilityConfiguration::Channel::dmg, bundle, {});
    fx.statusBar->setPanelScheme(&start.panelScheme());
    auto tray = fx.make();
    tray->setup();
    ASSERT_NE(fx.icon(), nullptr);
    // Panels of the desktops' dark and light schemes.
    const QColor darkPanel(0x24, 0x24, 0x24);
    const QColor lightPanel(0xEB, 0xEB, 0xEB);
    EXPECT_GE(trayIconContrast(fx.icon()->icon(), darkPanel), 3.0);
    EXPECT_TRUE(fx.icon()->icon().pixmap(QSize(36, 36)).save(Testing::screenshotPath(QStringLiteral("tray-icon-dark-panel.png"))));

    ASSERT_TRUE(portal->change(Testing::StandInSettingsPortal::appearance, QStringLiteral("color-scheme"), 0u));
    EXPECT_TRUE(processEventsUntil([&] { return trayIconContrast(fx.icon()->icon(), lightPanel) >= 3.0; }))
        << trayIconContrast(fx.icon()->icon(), lightPanel);
    EXPECT_TRUE(fx.icon()->icon().pixmap(QSize(36, 36)).save(Testing::screenshotPath(QStringLiteral("tray-icon-light-panel.png"))));
    start.windowThemes().setPreferences(DesignThemePreference::system, DesignMotionPreference::system);
}

TEST_F(DesktopStartAppearance, WithoutAPortalTheWindowsAreLight) {
    LQBatchRenameDesktopStart start(Testing::qtTestApplication(), *clientConnection);
    Windows windows;
    QTest::qWait(50);
    EXPECT_TRUE(processEventsUntil([&] { return windows.allLight(); }));
    EXPECT_EQ(start.appearance().current().colorScheme, DesignColorScheme::light);
}

// The latin letters of `text` that make a word (an English text), e.g. "Look in"; empty when none.
QString englishWordsOf(const QString& text) {
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    QStringList words;
    for (auto it = word.globalMatch(text); it.hasNext();) words << it.next().captured();
    return words.join(QLatin1Char(' '));
}

// Every text a dialog shows in its labels, buttons, fields' menus and its file list's columns.
QStringList shownTexts(QWidget& dialog) {
    QStringList texts{dialog.windowTitle()};
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->isVisible()) texts << label->text();
    }
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        if (button->isVisible()) texts << button->text() << button->toolTip();
    }
    return texts;
}

// Qt's own texts (file dialogs, message boxes, text-field menus, the file list's type column) are
// the program's language, Chinese, under a user's English locale as under any other.
TEST(DesktopStartLanguage, QtsOwnDialogsSpeakTheProgramsLanguageUnderAnEnglishLocale) {
    QApplication& application = Testing::qtTestApplication();
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDBusConnection noBus = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                               QStringLiteral("start-no-bus"));
    {
        LQBatchRenameDesktopStart start(application, noBus);
        ASSERT_TRUE(start.hasQtTranslations()) << "Qt's catalogues are missing (Debian: qt6-translations-l10n)";

        TestSupport::TemporaryFolder folder;
        QDir(QString::fromStdString(folder.path())).mkdir(QStringLiteral("相册"));
        QFileDialog dialog(nullptr, QStringLiteral("选择文件"), QString::fromStdString(folder.path()));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setViewMode(QFileDialog::Detail);
        dialog.show();
        auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) == 1; }, 20000));
        const QModelIndex album = list->model()->index(0, 0, list->rootIndex());
        EXPECT_EQ(album.data().toString(), QStringLiteral("相册"));
        EXPECT_EQ(album.siblingAtColumn(2).data().toString(), QStringLiteral("文件夹"));
        for (int column = 0; column < list->model()->columnCount(); ++column) {
            const QString header = list->model()->headerData(column, Qt::Horizontal).toString();
            EXPECT_TRUE(englishWordsOf(header).isEmpty()) << header.toStdString();
        }
        for (const QString& text : shownTexts(dialog)) {
            EXPECT_TRUE(englishWordsOf(text).isEmpty()) << "file dialog: " << text.toStdString();
        }
        dialog.close();

        QMessageBox box(QMessageBox::Question, QStringLiteral("提示"), QStringLiteral("是否继续？"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::Ok);
        box.show();
        for (const QString& text : shownTexts(box)) {
            EXPECT_TRUE(englishWordsOf(text).isEmpty()) << "message box: " << text.toStdString();
        }
        box.close();

        QLineEdit field;
        std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
        for (QAction* action : menu->actions()) {
            // The shortcut after the tab ("Ctrl+Z") names keys, not words of a language.
            const QString words = action->text().section(QLatin1Char('\t'), 0, 0);
            EXPECT_TRUE(englishWordsOf(words).isEmpty()) << "field menu: " << action->text().toStdString();
        }
    }
    QLocale::setDefault(before);
    QDBusConnection::disconnectFromBus(QStringLiteral("start-no-bus"));
}

// The program's real resources give the windows, the tray and the title bar the product's pictures.
TEST(DesktopStartIcons, TheProgramsResourcesGiveWindowTrayAndLogoTheProductsPictures) {
    QApplication& application = Testing::qtTestApplication();
    const QDBusConnection noBus = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                               QStringLiteral("start-icons-no-bus"));
    LQBatchRenameDesktopStart start(application, noBus);
    EXPECT_FALSE(QGuiApplication::windowIcon().isNull());
    EXPECT_FALSE(QGuiApplication::windowIcon().pixmap(64, 64).isNull());

    TestSupport::TemporaryFolder configHome;
    const Infrastructure::BundleInformation bundle = Infrastructure::BundleInformation::application(
        [&](std::string_view name) -> std::optional<std::string> {
            if (name == "XDG_CONFIG_HOME") return configHome.path();
            return std::nullopt;
        },
        Infrastructure::LinuxFileSystemCalls::shared());
    const Utility::UtilityConfiguration configuration =
        LQBatchRenameUtilityConfiguration::make(LQBatchRenameUtilityConfiguration::Channel::dmg, bundle, {});
    ASSERT_TRUE(configuration.shellBranding.trayIcon.has_value());
    for (const auto appearance : {Utility::UtilityStatusBarAppearance::light, Utility::UtilityStatusBarAppearance::dark}) {
        const QIcon tray = Views::QtStatusIconImages::resolve(*configuration.shellBranding.trayIcon, appearance, 18);
        EXPECT_FALSE(tray.isNull()) << "the tray would show the placeholder";
    }
    ASSERT_TRUE(configuration.shellBranding.logo.has_value());
    const Utility::UtilityImage logo = Utility::UtilityImage::fromSource(*configuration.shellBranding.logo);
    EXPECT_FALSE(logo.isNull());
    QDBusConnection::disconnectFromBus(QStringLiteral("start-icons-no-bus"));
}

} // namespace
} // namespace LQBatchRename
