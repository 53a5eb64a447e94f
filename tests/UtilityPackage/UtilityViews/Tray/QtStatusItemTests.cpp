// The Qt status icon offscreen: its object name, image, menu and clicks through the tray manager,
// the icon images by source and appearance, and the custom panel.

#include "TrayViewTestSupport.h"
#include "UtilityPackage/UtilityViews/QtSupport/QtTrayPanelContent.h"
#include "UtilityPackage/UtilityViews/Tray/QtPanelScheme.h"
#include "UtilityPackage/UtilityViews/Tray/QtStatusIconImages.h"
#include "UtilityPackage/UtilityViews/Tray/QtStatusItem.h"
#include "UtilityPackage/UtilityViews/Tray/QtStatusPanel.h"
#include "support/TemporaryFolder.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

namespace LQBatchRename::Views {
namespace {

using namespace TrayViewTesting;
using Utility::ImageSource;
using Utility::UtilityStatusBarAppearance;
using Lines = std::vector<std::string>;

// The colour at the middle of the icon's 18-pixel image.
QColor centreColour(const QIcon& icon) {
    // The pixmap may come back in another size than the 18 asked for, so the middle is taken from
    // the image's own width and height; at 18 by 18 that is pixel (9, 9). A null icon gives an
    // invalid colour, which matches none of the expected ones.
    const QImage image = icon.pixmap(QSize(18, 18)).toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Flattens a menu into comparable text, one line per action in menu order. The shortcut follows
// the text after a space, so an entry "退出" with Ctrl+Q reads "退出 Ctrl+Q", and a disabled entry
// would end in " (disabled)". QKeySequence::toString defaults to its portable form, which keeps
// the expected lines the same on each platform.
Lines actionLines(const QMenu& menu) {
    Lines lines;
    for (const QAction* action : menu.actions()) {
        // Separators are sorted out first, so they never get a shortcut or a disabled suffix.
        if (action->isSeparator()) {
            lines.push_back("---");
            continue;
        }
        std::string line = action->text().toStdString();
        if (!action->shortcut().isEmpty()) line += " " + action->shortcut().toString().toStdString();
        if (!action->isEnabled()) line += " (disabled)";
        lines.push_back(line);
    }
    return lines;
}

// Matches the bare action text, without the shortcut that actionLines appends: the quit entry is
// found as "退出", not "退出 Ctrl+Q". The result is null when nothing matches, and the callers
// dereference it at once, so the name must be one the menu holds.
QAction* actionNamed(QMenu& menu, const char* text) {
    for (QAction* action : menu.actions()) {
        if (action->text() == QString::fromUtf8(text)) return action;
    }
    return nullptr;
}

TEST(QtStatusIcon, IsFoundByItsNameCarriesTheMenuAndALeftClickOpensTheHomeWindow) {
    QtTrayFixture fx;
    // With neither a tray icon nor a logo configured, the image checked below can only come from
    // the fallback symbol. Both are cleared before the tray is made.
    fx.configuration.shellBranding.trayIcon = std::nullopt;
    fx.configuration.shellBranding.logo = std::nullopt;
    auto tray = fx.make(Utility::UtilityTrayPresentation::systemMenu(
        {Utility::UtilityTrayMenuItem{"使用教程", [](const Utility::UtilityTrayMenuItemContext& context) {
                                          context.showMessage("教程");
                                      }}}));
    tray->setup();
    QSystemTrayIcon* icon = fx.icon();
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->icon().isNull()) << "the symbol \"app\" from our resources";
    ASSERT_NE(icon->contextMenu(), nullptr);
    QMenu& menu = *icon->contextMenu();
    EXPECT_EQ(menu.objectName(), "utility.tray.menu");
    EXPECT_EQ(actionLines(menu), (Lines{"打开主窗口", "---", "使用教程", "---", "帮助中心", "---", "退出 Ctrl+Q"}));

    // Triggering the actions directly runs the same signal a user's choice would, with no need to
    // open the menu. The three effects are then compared in one go, which also fixes their order.
    actionNamed(menu, "使用教程")->trigger();
    actionNamed(menu, "帮助中心")->trigger();
    actionNamed(menu, "退出")->trigger();
    EXPECT_EQ(fx.log.take(), (Lines{"showMessage 教程", "browser https://www.example.com/help tray.helpCenter",
                                    "exitApplication"}));

    // No platform delivers clicks offscreen, so the test emits the icon's signal itself; Trigger
    // is Qt's reason for a plain left click.
    emit icon->activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(fx.log.take(), (Lines{"activate", "openHome"}));
    // A right click is left to the context menu attached to the icon, and a middle click has no
    // meaning here, so neither may log an action.
    emit icon->activated(QSystemTrayIcon::Context);
    emit icon->activated(QSystemTrayIcon::MiddleClick);
    EXPECT_EQ(fx.log.take(), Lines{});
}

TEST(QtStatusIcon, OffscreenThereIsNoTrayHostSoTheIconDoesNotCountAsVisible) {
    QtTrayFixture fx;
    // The last expectation holds only without a tray host, so the test stops here if the platform
    // turns out to have one.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    auto tray = fx.make();
    tray->setup();
    EXPECT_TRUE(tray->isIconShown());
    EXPECT_FALSE(tray->isIconVisible());
}

TEST(QtStatusIcon, HidingDeletesTheIconOnceItsSignalHasReturned) {
    QtTrayFixture fx;
    // Declared before it is made because the menu entry's callback captures it by reference; the
    // callback first runs at the trigger below, when the pointer is set.
    std::shared_ptr<Utility::TrayManager> tray;
    fx.configuration.apiEndpoints.supportURL.clear();
    tray = fx.make(Utility::UtilityTrayPresentation::systemMenu(
        {Utility::UtilityTrayMenuItem{"隐藏", [&](const Utility::UtilityTrayMenuItemContext&) { tray->setVisible(false); }}}));
    tray->setup();
    // QPointer turns null when its object is destroyed, which lets the test watch the deletion
    // without touching freed memory.
    QPointer<QSystemTrayIcon> icon = fx.icon();
    ASSERT_TRUE(icon);
    QPointer<QMenu> menu = icon->contextMenu();
    // The entry removes the icon and its menu from inside the menu's own signal.
    actionNamed(*menu, "隐藏")->trigger();
    // The state changes at once, while the objects go later from the event loop. Deleting the menu
    // right away would return control into a destroyed sender.
    EXPECT_FALSE(tray->isIconShown());
    ASSERT_TRUE(processEventsUntil([&] { return !icon && !menu; }));

    // Showing again makes a new icon, clicked from inside its own signal into hiding.
    tray->updatePresentation(Utility::UtilityTrayPresentation::systemMenu({}));
    tray->setVisible(true);
    ASSERT_NE(fx.icon(), nullptr);
    fx.log.take();
    // The handler is connected without a receiver object, so the connection lasts until the icon
    // itself is destroyed.
    QObject::connect(fx.icon(), &QSystemTrayIcon::activated, [&] { tray->setVisible(false); });
    emit fx.icon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(tray->isIconShown());
    EXPECT_TRUE(processEventsUntil([&] { return fx.icon() == nullptr; }));
}

// Images by source, for a light and a dark status area: the bundle's assets (and their dark
// variants), local files, our symbols; everything else resolves to nothing.
struct ImageCase {
    const char* name;
    // A function rather than a plain source, because the table is built before the test's
    // temporary folder exists; the test passes the folder in when it runs.
    std::function<ImageSource(const std::string& folder)> source;
    UtilityStatusBarAppearance appearance;
    std::optional<QColor> centre; // absent: no image
};
// GoogleTest finds this by argument lookup and prints the row's name in failures instead of the
// raw bytes of the struct.
void PrintTo(const ImageCase& row, std::ostream* out) { *out << row.name; }

class QtStatusIconImage : public ::testing::TestWithParam<ImageCase> {};

TEST_P(QtStatusIconImage, ResolvesTheSourceForTheAppearance) {
    // QPixmap and QIcon need a running GUI application, and this test has no QtTrayFixture.
    Testing::qtTestApplication();
    TestSupport::TemporaryFolder folder;
    const QString base = QString::fromStdString(folder.path());
    {
        // The enclosing block matters: the QFile destructors flush and close the files at its end,
        // before the resolver reads them. The 9-pixel drawing is half the requested size, so the
        // size check below also covers scaling up.
        QFile svg(base + "/blue.svg");
        ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
        svg.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="9" height="9"><rect width="9" height="9" fill="#0000FF"/></svg>)");
        // Twice as wide as tall: fitted into 18 pixels with its proportions kept it covers 18 by
        // 9, yet the icon must still report 18 by 18 and be green at its centre.
        QImage green(32, 16, QImage::Format_ARGB32);
        green.fill(QColor(0, 255, 0));
        ASSERT_TRUE(green.save(base + "/green.png"));
        QFile broken(base + "/broken.png");
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        // The file exists and can be opened but not decoded, which sets this case apart from the
        // missing file.
        broken.write("not an image");
    }
    const ImageCase& row = GetParam();
    const QIcon icon = QtStatusIconImages::resolve(row.source(base.toStdString()), row.appearance, 18);
    // Returning here also protects the dereference of the centre colour below.
    if (!row.centre) {
        EXPECT_TRUE(icon.isNull());
        return;
    }
    ASSERT_FALSE(icon.isNull());
    // value(0) yields an invalid size for an empty list, so an icon without sizes fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(icon.availableSizes().value(0), QSize(18, 18));
    EXPECT_EQ(centreColour(icon), *row.centre);
}

const auto light = UtilityStatusBarAppearance::light;
const auto dark = UtilityStatusBarAppearance::dark;
ImageSource asset(std::string name, std::optional<std::string> bundle) { return ImageSource::assetName(name, bundle); }
// Wraps a source that does not depend on the folder. It is captured by value, since the table's
// temporaries are gone when the test calls the function.
auto fixed(ImageSource source) {
    return [source](const std::string&) { return source; };
}
auto file(std::string name) {
    return [name](const std::string& folder) {
        return ImageSource::fileURL(QUrl::fromLocalFile(QString::fromStdString(folder + "/" + name)).toString().toStdString());
    };
}

// The TrayIcon asset is black in its light form and white in its dark one, so the centre pixel
// tells which was picked; LightOnly is red and must serve a dark area too. The name with "../"
// points back at the same bundle, so an empty result shows that such names are refused rather than
// followed. The last argument turns each row's name into the test's name, so names must be unique
// and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, QtStatusIconImage,
    ::testing::Values(
        ImageCase{"AssetLight", fixed(asset("TrayIcon", "com.example.tray")), light, QColor(0, 0, 0)},
        ImageCase{"AssetDarkVariant", fixed(asset("TrayIcon", "com.example.tray")), dark, QColor(255, 255, 255)},
        ImageCase{"AssetWithoutDarkVariantInDark", fixed(asset("LightOnly", "com.example.tray")), dark, QColor(255, 0, 0)},
        ImageCase{"AssetBundleTrimmed", fixed(asset("TrayIcon", "  com.example.tray\n")), light, QColor(0, 0, 0)},
        ImageCase{"AssetWithoutBundle", fixed(asset("TrayIcon", std::nullopt)), light, std::nullopt},
        ImageCase{"AssetWithBlankBundle", fixed(asset("TrayIcon", " \t")), light, std::nullopt},
        ImageCase{"AssetOfAnUnknownBundle", fixed(asset("TrayIcon", "com.example.other")), light, std::nullopt},
        ImageCase{"AssetNotInTheBundle", fixed(asset("Logo", "com.example.tray")), light, std::nullopt},
        ImageCase{"AssetNameLeavingTheBundle", fixed(asset("../com.example.tray/TrayIcon", "com.example.tray")), light,
                  std::nullopt},
        ImageCase{"SvgFile", file("blue.svg"), light, QColor(0, 0, 255)},
        ImageCase{"PngFileKeepsItsProportions", file("green.png"), light, QColor(0, 255, 0)},
        ImageCase{"UnreadableFile", file("broken.png"), light, std::nullopt},
        ImageCase{"MissingFile", file("absent.svg"), light, std::nullopt},
        ImageCase{"RemoteAddress", fixed(ImageSource::fileURL("https://www.example.com/icon.svg")), light, std::nullopt},
        ImageCase{"UnknownSymbol", fixed(ImageSource::systemSymbolName("gearshape")), light, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QtStatusIconImage, TheFallbackSymbolResolvesForEitherAppearance) {
    Testing::qtTestApplication();
    for (const auto appearance : {light, dark}) {
        const QIcon icon = QtStatusIconImages::resolve(ImageSource::systemSymbolName("app"), appearance, 18);
        ASSERT_FALSE(icon.isNull());
        // A symbol that failed to draw could still give a non-null icon of transparent pixels,
        // hence the check of the alpha value.
        EXPECT_EQ(centreColour(icon).alpha(), 255) << "drawn, not transparent";
    }
}

TEST(QtStatusIcon, APaletteTurnedDarkRedrawsTheIconWithTheDarkVariant) {
    QtTrayFixture fx;
    fx.configuration.shellBranding.trayIcon = ImageSource::assetName("TrayIcon", "com.example.tray");
    // The palette belongs to the whole application, so it is saved here and put back at the end,
    // or later tests would inherit the dark one.
    const QPalette original = QApplication::palette();
    QPalette lightPalette = original;
    lightPalette.setColor(QPalette::Window, QColor(240, 240, 240));
    QApplication::setPalette(lightPalette);
    auto tray = fx.make();
    tray->setup();
    ASSERT_NE(fx.icon(), nullptr);
    EXPECT_EQ(centreColour(fx.icon()->icon()), QColor(0, 0, 0));

    QPalette darkPalette = lightPalette;
    darkPalette.setColor(QPalette::Window, QColor(30, 30, 30));
    QApplication::setPalette(darkPalette);
    // The redraw arrives through the event loop, so the colour is polled rather than read once.
    EXPECT_TRUE(processEventsUntil([&] { return centreColour(fx.icon()->icon()) == QColor(255, 255, 255); }));
    QApplication::setPalette(original);
    // If the original palette is itself dark (window lightness below 128 of 255), the icon rightly
    // stays white after the restore; the second condition accepts that.
    EXPECT_TRUE(processEventsUntil([&] { return centreColour(fx.icon()->icon()) != QColor(255, 255, 255) || original.color(QPalette::Window).lightness() < 128; }));
}

// A panel whose scheme the test sets.
class SetPanelScheme final : public QtPanelScheme {
public:
    UtilityStatusBarAppearance current() const override { return scheme; }
    // The value is stored before the signal goes out, because changed() carries no argument and a
    // listener asking current() from its slot must get the new scheme.
    void turn(UtilityStatusBarAppearance to) {
        scheme = to;
        Q_EMIT changed();
    }
    UtilityStatusBarAppearance scheme = UtilityStatusBarAppearance::dark;
};

// Given the panel's scheme, the icon is drawn for the panel: a dark panel gets the dark variant even
// while the program keeps a light palette, and the panel's change redraws it.
TEST(QtStatusIcon, ThePanelsSchemeNotTheProgramsPaletteChoosesTheVariant) {
    QtTrayFixture fx;
    fx.configuration.shellBranding.trayIcon = ImageSource::assetName("TrayIcon", "com.example.tray");
    const QPalette original = QApplication::palette();
    QPalette lightPalette = original;
    lightPalette.setColor(QPalette::Window, QColor(240, 240, 240));
    QApplication::setPalette(lightPalette);
    SetPanelScheme panel;
    // Set before setup, so that the very first image is already drawn for the panel.
    fx.statusBar->setPanelScheme(&panel);
    auto tray = fx.make();
    tray->setup();
    ASSERT_NE(fx.icon(), nullptr);
    // The palette is light, so white can only come from the panel's scheme.
    EXPECT_EQ(centreColour(fx.icon()->icon()), QColor(255, 255, 255)) << "the dark panel's variant";

    panel.turn(UtilityStatusBarAppearance::light);
    EXPECT_TRUE(processEventsUntil([&] { return centreColour(fx.icon()->icon()) == QColor(0, 0, 0); }));
    // The program's palette turning dark does not change what the light panel gets.
    QPalette darkPalette = lightPalette;
    darkPalette.setColor(QPalette::Window, QColor(30, 30, 30));
    QApplication::setPalette(darkPalette);
    // The condition is never true, so this runs the event loop for the whole time limit and gives
    // an unwanted redraw the chance to happen before the colour is checked.
    processEventsUntil([] { return false; }, 200);
    EXPECT_EQ(centreColour(fx.icon()->icon()), QColor(0, 0, 0));
    QApplication::setPalette(original);
}

// The custom panel: built from the host's widget once per installation, opened and closed by
// either click and by its own dismiss, gone with its presentation.
TEST(QtStatusPanel, EitherClickTogglesAPopupOfTheContentSizeWithTheHostsWidget) {
    QtTrayFixture fx;
    int built = 0;
    // Keeps the context handed to the builder, so the test can later call its dismiss from outside
    // the panel.
    std::optional<Utility::UtilityTrayCustomPresentationContext> panelContext;
    auto presentation = Utility::UtilityTrayPresentation::customPanel(makeQtTrayCustomPresentation(
        {300, 200}, [&](const Utility::UtilityTrayCustomPresentationContext& context) {
            ++built;
            panelContext = context;
            auto label = std::make_unique<QLabel>(QStringLiteral("host panel"));
            label->setObjectName(QStringLiteral("host.panel"));
            return label;
        }));
    auto tray = fx.make(std::move(presentation));
    tray->updateShellContext(Utility::UtilityShellContext{});
    tray->setup();
    QSystemTrayIcon* icon = fx.icon();
    ASSERT_NE(icon, nullptr);
    // With a context menu attached, a right click would belong to the menu rather than toggle the
    // panel.
    EXPECT_EQ(icon->contextMenu(), nullptr);

    emit icon->activated(QSystemTrayIcon::Trigger);
    QWidget* panel = nullptr;
    // The list covers the whole application and includes hidden windows, so both the name and the
    // visibility are checked.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QtStatusPanel::objectName && widget->isVisible()) panel = widget;
    }
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->size(), QSize(300, 200));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Popup));
    auto* label = panel->findChild<QLabel*>(QStringLiteral("host.panel"));
    ASSERT_NE(label, nullptr);
    // The host's widget fills the panel completely, with no margin taken from the 300 by 200.
    EXPECT_EQ(label->size(), QSize(300, 200));

    // Closing only hides the panel: the same pointer is used again below, and the second opening
    // must not call the builder again.
    emit icon->activated(QSystemTrayIcon::Context);
    EXPECT_FALSE(panel->isVisible());
    emit icon->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(built, 1);
    ASSERT_TRUE(panelContext);
    panelContext->dismiss();
    EXPECT_FALSE(panel->isVisible());

    // Back to the system menu: the panel goes, the menu returns.
    QPointer<QWidget> gone = panel;
    tray->updatePresentation(Utility::UtilityTrayPresentation::systemMenu({}));
    // The icon pointer taken at the start is still used here: switching the presentation keeps the
    // icon and changes only what is attached to it.
    EXPECT_NE(icon->contextMenu(), nullptr);
    EXPECT_TRUE(processEventsUntil([&] { return !gone; }));
}

