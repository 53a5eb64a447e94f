/*
 * Checks the plain values the shell hands around to describe a web page to show and the tray to
 * present. A page value combines an address, options, a size derived from them, a load flag and an
 * id made new by each `make` call. A tray value holds either extra menu entries or a panel with
 * its builder, and the accessor for the form not in use returns null. The page tests build their
 * options through `pageOptions`, so they differ only in width and height.
 */
#include "UtilityPackage/Utility/App/UtilityShellContext.h"
#include "UtilityPackage/Utility/App/UtilityTrayPresentation.h"
#include "UtilityPackage/Utility/App/UtilityWebViewPresentation.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace Utility {
namespace {

UtilityWebViewOptions pageOptions(std::optional<double> width, std::optional<double> height) {
    return UtilityWebViewOptions(width, height, true, true, true, UtilityWebViewCloseButtonStyle::standard, 10);
}

TEST(UtilityWebViewPresentation, APreferredSizeNeedsBothDimensions) {
    struct Case {
        std::optional<double> width, height;
        std::optional<UtilitySize> size;
    };
    // A size exists only if both numbers were given: 640 without a height yields none, not 640x0.
    // Zero counts as given, so 0x0 is still a size.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt},
        {640, std::nullopt, std::nullopt},
        {std::nullopt, 480, std::nullopt},
        {640, 480, UtilitySize{640, 480}},
        {0, 0, UtilitySize{0, 0}},
    };
    for (const Case& c : cases) {
        const auto presentation = UtilityWebViewPresentation::make("https://example.com/page", pageOptions(c.width, c.height));
        // A missing dimension prints as -1 in a failure, which keeps it apart from the row that
        // really holds 0.
        EXPECT_EQ(presentation.preferredSize, c.size) << c.width.value_or(-1) << "x" << c.height.value_or(-1);
        EXPECT_FALSE(presentation.isPageLoaded);
        EXPECT_EQ(presentation.options, pageOptions(c.width, c.height));
    }
}

TEST(UtilityWebViewPresentation, EveryPresentationHasAFreshIdentity) {
    const auto first = UtilityWebViewPresentation::make("https://example.com/", pageOptions(640, 480));
    const auto second = UtilityWebViewPresentation::make("https://example.com/", pageOptions(640, 480));
    // A default-built UUID stands for an id that was not filled in, so this catches a `make` that
    // forgets it; the next line catches one that repeats it.
    EXPECT_NE(first.id, BatchRenameCore::UUID());
    EXPECT_NE(first.id, second.id);
    EXPECT_NE(first, second) << "equal fields, different id";
}

TEST(UtilityWebViewPresentation, EqualityCoversTheLoadFlagAndEveryOption) {
    const auto shown = UtilityWebViewPresentation::make("https://example.com/", pageOptions(640, 480));
    // Each entry alters one thing. Resetting `options.preferredWidth` leaves `preferredSize` at
    // 640x480, because that was worked out earlier in `make`, so the difference can only be
    // noticed by comparing the options themselves.
    const std::function<void(UtilityWebViewPresentation&)> changes[] = {
        [](UtilityWebViewPresentation& p) { p.isPageLoaded = true; },
        [](UtilityWebViewPresentation& p) { p.url = "https://example.com/other"; },
        [](UtilityWebViewPresentation& p) { p.preferredSize = UtilitySize{640, 481}; },
        [](UtilityWebViewPresentation& p) { p.options.isInspectable = true; },
        [](UtilityWebViewPresentation& p) { p.options.exitsApplicationOnClose = true; },
        [](UtilityWebViewPresentation& p) { p.options.clipCornerRadius = 6; },
        [](UtilityWebViewPresentation& p) { p.options.preferredWidth.reset(); },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        // Start from a copy, not from a second `make`: a new id alone would make the values
        // unequal and hide a field that the comparison skips.
        UtilityWebViewPresentation changed = shown;
        changes[i](changed);
        EXPECT_NE(shown, changed) << "change " << i;
        EXPECT_EQ(shown.id, changed.id);
    }
    EXPECT_EQ(shown, UtilityWebViewPresentation(shown));
}

TEST(UtilityWebViewOptions, TheNamedInitialiserLeavesExitAndInspectorOff) {
    // `pageOptions` passes three `true` flags, so false for both members below shows that neither
    // is set by one of them.
    const UtilityWebViewOptions options = pageOptions(1, 2);
    EXPECT_FALSE(options.exitsApplicationOnClose);
    EXPECT_FALSE(options.isInspectable);
}

