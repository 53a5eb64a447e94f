/*
 * Checks that the pictures the program asks for by name exist, can be drawn and are cached. Names
 * come from the feature tables, the state catalogue and a text scan of the view sources, and are
 * looked up through the path and pixmap functions. Unknown asset names must give nothing, whereas
 * unknown symbol names must give the fallback picture. The file also compares image bytes with
 * recorded digests and with the installed icon, so it needs the source tree at LQ_SOURCE_DIR when
 * it runs.
 */
#include "DesignSystem/Views/DesignAssets.h"

#include "App/Workspace/WorkspaceIconAssets.h"
#include "DesignSystem/Core/BrandAssets.h"
#include "DesignSystem/Core/DesignStateCatalog.h"
#include "support/QtTestApplication.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace LQBatchRename {
namespace {

class DesignAssets : public ::testing::Test {
protected:
    // Qt needs a GUI application object before a QPixmap is made, and the resources are registered
    // before any test looks up a path.
    void SetUp() override {
        Testing::qtTestApplication();
        registerDesignSystemResources();
    }
};

// A file that cannot be opened gives an empty array, the same as an empty file. Callers assert
// that the bytes are not empty, so two failed reads cannot compare as equal.
QByteArray resourceBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(DesignAssets, TheCatalogueHoldsTheBrandImagesEveryHomeTileAndEverySidebarPicture) {
    std::vector<std::string> names{"ProductLogo", "AppIcon", "TrayIcon"};
    // Features without a home tile are skipped. The three brand images and the tiles must make 10,
    // so exactly seven features have one; a tile lost from the mapping would otherwise just
    // shorten the list.
    for (const auto& [feature, title] : kWorkspaceFeatureRaw) {
        if (auto tile = WorkspaceIconAssets::homeTileAsset(feature)) names.emplace_back(*tile);
    }
    ASSERT_EQ(names.size(), 10u);
    names.emplace_back("HomeBackChevron");
    for (const auto& item : WorkspaceIconAssets::sidebarItems) {
        names.emplace_back(item.normalAsset);
        names.emplace_back(item.activeAsset);
    }
    for (const std::string& name : names) {
        const QString path = designAssetPath(name);
        ASSERT_FALSE(path.isEmpty()) << name;
        EXPECT_TRUE(QSvgRenderer(path).isValid()) << name;
        const QImage image = designAssetPixmap(name, QSize(48, 48)).toImage();
        ASSERT_FALSE(image.isNull()) << name;
        // Pixel 24,24 is the middle of the 48 × 48 drawing. A valid SVG can still render as
        // nothing, which the checks above would not notice.
        EXPECT_GT(qAlpha(image.pixel(24, 24)), 0) << name << " draws nothing in its middle";
    }
}

TEST_F(DesignAssets, AnUnknownOrPathLikeAssetNameHasNoImage) {
    EXPECT_TRUE(designAssetPath("HomeCreateFiles").isEmpty());
    EXPECT_TRUE(designAssetPath("").isEmpty());
    // The name is a key and not part of a path, so a relative path to a symbol must not resolve as
    // an asset.
    EXPECT_TRUE(designAssetPath("../symbols/circle").isEmpty());
    EXPECT_TRUE(designAssetPixmap("NoSuchAsset", QSize(16, 16)).isNull());
}

TEST_F(DesignAssets, TheProvenanceDigestsAreThoseOfTheShippedImages) {
    for (const BrandAssetProvenance* record : {&BrandAssets::productLogo(), &BrandAssets::appIcon()}) {
        const QByteArray bytes = resourceBytes(designAssetPath(record->assetName));
        ASSERT_FALSE(bytes.isEmpty()) << record->assetName;
        // The digest covers the raw bytes of the resource, so even a change that does not alter
        // the drawing, such as white space in the SVG, calls for a new record.
        EXPECT_EQ(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString(),
                  record->catalogSHA256)
            << record->assetName << " changed: update its provenance record";
    }
}

TEST_F(DesignAssets, TheInstalledDesktopIconIsTheApplicationIcon) {
    // The desktop icon is read from the source tree and the other from the resources. They are two
    // copies of one picture and must stay equal byte for byte.
    const QByteArray installed = resourceBytes(QStringLiteral(LQ_SOURCE_DIR "/packaging/icons/hicolor/scalable/apps/lqbatchrename.svg"));
    ASSERT_FALSE(installed.isEmpty());
    EXPECT_EQ(installed, resourceBytes(designAssetPath("AppIcon")));
    EXPECT_FALSE(designApplicationIcon().isNull());
}

// The symbol names the views' sources hand to a symbol-drawing call (any function whose name holds
// "Symbol"/"symbol"), as literals among the call's own arguments, with the file that asks.
std::map<std::string, std::string> symbolNamesTheViewsDraw() {
    namespace fs = std::filesystem;
    // Accepts lower-case letters, digits and inner dots, starting with a letter:
    // "xmark.circle.fill" passes, while "Symbol", ".svg" and "2x" do not. This keeps labels and
    // file suffixes among a call's arguments out of the result.
    const auto isSymbolName = [](std::string_view text) {
        if (text.empty() || text.front() == '.' || text.back() == '.') return false;
        return std::all_of(text.begin(), text.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.';
        }) && text.front() >= 'a';
    };
    std::map<std::string, std::string> names;
    for (const char* folder : {"App", "DesignSystem"}) {
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(LQ_SOURCE_DIR) / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
            std::ifstream file(entry.path());
            std::stringstream text;
            text << file.rdbuf();
            const std::string source = text.str();
            // Leaving off the first letter finds both "Symbol" and "symbol" with one search.
            for (auto at = source.find("ymbol"); at != std::string::npos; at = source.find("ymbol", at + 1)) {
                // Steps over the five matched letters and then the rest of the identifier, so in
                // designSymbolPixmap( the position ends on the bracket. Text not directly followed
                // by a bracket, such as a type name or a comment, is passed over.
                std::size_t open = at + 5;
                while (open < source.size() && (std::isalnum(static_cast<unsigned char>(source[open])) || source[open] == '_')) ++open;
                if (open >= source.size() || source[open] != '(') continue;
                // Depth 1 means directly inside this call. A literal within a nested call sits at
                // depth 2 or more and is left out, as it belongs to that other call.
                int depth = 1;
                for (std::size_t i = open + 1; i < source.size() && depth > 0; ++i) {
                    if (source[i] == '(') ++depth;
                    else if (source[i] == ')') --depth;
                    else if (source[i] == '"') {
                        const std::size_t close = source.find('"', i + 1);
                        if (close == std::string::npos) break;
                        const std::string literal = source.substr(i + 1, close - i - 1);
                        if (depth == 1 && isSymbolName(literal)) {
                            // The map keeps the first file found for a name, which is enough to
                            // point to a place in the failure message.
                            names.emplace(literal, fs::relative(entry.path(), LQ_SOURCE_DIR).string());
                        }
                        // Jumping to the closing quote keeps brackets inside the literal from
                        // changing the depth.
                        i = close;
                    }
                }
            }
        }
    }
    return names;
}

