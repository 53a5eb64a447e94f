/*
 * Builds the about panel with different brandings and names and checks its fixed geometry, the
 * choice of logo, its two buttons and how long texts are cut. The fixture supplies a recording
 * browser and a counter for close requests, so a click can be traced to its effect without leaving
 * the process. Parts are looked up by object name, which ties the tests to the names the panel
 * gives its widgets.
 */
#include "UtilityPackage/UtilityViews/Shell/AboutContentView.h"

#include "PanelTestSupport.h"
#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "UtilityPackage/Utility/Platform/UtilityBrowser.h"
#include "support/QtTestApplication.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLabel>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Utility {
namespace {

// Records the address and source of each synchronous open, in call order. Asynchronous calls are
// just counted and their completion is not called.
struct RecordingBrowser final : UtilityBrowser {
    bool open(const std::string& url, std::string_view source) override {
        opened.emplace_back(url, std::string(source));
        return false; // a browser that cannot open: nothing is reported
    }
    void openAsync(const std::string&, std::string_view, std::function<void(bool)>) override { ++asyncCalls; }
    std::vector<std::pair<std::string, std::string>> opened;
    int asyncCalls = 0;
};

// The values go in by position, so the order of ShellBranding's fields matters here: the logo
// comes first and the about icon third.
ShellBranding branding(std::optional<ImageSource> logo, std::optional<ImageSource> aboutIcon) {
    return ShellBranding{std::move(logo), std::nullopt, std::move(aboutIcon), "", ColorSource::hex("#FFFFFF"), 1,
                         ColorSource::hex("#FFFFFF"), 1};
}

class AboutPanel : public ::testing::Test {
protected:
    void SetUp() override { LQBatchRename::Testing::qtTestApplication(); }

