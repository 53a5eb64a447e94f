/*
 * Tests the launch card by rendering it to an image and reading single pixels, then by running its
 * progress bar. Each view is built from a configuration that differs in its logo source, and
 * sampled points are compared with expected colours within a tolerance. Progress has two clocks:
 * the value moves on the timer of an executor, manual or real, while the drawn bar follows through
 * an animation that needs the Qt event loop. Tests that check transparency first install a
 * compositing desktop, which has to outlive the view. The last test covers the parsing of
 * configured colour texts.
 */
#include "UtilityPackage/UtilityViews/Windows/ActivateLoadingView.h"
#include "DesignSystem/Views/DesktopSurface.h"
#include "UtilityPackage/UtilityViews/Windows/UtilityImage.h"

#include "support/ManualMainExecutor.h"
#include "support/QtTestApplication.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace Utility {
namespace {

using namespace std::chrono_literals;

// Everything but the logo is fixed, so a difference between two cards comes from the logo. With
// std::nullopt the view draws its own "AppLogo" picture.
UtilityConfiguration configurationWithLogo(std::optional<ImageSource> logo) {
    return UtilityConfiguration{
        AppIdentity{"批量重命名", "com.example.rename", "1.0.0", std::nullopt, "Example", "© 2026 Example Ltd.",
                    "https://example.com", "", "", std::nullopt, ""},
        APIEndpoints{"", "https://service.example.com", "", "", "https://advice.example.com", "https://example.com",
                     "https://example.com/help", std::nullopt, std::nullopt},
        SigningKeys{"a", "b"},
        DistributionConfiguration{DistributionMode::directDistribution},
        ShellBranding{std::move(logo), "", ColorSource::hex("#FFFFFF"), 1, ColorSource::hex("#F7F7F8"), 1},
        StorageConfiguration{"shell", "config", StorageMode::legacyDirectApplicationSupport()},
        FeatureFlags{true, true, true, false, true}};
}

using LQBatchRename::Testing::screenshotPath;

// A desktop with a compositing manager, where the card keeps its rounded, see-through corners
// (the surface without one is covered with the other rounded windows).
struct CompositingDesktop final : LQBatchRename::DesktopSurfaceQuery {
    CompositingDesktop() = default;
    std::optional<QRect> availableArea(const QWidget&) const override { return std::nullopt; }
    bool isCompositing(const QWidget&) const override { return true; }
};
// Installs the query for one scope and clears it again, so a later test does not inherit it.
// Declare it before the view: locals are destroyed in reverse order, so the view goes while the
// query is still installed.
struct OnACompositingDesktop {
    OnACompositingDesktop() { LQBatchRename::installDesktopSurfaceQuery(std::make_shared<CompositingDesktop>()); }
    ~OnACompositingDesktop() { LQBatchRename::installDesktopSurfaceQuery(nullptr); }
};

// Renders the widget whether or not it is on screen, so a card can be checked before its timer
// starts. ARGB32 holds colours not multiplied by alpha, so the channels compare directly with a
// QColor. A failed save is reported, but the image is still returned.
QImage grabCard(ActivateLoadingView& view, const QString& screenshot) {
    QImage image = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_TRUE(image.save(screenshotPath(screenshot)));
    return image;
}

// Compares the four channels separately, alpha included, so a see-through pixel does not pass for
// an opaque colour. The limit is inclusive: with the default 6, a red of 60 matches 54 and 61 does
// not.
bool near(QRgb pixel, QColor expected, int tolerance = 6) {
    return std::abs(qRed(pixel) - expected.red()) <= tolerance && std::abs(qGreen(pixel) - expected.green()) <= tolerance &&
           std::abs(qBlue(pixel) - expected.blue()) <= tolerance && std::abs(qAlpha(pixel) - expected.alpha()) <= tolerance;
}

std::string describe(QRgb pixel) {
    return "rgba(" + std::to_string(qRed(pixel)) + "," + std::to_string(qGreen(pixel)) + "," + std::to_string(qBlue(pixel)) +
           "," + std::to_string(qAlpha(pixel)) + ")";
}

const QColor barFill = QColor::fromRgbF(0.212f, 0.506f, 1.0f);
const QColor barTrack = QColor::fromRgbF(0.88f, 0.88f, 0.88f);

// Runs the event loop until `done` holds or three seconds pass (the bar's animation is 0.35 s).
template <class Predicate>
bool processEventsUntil(Predicate done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asks once more, so a condition that became true during the last pass still counts after the
    // time limit.
    return done();
}

TEST(ActivateLoadingView, IsAFramelessTranslucentSplashOfTheCardSize) {
    LQBatchRename::Testing::qtTestApplication();
    const OnACompositingDesktop desktop;
    ActivateLoadingView view(configurationWithLogo(std::nullopt));
    EXPECT_EQ(view.size(), QSize(576, 312));
    EXPECT_EQ(view.minimumSize(), view.maximumSize());
    EXPECT_EQ(view.objectName(), QStringLiteral("utility.window.launch"));
    EXPECT_TRUE(view.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(view.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(view.testAttribute(Qt::WA_TranslucentBackground));
}

TEST(ActivateLoadingView, DrawsItsOwnPicturesTheAppLogoAndATenthOfTheBar) {
    LQBatchRename::Testing::qtTestApplication();
    const OnACompositingDesktop desktop;
    for (const char* name : {"splash_bg", "splash_slogan", "pic_highcom"}) {
        const UtilityImage image = UtilityImage::shellImage(QString::fromLatin1(name));
        EXPECT_FALSE(image.isNull()) << name;
        EXPECT_EQ(image.origin(), QStringLiteral(":/utility/shell/%1.svg").arg(QString::fromLatin1(name)));
    }
    ActivateLoadingView view(configurationWithLogo(std::nullopt));
    EXPECT_DOUBLE_EQ(view.progress(), 0.1);
    const QImage card = grabCard(view, QStringLiteral("launch-card-start.png"));
    // Fatal, since the coordinates below are absolute: on a screen scale other than 1 the image
    // would have another size and the samples would miss their targets.
    ASSERT_EQ(card.size(), QSize(576, 312));

    // Rounded corners: outside them the card is clear.
    EXPECT_EQ(qAlpha(card.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(card.pixel(575, 311)), 0);
    // The brand panel's background is "splash_bg" (a pale blue wash), not the card's white.
    const QRgb background = card.pixel(20, 20);
    EXPECT_TRUE(qBlue(background) > qRed(background) + 8 && qBlue(background) > 230) << describe(background);
    // "splash_slogan" is centred at (109.5, 152) of the right panel: its front sheet is #3681FF.
    EXPECT_TRUE(near(card.pixel(358 + 109, 152), QColor(0x36, 0x81, 0xFF))) << describe(card.pixel(358 + 109, 152));
    // The right panel around the picture is white.
    EXPECT_TRUE(near(card.pixel(570, 20), Qt::white)) << describe(card.pixel(570, 20));
    // No logo configured: "AppLogo" fills the 52 × 52 place of the title row.
    ASSERT_TRUE(view.hasLogo());
    const QRectF logo = view.logoRect();
    EXPECT_EQ(logo.size(), QSizeF(52, 52));
    EXPECT_DOUBLE_EQ(logo.left(), 44);
    const QRgb logoTile = card.pixel(qRound(logo.left()) + 6, qRound(logo.center().y()));
    EXPECT_TRUE(qBlue(logoTile) > 200 && qRed(logoTile) < 80) << describe(logoTile);
    // The tagline's "pic_highcom" is an orange disc at (44, 188 …).
    bool sawTagIcon = false;
    for (int y = 188; y < 220 && !sawTagIcon; ++y) {
        for (int x = 44; x < 68 && !sawTagIcon; ++x) sawTagIcon = near(card.pixel(x, y), QColor(0xFF, 0x7A, 0x1A), 10);
    }
    EXPECT_TRUE(sawTagIcon);
    // The bar: its track along the bottom edge, filled to a tenth (57.6 of 576) before the first tick.
    EXPECT_TRUE(near(card.pixel(20, 308), barFill)) << describe(card.pixel(20, 308));
    // x = 56 and x = 60 lie on either side of the edge at 57.6; pixel 57, where the edge falls and
    // the colours may blend, is left out.
    EXPECT_TRUE(near(card.pixel(56, 308), barFill)) << describe(card.pixel(56, 308));
    EXPECT_TRUE(near(card.pixel(60, 308), barTrack)) << describe(card.pixel(60, 308));
    EXPECT_TRUE(near(card.pixel(300, 305), barTrack)) << describe(card.pixel(300, 305));
    // Above the bar, below the panels' content: white.
    EXPECT_TRUE(near(card.pixel(300, 302), Qt::white) || qBlue(card.pixel(300, 302)) > 230) << describe(card.pixel(300, 302));
}

TEST(ActivateLoadingView, ShowsAConfiguredLogoFileFittedIntoItsPlaceAndTheAppSymbolForAnUnreadableOne) {
    LQBatchRename::Testing::qtTestApplication();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The space in the name makes the URL carry %20, so the path has to be decoded before the file
    // can be opened.
    const QString path = folder.filePath(QStringLiteral("wide logo.svg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><rect width="40" height="20" fill="#00AA00"/></svg>)");
    file.close();

    ActivateLoadingView wide(configurationWithLogo(ImageSource::fileURL(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).toStdString())));
    const QImage card = grabCard(wide, QStringLiteral("launch-card-file-logo.png"));
    const QRectF logo = wide.logoRect();
    // The picture is 40 × 20: the smaller of 52 / 40 = 1.3 and 52 / 20 = 2.6 wins, giving 52 × 26.
    EXPECT_EQ(logo.size(), QSizeF(52, 26)) << "scaled to fit inside 52 × 52, proportions kept";
    EXPECT_TRUE(near(card.pixel(qRound(logo.center().x()), qRound(logo.center().y())), QColor(0x00, 0xAA, 0x00)));
    // The wider tolerance makes this negative check stricter, since even a loosely similar green
    // would count as a hit.
    EXPECT_FALSE(near(card.pixel(qRound(logo.center().x()), qRound(logo.top()) - 6), QColor(0x00, 0xAA, 0x00), 40))
        << "nothing above the fitted logo";

    const std::string missing = QUrl::fromLocalFile(folder.filePath(QStringLiteral("missing.png"))).toString(QUrl::FullyEncoded).toStdString();
    ActivateLoadingView unreadable(configurationWithLogo(ImageSource::fileURL(missing)));
    const QImage fallback = grabCard(unreadable, QStringLiteral("launch-card-missing-logo.png"));
    const QRectF symbol = unreadable.logoRect();
    // An unreadable file is treated differently from the unknown asset below: a grey symbol, (142,
    // 142, 147), is drawn in the place instead of leaving it empty.
    EXPECT_TRUE(near(fallback.pixel(qRound(symbol.center().x()), qRound(symbol.center().y())), QColor(0x8E, 0x8E, 0x93)))
        << describe(fallback.pixel(qRound(symbol.center().x()), qRound(symbol.center().y())));

    // An asset the application does not have leaves the place empty rather than failing.
    ActivateLoadingView absent(configurationWithLogo(ImageSource::assetName("NoSuchAsset", "   ")));
    EXPECT_FALSE(absent.hasLogo());
}

TEST(ActivateLoadingView, TheBarFillsOnItsTimerWhenShownAndEndsAtTheCardsWidth) {
    LQBatchRename::Testing::qtTestApplication();
    // Declared before the view, so it outlives the view and the timers started on it. Those timers
    // fire when advance() is called, without waiting in real time.
    LQBatchRename::Fakes::ManualMainExecutor main;
    ActivateLoadingView view(configurationWithLogo(std::nullopt), main);
    main.advance(3s);
    EXPECT_DOUBLE_EQ(view.progress(), 0.1) << "the timer starts when the card comes on screen";

    view.show();
    main.advance(500ms);
    EXPECT_NEAR(view.progress(), 0.3, 1e-9);
    // Hiding and showing midway must still let the bar reach its end, and whatever timers the two
    // shows started must be gone by then, which the pending count checks.
    view.hide();
    view.show(); // on screen again: a second timer
    main.advance(5s);
    EXPECT_EQ(view.progress(), 1.0);
    EXPECT_EQ(main.pendingTimers(), 0u);

    // progress() is already 1 here, but the drawn value catches up through an animation on the
    // real event loop, which advance() does not drive. Grabbing earlier could catch a partly
    // filled bar.
    ASSERT_TRUE(processEventsUntil([&] { return view.displayedProgress() == 1.0; })) << view.displayedProgress();
    const QImage card = grabCard(view, QStringLiteral("launch-card-full.png"));
    EXPECT_TRUE(near(card.pixel(300, 308), barFill)) << describe(card.pixel(300, 308));
    EXPECT_TRUE(near(card.pixel(570, 308), barFill)) << describe(card.pixel(570, 308));
}

TEST(ActivateLoadingView, OnItsOwnTheBarRunsOnTheEventLoopAndItsTimerEndsWithTheView) {
    LQBatchRename::Testing::qtTestApplication();
    auto view = std::make_unique<ActivateLoadingView>(configurationWithLogo(std::nullopt));
    view->show();
    ASSERT_TRUE(processEventsUntil([&] { return view->progress() > 0.2; }));
    // The wait ends at the first value seen above 0.2, so this also checks the step taken: it
    // lands on 0.3 and not beyond.
    EXPECT_NEAR(view->progress(), 0.3, 1e-9);
    view.reset(); // a tick due later reaches nothing
    // Keeps the event loop turning for 700 ms after the view is gone. Nothing is asserted; a
    // leftover tick that touched the deleted view could show up as a crash.
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 700) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(UtilityColor, ConfiguredHexTextsBecomeColoursWithTheOpacityLast) {
    LQBatchRename::Testing::qtTestApplication();
    EXPECT_EQ(utilityColor("#3681FF").rgba(), qRgba(0x36, 0x81, 0xFF, 0xFF));
    // Read as red, green, blue, alpha this is half-transparent red; in Qt's own order it would be
    // an opaque dark blue.
    EXPECT_EQ(utilityColor("FF000080").rgba(), qRgba(0xFF, 0x00, 0x00, 0x80)); // not #AARRGGBB
    EXPECT_EQ(utilityColor("##00FF00##").rgba(), qRgba(0x00, 0xFF, 0x00, 0xFF));
    EXPECT_EQ(utilityColor("zz").rgba(), qRgba(0, 0, 0, 0xFF));
}

} // namespace
} // namespace Utility