TEST(QtStatusPanel, AButtonInThePanelMaySwitchThePresentationAway) {
    QtTrayFixture fx;
    std::shared_ptr<Utility::TrayManager> tray;
    QPointer<QPushButton> button;
    auto presentation = Utility::UtilityTrayPresentation::customPanel(makeQtTrayCustomPresentation(
        {120, 40}, [&](const Utility::UtilityTrayCustomPresentationContext&) {
            auto made = std::make_unique<QPushButton>(QStringLiteral("菜单"));
            QObject::connect(made.get(), &QPushButton::clicked,
                             [&] { tray->updatePresentation(Utility::UtilityTrayPresentation::systemMenu({})); });
            // Noted before ownership passes to the panel, so the test can click the button and
            // later see it destroyed.
            button = made.get();
            return made;
        }));
    tray = fx.make(std::move(presentation));
    tray->updateShellContext(Utility::UtilityShellContext{});
    tray->setup();
    emit fx.icon()->activated(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(button);
    // click() runs the handler synchronously, so the presentation is replaced while the button is
    // still emitting. The new mode must hold as soon as it returns, but the button may only be
    // deleted afterwards, from the event loop.
    button->click();
    EXPECT_EQ(tray->activeMode(), Utility::UtilityTrayPresentationMode::systemMenu);
    EXPECT_TRUE(processEventsUntil([&] { return !button; }));
}

} // namespace
} // namespace LQBatchRename::Views