TEST(UtilityTrayPresentationMode, RawValuesMatchExactly) {
    struct Case {
        const char* text;
        std::optional<UtilityTrayPresentationMode> mode;
    };
    // Matching is exact: case matters and surrounding white space is not trimmed, so text that is
    // only nearly right gives no mode instead of a fallback.
    const Case cases[] = {
        {"systemMenu", UtilityTrayPresentationMode::systemMenu},
        {"customPanel", UtilityTrayPresentationMode::customPanel},
        {"SystemMenu", std::nullopt},
        {"CUSTOMPANEL", std::nullopt},
        {"systemmenu", std::nullopt},
        {"", std::nullopt},
        {" systemMenu", std::nullopt},
        {"customPanel\n", std::nullopt},
        {"menu", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(trayPresentationMode(c.text), c.mode) << '"' << c.text << '"';
    // Walking `allCases` takes a newly listed mode into the round trip from value to text and back
    // without an edit here.
    for (auto mode : BatchRenameCore::allCases<UtilityTrayPresentationMode>())
        EXPECT_EQ(trayPresentationMode(rawValue(mode)), mode);
}

TEST(UtilityTrayPresentation, ASystemMenuWithoutEntriesIsTheDefault) {
    for (const UtilityTrayPresentation& presentation : {UtilityTrayPresentation(), UtilityTrayPresentation::systemMenu({})}) {
        EXPECT_EQ(presentation.mode(), UtilityTrayPresentationMode::systemMenu);
        // The accessor returns a pointer, so stop here on null before the next line dereferences
        // it. An empty menu is a non-null pointer to an empty list; null would mean the other
        // mode.
        ASSERT_NE(presentation.additionalItems(), nullptr);
        EXPECT_TRUE(presentation.additionalItems()->empty());
        EXPECT_EQ(presentation.panel(), nullptr);
    }
}

TEST(UtilityTrayPresentation, CarriesTheHostsEntriesOrItsPanel) {
    std::vector<std::string> opened;
    // `opened` is captured by reference and must outlive this context and each action run with it.
    UtilityTrayMenuItemContext itemContext{.openExternalURL = [&opened](const std::string& url) { opened.push_back(url); }};
    const auto menu = UtilityTrayPresentation::systemMenu(
        {{"帮助", [](const UtilityTrayMenuItemContext& c) { c.openExternalURL("https://example.com/help"); }},
         {"官网", [](const UtilityTrayMenuItemContext& c) { c.openExternalURL("https://example.com/"); }}});
    ASSERT_NE(menu.additionalItems(), nullptr);
    ASSERT_EQ(menu.additionalItems()->size(), 2u);
    EXPECT_EQ(menu.additionalItems()->at(0).title, "帮助");
    // Entries run in list order, so the recorded addresses show both that the order was kept and
    // that each title still has its own action.
    for (const UtilityTrayMenuItem& item : *menu.additionalItems()) item.action(itemContext);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/help", "https://example.com/"}));

    // A panel's builder sees the context the tray hands it.
    struct Content final : UtilityTrayPanelContent {
        std::optional<std::string> versionText;
    };
    const auto panel = UtilityTrayPresentation::customPanel(
        {.contentSize = {320, 240}, .makeViewController = [](const UtilityTrayCustomPresentationContext& context) -> UtilityTrayPanelHandle {
             auto content = std::make_unique<Content>();
             // The builder copies the text out of the context, so the content does not depend on
             // the context after the call, whose argument below is a temporary.
             content->versionText = context.shellContext.versionText;
             return content;
         }});
    EXPECT_EQ(panel.mode(), UtilityTrayPresentationMode::customPanel);
    EXPECT_EQ(panel.additionalItems(), nullptr);
    ASSERT_NE(panel.panel(), nullptr);
    EXPECT_EQ(panel.panel()->contentSize, (UtilitySize{320, 240}));
    // Build through a copy to show that the builder travels with the value and is not left behind
    // in the original.
    const UtilityTrayPresentation copy = panel;
    UtilityTrayPanelHandle handle = copy.panel()->makeViewController({.shellContext = {.versionText = "V1.2 (3)"}});
    // The handle exposes only the base type; the cast proves that it owns the `Content` made
    // above, and the assertion guards the dereference that follows.
    ASSERT_NE(dynamic_cast<Content*>(handle.get()), nullptr);
    EXPECT_EQ(dynamic_cast<Content*>(handle.get())->versionText, "V1.2 (3)");
}

} // namespace
} // namespace Utility