TEST_F(DesignAssets, EverySymbolTheViewsDrawHasAPictureOfItsOwn) {
    const std::map<std::string, std::string> names = symbolNamesTheViewsDraw();
    // Without this check a wrong directory or a broken scan would give an empty map, and the loop
    // below would pass without checking anything.
    ASSERT_TRUE(names.contains("gearshape")) << "the scan found no symbol calls under " << LQ_SOURCE_DIR;
    for (const auto& [name, file] : names) {
        EXPECT_TRUE(hasDesignSymbol(name)) << '"' << name << "\" (drawn in " << file << ") is drawn as the fallback";
    }
}

TEST_F(DesignAssets, EveryCatalogueSymbolHasAPictureOfItsOwn) {
    for (DesignComponentState state : DesignStateCatalog::orderedStates()) {
        const std::string& symbol = DesignStateCatalog::presentation(state).systemSymbol;
        EXPECT_TRUE(hasDesignSymbol(symbol)) << symbol;
        EXPECT_TRUE(QSvgRenderer(designSymbolPath(symbol)).isValid()) << symbol;
    }
    for (const auto& traits : kWorkspaceFeatureTraits) EXPECT_TRUE(hasDesignSymbol(traits.systemImage)) << traits.systemImage;
}

TEST_F(DesignAssets, EverySymbolPictureInTheResourcesIsReachableAndValid) {
    QDirIterator it(QStringLiteral(":/design/symbols"));
    int count = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        ++count;
        EXPECT_TRUE(QSvgRenderer(path).isValid()) << path.toStdString();
        // completeBaseName removes just the last suffix, so xmark.circle.fill.svg gives
        // xmark.circle.fill; baseName would stop at the first dot.
        const std::string name = it.fileInfo().completeBaseName().toStdString();
        EXPECT_EQ(designSymbolPath(name), path) << name << " is in the resources but not in the table";
    }
    // Guards against an empty or unregistered resource folder, for which the loop would not run at
    // all.
    EXPECT_GT(count, 13);
}