    // The view gets a raw pointer to the fixture's browser and a callback into the fixture. Tests
    // keep the view in a local variable, so it is destroyed before either of them.
    std::unique_ptr<AboutContentView> build(ShellBranding shellBranding, UtilityConfiguration configuration) {
        return std::make_unique<AboutContentView>(std::move(shellBranding), std::move(configuration), &browser,
                                                  [this] { ++closeCalls; });
    }
    template <class T>
    static T* part(QWidget& view, const char* name) {
        auto* found = view.findChild<T*>(QString::fromLatin1(name));
        // ASSERT_NE needs a function returning void, so a missing part is recorded with EXPECT_NE
        // and its name.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    RecordingBrowser browser;
    int closeCalls = 0;
};

TEST_F(AboutPanel, MeasuresTheFixedCardAndPlacesItsParts) {
    auto configuration = TestSupport::validDirectConfiguration();
    configuration.appIdentity.marketingVersion = "2.3.1";
    auto view = build(branding(std::nullopt, std::nullopt), configuration);
    view->show();
    // The width is the card's 260 plus 16 on each side, 292. In height the card starts at 32 and
    // ends at 32 + 149 = 181, which leaves 13 below it.
    EXPECT_EQ(view->size(), QSize(292, 194));
    EXPECT_EQ(part<QWidget>(*view, "utility.about.card")->geometry(), QRect(16, 32, 260, 149));
    EXPECT_EQ(part<QAbstractButton>(*view, "utility.about.close")->geometry(), QRect(12, 8, 12, 12));
    EXPECT_EQ(part<QWidget>(*view, "utility.about.logo")->geometry(), QRect(24, 12, 52, 52));
    EXPECT_EQ(part<QLabel>(*view, "utility.about.version")->text(), QStringLiteral("v 2.3.1"));
    // A name that fits is shown whole: its label is at least as wide as the text.
    auto* name = part<QWidget>(*view, "utility.about.name");
    // The text's advance can be fractional while a widget's width is whole, so the label has to
    // round up: a text of 90.4 needs at least 91.
    EXPECT_GE(name->width(), QFontMetricsF(name->font()).horizontalAdvance(QStringLiteral("LQBatchRename")));
    // Every part of the card stays inside it.
    auto* card = part<QWidget>(*view, "utility.about.card");
    for (auto* child : card->findChildren<QWidget*>()) {
        EXPECT_TRUE(card->rect().contains(child->geometry())) << child->objectName().toStdString();
    }
    PanelTestSupport::screenshot(*view, QStringLiteral("about-panel.png"));
}

TEST_F(AboutPanel, ShowsTheAboutIconElseTheLogoElseTheDimmedAppSymbol) {
    const auto icon = ImageSource::systemSymbolName("arrow.up.right");
    const auto logo = ImageSource::assetName("AppLogo");
    struct Case {
        const char* name;
        std::optional<ImageSource> logo;
        std::optional<ImageSource> aboutIcon;
        QString origin;
        bool placeholder;
    };
    // The rows run down the order of preference. With both images the about icon wins over the
    // logo, and only with neither is the app symbol used and marked as a placeholder.
    const std::vector<Case> cases{
        {"both", logo, icon, QStringLiteral(":/utility/symbols/arrow.up.right.svg"), false},
        {"only the logo", logo, std::nullopt, QStringLiteral(":/assets/AppLogo.svg"), false},
        {"neither", std::nullopt, std::nullopt, QStringLiteral(":/utility/symbols/app.svg"), true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The origin is the resource path the image was loaded from, so it tells the sources apart
        // without comparing pixels.
        auto view = build(branding(testCase.logo, testCase.aboutIcon), TestSupport::validDirectConfiguration());
        EXPECT_EQ(view->aboutLogo().origin(), testCase.origin);
        EXPECT_EQ(view->aboutLogoIsPlaceholder(), testCase.placeholder);
    }
}

TEST_F(AboutPanel, TheLinkOpensTheProductPageOncePerClickAndTheDotCloses) {
    auto view = build(branding(std::nullopt, std::nullopt), TestSupport::validDirectConfiguration());
    auto* link = part<QAbstractButton>(*view, "utility.about.productLink");
    EXPECT_EQ(link->accessibleName(), QStringLiteral("打开产品官网"));
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor); // leaving the link restores the pointer
    link->click();
    link->click();
    // This vector constructor makes two equal entries, one for each click, so a click that opened
    // the page twice or not at all would fail.
    const std::vector<std::pair<std::string, std::string>> expected(
        2, {"https://www.example.com/product", "about.product"});
    EXPECT_EQ(browser.opened, expected);
    // The two buttons must not share effects: the link leaves the panel open, and the check at the
    // end shows that the dot opens no page.
    EXPECT_EQ(closeCalls, 0);

    auto* close = part<QAbstractButton>(*view, "utility.about.close");
    EXPECT_EQ(close->accessibleName(), QStringLiteral("关闭")); // a screen reader names the dot
    close->click();
    EXPECT_EQ(closeCalls, 1);
    EXPECT_EQ(browser.opened.size(), 2u);
}

TEST_F(AboutPanel, ALongNameEndsInAnEllipsisAndTheArrowStaysInTheRow) {
    auto configuration = TestSupport::validDirectConfiguration();
    // Twenty wide letters in front make the name too long for the row without relying on the width
    // of the Chinese glyphs. The company name is built the same way.
    configuration.appIdentity.displayName = std::string(20, 'W') + "批量重命名专业版批量重命名专业版";
    configuration.appIdentity.companyName = std::string(10, 'W') + "一家名字很长很长很长很长很长很长的公司";
    auto view = build(branding(std::nullopt, std::nullopt), configuration);
    view->show();
    auto* name = part<QWidget>(*view, "utility.about.name");
    auto* link = part<QAbstractButton>(*view, "utility.about.productLink");
    auto* company = part<QWidget>(*view, "utility.about.company");
    const QString fullName = QString::fromStdString(configuration.appIdentity.displayName);
    // A label narrower than its full text shows that the name was cut rather than the row
    // stretched.
    EXPECT_LT(name->width(), QFontMetrics(name->font()).horizontalAdvance(fullName));
    // QRect::right() is left + width - 1, so adding 1 gives the real edge; the link then starts 8
    // pixels after the name.
    EXPECT_EQ(link->geometry().left(), name->geometry().right() + 1 + 8);
    // The row starts at 24 and is 212 wide, so the link must end by 236, which keeps 24 free at
    // the right of the 260 wide card.
    EXPECT_LE(link->geometry().right() + 1, 24 + 212);
    EXPECT_TRUE(link->isVisible());
    EXPECT_LE(company->geometry().right() + 1, 260 - 16);
    PanelTestSupport::screenshot(*view, QStringLiteral("about-panel-long-name.png"));
}

} // namespace
} // namespace Utility
