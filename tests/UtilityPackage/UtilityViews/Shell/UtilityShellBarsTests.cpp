/*
 * Checks the title bar, the bottom bar and their buttons as single widgets, without the shell
 * around them. BarsContextFixture supplies the context, the shared runtime and update states, and
 * a list of calls in which clicks are recorded. RecordingImageLoader keeps the avatar's requests
 * so that a test can answer them late, with a picture or with a failure. Positions are checked as
 * sums of insets and sizes, and colours are read back from grabbed pixels.
 */
#include "UtilityPackage/UtilityViews/Shell/UtilityShellBars.h"
#include "UtilityPackage/UtilityViews/Shell/UtilityShellColorAssets.h"

#include "ShellBarsTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QPalette>
#include <QImage>

namespace Utility {
namespace {

using Testing::BarsContextFixture;
using Testing::RecordingImageLoader;

// Only the title, the bottom bar's colour and its opacity vary between tests; the rest of the
// branding is fixed.
ShellBranding utilityShellBarsBranding(std::string title = "批量重命名", std::string bottomColor = "#F7F7F8", double opacity = 1) {
    return ShellBranding(std::nullopt, std::move(title), ColorSource::hex("#FFFFFF"), 1, ColorSource::hex(bottomColor),
                         opacity);
}

// The user id is the same each time, so two users made here differ in their picture alone.
UserData userWithPicture(std::optional<std::string> picture) {
    UserData user;
    user.userId = "u1";
    user.headPortrait = std::move(picture);
    return user;
}

TEST(UtilityUserAvatarButton, ShowsOnlyThePictureOfTheCurrentRevision) {
    BarsContextFixture fixture;
    fixture.runtimeState->setUserData(userWithPicture("https://img.example/a.png"));
    auto loader = std::make_shared<RecordingImageLoader>();
    UtilityUserAvatarButton avatar(fixture.context(), loader);
    // The user was set before the button was made, so construction itself asks for the first
    // picture. It doesn't raise the revision, which is 1 only after the next change.
    ASSERT_EQ(loader->requests.size(), 1u);
    EXPECT_EQ(loader->requests[0].address, QStringLiteral("https://img.example/a.png"));

    fixture.runtimeState->setUserData(userWithPicture("https://img.example/b.png"));
    // No events are run in between: the button follows the runtime state inside the setter.
    EXPECT_EQ(avatar.avatarStateRevision(), 1);
    ASSERT_EQ(loader->requests.size(), 2u);
    EXPECT_TRUE(loader->requests[0].handle.expired()) << "the replaced fetch is cancelled";

    // The old fetch answers late: it must not reach the new identity.
    loader->requests[0].completion(Testing::solidImage(Qt::red));
    // The recorded completion can still be called after its handle expired, so the button itself
    // has to ignore an answer that belongs to an earlier revision.
    EXPECT_TRUE(avatar.shownPicture().isNull());
    loader->requests[1].completion(Testing::solidImage(Qt::blue));
    ASSERT_FALSE(avatar.shownPicture().isNull());
    EXPECT_EQ(avatar.shownPicture().pixelColor(0, 0), QColor(Qt::blue));

    // Sign-out: the default avatar again, nothing fetched.
    fixture.runtimeState->clearUserData();
    EXPECT_EQ(avatar.avatarStateRevision(), 2);
    EXPECT_TRUE(avatar.shownPicture().isNull());
    // Signing out raises the revision but has no address to fetch, so the count stays at two.
    EXPECT_EQ(loader->requests.size(), 2u);

    // A failed fetch keeps the default avatar.
    fixture.runtimeState->setUserData(userWithPicture("https://img.example/c.png"));
    // back() is the request for c.png, the third; a null image reports its failure.
    loader->requests.back().completion(QImage());
    EXPECT_TRUE(avatar.shownPicture().isNull());
}

TEST(UtilityUserAvatarButton, UnfetchableAddressesShowTheDefaultAvatarAndClicksStillWork) {
    BarsContextFixture fixture;
    auto loader = std::make_shared<RecordingImageLoader>();
    UtilityUserAvatarButton avatar(fixture.context(), loader);
    // An empty address, a scheme other than http and text that is no URL. Each still counts as a
    // change, hence revision 3, but none reaches the loader.
    for (const char* address : {"", "file:///etc/hostname", "not a url"}) {
        fixture.runtimeState->setUserData(userWithPicture(address));
    }
    EXPECT_EQ(avatar.avatarStateRevision(), 3);
    EXPECT_TRUE(loader->requests.empty());

    avatar.resize(avatar.sizeHint());
    EXPECT_EQ(avatar.size(), QSize(31, 26));
    EXPECT_EQ(avatar.accessibleName(), QStringLiteral("用户中心"));
    // The middle of the 31 × 26 button. The click has to work without a picture, as it opens the
    // user centre.
    Testing::click(avatar, {15, 13});
    EXPECT_EQ(*fixture.calls, std::vector<std::string>{"userCenter"});

    const QImage shot = avatar.grab().toImage();
    EXPECT_TRUE(shot.save(Testing::screenshotPath(QStringLiteral("avatar-default.png"))));
    // The default avatar's circle is drawn in the middle, its corners stay empty.
    const QColor background = avatar.palette().color(QPalette::Window);
    EXPECT_NE(shot.pixelColor(15, 13), background);
    // The corner has the window colour, so the default avatar leaves what lies outside its circle
    // unpainted.
    EXPECT_EQ(shot.pixelColor(0, 0), background);
}

TEST(UtilityUserAvatarButton, StoreEditionDrawsNothingAndReactsToNothing) {
    BarsContextFixture fixture;
    fixture.runtimeState->setUserData(userWithPicture("https://img.example/a.png"));
    auto loader = std::make_shared<RecordingImageLoader>();
    // A picture is set both before and after construction, so this covers the first fetch as well
    // as the reaction to changes.
    UtilityUserAvatarButton avatar(fixture.context(DistributionMode::appStore), loader);
    fixture.runtimeState->setUserData(userWithPicture("https://img.example/b.png"));
    EXPECT_TRUE(avatar.isHidden());
    EXPECT_EQ(avatar.sizeHint(), QSize(0, 0));
    // Revision 0 shows that the change above was not even counted, not merely left undrawn.
    EXPECT_EQ(avatar.avatarStateRevision(), 0);
    EXPECT_TRUE(loader->requests.empty());
}

TEST(TitleBarView, GeometryByEdition) {
    BarsContextFixture fixture;
    auto loader = std::make_shared<RecordingImageLoader>();
    TitleBarView bar(utilityShellBarsBranding(), fixture.context(), loader);
    bar.resize(600, 40);
    bar.show();
    EXPECT_EQ(bar.height(), 40);
    EXPECT_EQ(bar.brand()->x(), 92);
    // Centred on whole pixels whatever the font: the brand's height is even and holds a line of its font.
    EXPECT_EQ(bar.brand()->height() % 2, 0);
    EXPECT_GE(bar.brand()->height(), QFontMetrics(bar.brand()->font()).height());
    // 20 is the middle of the 40-high bar. With an even height the halves are whole: a brand 22
    // high would sit at y 9, and 9 + 11 = 20.
    EXPECT_EQ(bar.brand()->y() + bar.brand()->height() / 2, 20);
    // The right inset 16 and the width 31 put the left edge at 553; (40 − 26) / 2 gives the top,
    // 7.
    EXPECT_EQ(bar.avatar()->geometry(), QRect(600 - 16 - 31, 7, 31, 26));
    // In the title bar the avatar sits at the bottom right of its frame.
    EXPECT_EQ(bar.avatar()->avatarRect(), QRect(5, 0, 26, 26));
    // x 570 falls within the avatar, which covers 553 to 583.
    EXPECT_EQ(bar.childAt(600 - 30, 20), bar.avatar());
    EXPECT_TRUE(bar.grab().save(Testing::screenshotPath(QStringLiteral("title-bar-direct.png"))));

    TitleBarView store(utilityShellBarsBranding(), fixture.context(DistributionMode::appStore), loader);
    store.resize(600, 40);
    store.show();
    EXPECT_EQ(store.brand()->x(), 92);
    EXPECT_TRUE(store.avatar()->isHidden());
    // The same point as in the direct edition. childAt() skips hidden widgets, so the click area
    // of the missing avatar goes to dragging the window.
    EXPECT_EQ(store.childAt(600 - 30, 20)->objectName(), QStringLiteral("windowDragArea"));
    EXPECT_TRUE(store.grab().save(Testing::screenshotPath(QStringLiteral("title-bar-store.png"))));
}

// At its own size hint the brand shows its whole title, whatever the title's fractional width.
TEST(TitleBarView, TheBrandAtItsSizeHintShowsTheWholeTitle) {
    // The titles mix wide, narrow and Chinese characters and letter pairs that a font may join,
    // because their widths add up differently. A hint even a fraction too small would cut the
    // title short.
    for (const char* title : {"LQBatchRename for Linux", "Quillix for Linux", "Quil", "批量重命名", "Wi Wi Wi Wi Wi Wi",
                              "iiiiiiiiiiiiiiiiiiiiiiiiii", "Mm Mm Mm Mm fl ffi"}) {
        UtilityTitleBrand brand(utilityShellBarsBranding(title));
        brand.resize(brand.sizeHint());
        EXPECT_EQ(brand.shownTitle().toStdString(), title) << "at " << brand.width();
    }
}

TEST(TitleBarView, LongTitleStaysOnOneLineAndIsElided) {
    BarsContextFixture fixture;
    const std::string title = "一个非常非常长的产品名称，远远超过标题栏能容下的宽度 A very long product title";
    TitleBarView bar(utilityShellBarsBranding(title), fixture.context(), std::make_shared<RecordingImageLoader>());
    // At 260 wide the avatar begins at 260 − 16 − 31 = 213 and the brand at 92, which leaves at
    // most 121 pixels for the title.
    bar.resize(260, 40);
    bar.show();
    const QString shown = bar.brand()->shownTitle();
    EXPECT_NE(shown, QString::fromStdString(title));
    // U+2026 is the single ellipsis character, not three dots.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(bar.brand()->geometry().right(), bar.avatar()->x());
    // Assistive tools still get the whole title when the painted one is cut.
    EXPECT_EQ(bar.brand()->accessibleName(), QString::fromStdString(title));
    EXPECT_TRUE(bar.grab().save(Testing::screenshotPath(QStringLiteral("title-bar-long-title.png"))));
}

TEST(BottomBarView, GeometryClicksAndVersionMark) {
    BarsContextFixture fixture;
    // A version passed in here is shown in place of the context's own; the last test passes
    // nullopt and gets the context's.
    BottomBarView bar(utilityShellBarsBranding(), "1.2.3", "https://bar.example/", fixture.context());
    bar.resize(800, 32);
    bar.show();
    auto* website = bar.websiteButton();
    auto* contact = bar.contactButton();
    auto* version = bar.versionButton();
    EXPECT_EQ(bar.height(), 32);
    // The 28-high link is centred in the 32-high bar, which gives y 2.
    EXPECT_EQ(website->geometry().topLeft(), QPoint(10, 2));
    EXPECT_EQ(website->height(), 28);
    // right() is the last pixel inside the link, so 1 leads to the first one after it, and then
    // comes the gap of 24.
    EXPECT_EQ(contact->x(), website->geometry().right() + 1 + 24);
    // With a right inset of 14 the last pixel of the button is 785.
    EXPECT_EQ(version->geometry().right(), 800 - 14 - 1);
    EXPECT_EQ(version->currentFace().title, "版本号： V1.2.3");
    EXPECT_EQ(version->toolTip(), QStringLiteral("检查更新"));
    EXPECT_EQ(website->toolTip(), QStringLiteral("官方网站"));
    EXPECT_EQ(contact->toolTip(), QStringLiteral("在线客服"));
    EXPECT_TRUE(bar.grab().save(Testing::screenshotPath(QStringLiteral("bottom-bar.png"))));

    // The gap between a link's symbol and its title takes the click.
    Testing::click(*website, {14 + 3, 14});
    // The symbol is 14 wide, so x 17 lands 3 pixels into the gap.
    Testing::click(*contact, {14 + 3, 14});
    Testing::click(*version, {version->width() / 2, 14});
    // The list keeps the order of the clicks, so it also shows that each button triggered its own
    // action once.
    EXPECT_EQ(*fixture.calls, (std::vector<std::string>{"external https://bar.example/", "contact", "prompt"}));

    // The download mark takes room before the text; the button keeps its right edge.
    const int narrow = version->width();
    fixture.updateState->setIsUpdateAvailable(true);
    // The bar stands alone here, so the test asks for the redraw itself after changing the update
    // state.
    bar.refresh();
    // The new width may come only with a later layout pass. The result of the wait is ignored,
    // because the next check fails anyway if the width never changed.
    Testing::waitUntil([&] { return version->width() != narrow; }, 1000);
    // The mark is 14 wide with a gap of 6, so the button grows by 20, and as its right edge stays
    // at 785 the left edge moves.
    EXPECT_EQ(version->width(), narrow + 14 + 6);
    EXPECT_EQ(version->geometry().right(), 800 - 14 - 1);
    EXPECT_TRUE(bar.grab().save(Testing::screenshotPath(QStringLiteral("bottom-bar-update.png"))));
}

TEST(BottomBarView, WebsiteWithoutAddressIsDisabled) {
    BarsContextFixture fixture;
    auto context = fixture.context();
    // Both places an address could come from are emptied: the context's homepage here and the
    // button's own argument below.
    context.homepageURL.reset();
    UtilityOfficialWebsiteButton website(context, std::nullopt, "官方网站");
    website.resize(website.sizeHint());
    EXPECT_FALSE(website.isEnabled());
    // A click on the disabled button must not record a call either.
    Testing::click(website, {5, 14});
    EXPECT_TRUE(fixture.calls->empty());
}

// Relative luminance and contrast as the accessibility guidelines measure them.
double luminance(const QColor& colour) {
    // Undoes the sRGB encoding of one channel: a straight line for very dark values, a power curve
    // above. 0 stays 0 and 1 stays 1.
    const auto channel = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}
double contrast(const QColor& first, const QColor& second) {
    const double a = luminance(first);
    const double b = luminance(second);
    // Taking the larger value first makes the order of the arguments irrelevant. Black on white
    // gives 1.05 / 0.05 = 21, and equal colours give 1.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The links and the version read as text on the program's light bar (its grey ink on its pale grey):
// the strongest pixel of each title reaches 4.5:1 against the bar.
TEST(BottomBarView, TheLinksAndTheVersionAreReadableOnTheLightBar) {
    BarsContextFixture fixture;
    const QColor bar("#F5F5F6");
    UtilityOfficialWebsiteButton website(fixture.context(), std::nullopt, "官方网站");
    UtilityCustomerServiceButton service(fixture.context(), "在线客服");
    UtilityVersionUpdateButton version(fixture.context(), std::nullopt);
    QWidget* const buttons[] = {&website, &service, &version};
    for (QWidget* button : buttons) {
        QPalette palette = button->palette();
        // Fixed ink and background keep the result independent of the desktop theme. The two
        // colours themselves have a contrast of about 5.8, so there is limited room for a button
        // to paint its ink fainter.
        palette.setColor(QPalette::WindowText, QColor("#5F5F64"));
        palette.setColor(QPalette::Window, bar);
        button->setPalette(palette);
        // Without this the grabbed picture might not have the bar's colour behind the text, and
        // the contrast would be measured against the wrong ground.
        button->setAutoFillBackground(true);
        button->resize(button->sizeHint());
        const QImage picture = button->grab().toImage();
        // 1 is the lowest contrast there is. The maximum is taken because smoothed edges blend ink
        // and background, so most pixels of a thin stroke are paler than the ink.
        double best = 1;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) best = std::max(best, contrast(picture.pixelColor(x, y), bar));
        }
        // The class name tells which of the three buttons failed.
        EXPECT_GE(best, 4.5) << button->metaObject()->className();
    }
}

TEST(BottomBarView, BackgroundColourAndOpacity) {
    struct Case {
        ColorSource source;
        double opacity;
        QColor expected;
    };
    // The opacity multiplies the colour's own alpha: 0x80 is 128, and at 0.5 it becomes 64.
    // Opacity 0 keeps the red, green and blue, while a name that is not found gives transparent
    // black. The lower-case name shows that letter case counts.
    const std::vector<Case> cases = {
        {ColorSource::hex("#112233"), 1, QColor(0x11, 0x22, 0x33, 255)},
        {ColorSource::hex("11223380"), 0.5, QColor(0x11, 0x22, 0x33, 64)},
        {ColorSource::hex("#112233"), 0, QColor(0x11, 0x22, 0x33, 0)},
        {ColorSource::assetName("NoSuchColour"), 1, QColor(0, 0, 0, 0)},
        // Named colours come from the shell's colour asset table, looked up verbatim.
        {ColorSource::assetName("BottomBarBackground"), 1, QColor(0xF7, 0xF7, 0xF8, 255)},
        {ColorSource::assetName("TitleBarBackground"), 0.5, QColor(0xF7, 0xF7, 0xF8, 128)},
        {ColorSource::assetName("bottombarbackground"), 1, QColor(0, 0, 0, 0)},
        {ColorSource::assetName(""), 1, QColor(0, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        const QColor colour = utilityBarBackgroundColor(c.source, c.opacity);
        // The mask drops the alpha, which is compared separately with a tolerance of 1, since 0.5
        // × 255 is 127.5 and may round either way.
        EXPECT_EQ(colour.rgb() & 0xFFFFFF, c.expected.rgb() & 0xFFFFFF) << c.source.value();
        EXPECT_NEAR(colour.alpha(), c.expected.alpha(), 1) << c.source.value();
    }

    // The lookup itself reports an unknown name as nullopt; turning that into a transparent colour
    // is left to utilityBarBackgroundColor().
    EXPECT_EQ(utilityNamedColor("NoSuchColour"), std::nullopt);

    BarsContextFixture fixture;
    BottomBarView bar(utilityShellBarsBranding("t", "#336699"), std::nullopt, "https://bar.example/", fixture.context());
    bar.resize(600, 32);
    const QImage shot = bar.grab().toImage();
    // The middle of the bar is free of buttons at this width, so the pixel shows the plain
    // background.
    EXPECT_EQ(shot.pixelColor(300, 16), QColor(0x33, 0x66, 0x99));
    EXPECT_EQ(bar.versionButton()->currentFace().title, "版本号： V1.4.0(120)");
}

} // namespace
} // namespace Utility