TEST_F(DesignAssets, AnUnknownSymbolFallsBackToTheFallbackPicture) {
    EXPECT_FALSE(hasDesignSymbol("sparkles.rectangle.stack"));
    // The fallback's own name does not count as a known symbol, so hasDesignSymbol tells a real
    // match from a fallback although designSymbolPath returns a path for both.
    EXPECT_FALSE(hasDesignSymbol(kDesignFallbackSymbol));
    EXPECT_EQ(designSymbolPath("sparkles.rectangle.stack"), designSymbolPath(kDesignFallbackSymbol));
    EXPECT_EQ(designSymbolPath(""), designSymbolPath(kDesignFallbackSymbol));
    EXPECT_TRUE(QSvgRenderer(designSymbolPath("sparkles.rectangle.stack")).isValid());
}

TEST_F(DesignAssets, ASymbolIsDrawnInTheGivenColourOnly) {
    const QColor tint(0xD7, 0x47, 0x47);
    const QImage image = designSymbolPixmap("xmark.circle.fill", QSize(20, 20), tint, 2.0).toImage();
    // The scale of 2.0 multiplies the pixels, so 20 × 20 becomes 40 × 40.
    ASSERT_EQ(image.size(), QSize(40, 40));
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Partly transparent edge pixels are skipped, since premultiplied storage can round
            // their colour away from the exact tint.
            if (pixel.alpha() < 255) continue;
            ++opaque;
            EXPECT_EQ(pixel.rgb(), tint.rgb()) << x << "," << y;
        }
    }
    // Makes sure that the colour check above looked at a real shape, more than 200 of the 1600
    // pixels; the clear corner below shows that the tint did not fill the whole square.
    EXPECT_GT(opaque, 200);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
}

TEST_F(DesignAssets, RepeatedDrawingsReuseOneRenderingPerSizeScaleAndColour) {
    // Lists draw the same pictures in every row; each is rendered once and shared.
    const QColor red(0xD7, 0x47, 0x47);
    const QColor blue(0x72, 0x89, 0xFE);
    const QPixmap first = designSymbolPixmap("pencil.circle.fill", QSize(10, 10), red);
    // Copies of a QPixmap that share their data have the same cacheKey, so equal keys show that
    // the second call did not render again.
    EXPECT_EQ(designSymbolPixmap("pencil.circle.fill", QSize(10, 10), red).cacheKey(), first.cacheKey());

    // Another colour, size or scale is a picture of its own.
    const QImage recoloured = designSymbolPixmap("pencil.circle.fill", QSize(10, 10), blue).toImage();
    const QImage original = first.toImage();
    bool sawBlue = false;
    for (int y = 0; y < recoloured.height(); ++y) {
        for (int x = 0; x < recoloured.width(); ++x) {
            if (qAlpha(recoloured.pixel(x, y)) == 255) {
                sawBlue = true;
                EXPECT_EQ(QColor(recoloured.pixel(x, y)).rgb(), blue.rgb());
                // The earlier red picture must still be red at the same spot, which shows that the
                // blue request made its own rendering and did not repaint the shared one.
                EXPECT_EQ(QColor(original.pixel(x, y)).rgb(), red.rgb());
            }
        }
    }
    // If no pixel were fully opaque, the loop would have compared nothing.
    EXPECT_TRUE(sawBlue);
    EXPECT_EQ(designSymbolPixmap("pencil.circle.fill", QSize(12, 12), red).size(), QSize(12, 12));
    EXPECT_EQ(designSymbolPixmap("pencil.circle.fill", QSize(10, 10), red, 2.0).size(), QSize(20, 20));
    EXPECT_EQ(designAssetPixmap("WorkspaceListDelete", QSize(24, 24)).cacheKey(),
              designAssetPixmap("WorkspaceListDelete", QSize(24, 24)).cacheKey());
}

} // namespace
} // namespace LQBatchRename
