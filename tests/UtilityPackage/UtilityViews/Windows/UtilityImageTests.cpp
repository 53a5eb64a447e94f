/*
 * Runs a table of image sources through UtilityImage::fromSource and compares the origin each one
 * reports, then checks how a loaded image is fitted into a box. In the table, asset names that
 * match nothing give no image, while file addresses that cannot be used end at the app symbol.
 */
#include "UtilityPackage/UtilityViews/Windows/UtilityImage.h"

#include "support/QtTestApplication.h"

#include <gtest/gtest.h>

#include <string>

namespace Utility {
namespace {

struct SourceCase {
    const char* name;
    ImageSource source;
    const char* expectedOrigin; // empty: no image
};

class ImageFromSource : public ::testing::TestWithParam<SourceCase> {};

TEST_P(ImageFromSource, FindsAssetsSymbolsAndFilesWhereTheyLive) {
    LQBatchRename::Testing::qtTestApplication();
    const auto& c = GetParam();
    const UtilityImage image = UtilityImage::fromSource(c.source);
    EXPECT_EQ(image.origin().toStdString(), c.expectedOrigin);
    // Ties the two answers together in both directions: an image with no origin must be null, and
    // one with an origin must not be.
    EXPECT_EQ(image.isNull(), std::string(c.expectedOrigin).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ImageFromSource,
    ::testing::Values(
        SourceCase{"MainBundleAsset", ImageSource::assetName("AppLogo"), ":/assets/AppLogo.svg"},
        SourceCase{"BlankBundleIdentifierMeansTheMainBundle", ImageSource::assetName("AppLogo", " \t "), ":/assets/AppLogo.svg"},
        SourceCase{"UnknownBundleFallsBackToTheMainBundle", ImageSource::assetName("AppLogo", "com.example.absent"), ":/assets/AppLogo.svg"},
        SourceCase{"AssetNameIsUsedAsWritten", ImageSource::assetName(" AppLogo"), ""},
        SourceCase{"MissingAsset", ImageSource::assetName("NoSuchAsset"), ""},
        SourceCase{"OwnSymbol", ImageSource::systemSymbolName("app"), ":/utility/symbols/app.svg"},
        SourceCase{"MissingFileShowsTheAppSymbol", ImageSource::fileURL("file:///nonexistent/logo.png"), ":/utility/symbols/app.svg"},
        SourceCase{"RemoteAddressIsNeverFetched", ImageSource::fileURL("https://example.com/logo.png"), ":/utility/symbols/app.svg"},
        SourceCase{"NotAnImageFile", ImageSource::fileURL("file:///etc/passwd"), ":/utility/symbols/app.svg"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UtilityImage, FitsInsideABoxKeepingItsProportions) {
    LQBatchRename::Testing::qtTestApplication();
    const UtilityImage illustration = UtilityImage::shellImage(QStringLiteral("splash_slogan"));
    ASSERT_FALSE(illustration.isNull());
    EXPECT_EQ(illustration.size(), QSizeF(161, 114));
    // Width allows factor 1 and height 2, so the smaller one wins; the spare 228 - 114 = 114 is
    // halved, giving y = 57.
    EXPECT_EQ(illustration.fittedRect(QRectF(0, 0, 161, 228)), QRectF(0, 57, 161, 114));
    // Here the height limits: 322 - 161 = 161 spare, half of it 80.5, added to the box's own left
    // edge of 10.
    EXPECT_EQ(illustration.fittedRect(QRectF(10, 10, 322, 114)), QRectF(10 + 80.5, 10, 161, 114));
}

} // namespace
} // namespace Utility
