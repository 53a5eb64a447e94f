/*
 * Exercises the footer's version, website and customer service buttons without any window. Each
 * button model is built from a shell context, offers a face() to draw and runs one of the
 * context's actions on activate(). FooterFixture supplies a context whose actions only write to a
 * call list, so a test reads the face, activates the button and compares the list. The update
 * state is shared with the context, which lets a test change it after the button was made.
 */
#include "UtilityPackage/Utility/Shell/UtilityShellFooterButtons.h"

#include "UtilityPackage/Utility/Runtime/UtilityRuntimeState.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Utility {
namespace {

struct FooterFixture {
    std::shared_ptr<UtilityUpdateState> updateState = std::make_shared<UtilityUpdateState>();
    std::vector<std::string> calls;
    UtilityShellContext context;

    // The actions capture this, so a fixture must stay where it was built: a copy's context would
    // still write to the first fixture's calls.
    FooterFixture() {
        context.runtimeState = std::make_shared<UtilityRuntimeState>();
        context.updateState = updateState;
        context.actions.openExternalURL = [this](const std::string& url) { calls.push_back("external " + url); };
        context.actions.openContact = [this] { calls.push_back("contact"); };
        context.actions.openUpdatePrompt = [this] { calls.push_back("prompt"); };
    }
};

struct UtilityShellFooterButtonsVersionCase {
    std::optional<std::string> button;
    std::optional<std::string> context;
    std::string expected;
};

TEST(UtilityShellFooterButtons, NormalizedVersionText) {
    // Text is trimmed and gets a V unless it already starts with a capital one, so v2.0 becomes
    // Vv2.0; text that is empty after trimming gives --. The literals are split after the escapes
    // because a hex escape takes in every hex digit that follows: \x80 and 4.2 in one literal
    // would be read as \x804.
    const std::vector<UtilityShellFooterButtonsVersionCase> cases = {
        {std::nullopt, "1.2.3", "V1.2.3"},
        {std::nullopt, "V2.0", "V2.0"},
        {std::nullopt, "v2.0", "Vv2.0"},
        {std::nullopt, "  3.1 \n", "V3.1"},
        {std::nullopt, "\xE3\x80\x80" "4.0\xC2\xA0", "V4.0"},
        {std::nullopt, "\xE2\x80\x83" "4.1\xE1\x9A\x80", "V4.1"}, // every Unicode white space, em space included
        {std::nullopt, "\x80" "4.2 ", "V\x80" "4.2"},                 // a stray byte is text
        {"", "1.0", "--"},            // a button-level text wins even when empty
        {" \t\n", "1.0", "--"},
        {"5.0", "1.0", "V5.0"},
        {std::nullopt, std::nullopt, "--"},
        {std::nullopt, "V", "V"},
        {std::nullopt, "版本 1", "V版本 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utilityNormalizedVersionText(c.button, c.context), c.expected)
            << "button=" << c.button.value_or("<none>") << " context=" << c.context.value_or("<none>");
    }
}

TEST(UtilityShellFooterButtons, VersionButtonShowsDownloadSymbolOnlyWhileAnUpdateWaits) {
    FooterFixture fixture;
    fixture.context.versionText = "V1.4.0(120)";
    UtilityVersionUpdateButtonModel button(fixture.context, std::nullopt);

    // face() returns a snapshot: this one keeps showsIcon false after the state changes, hence the
    // second call below. The symbol's name is set even while the icon is hidden.
    auto face = button.face();
    EXPECT_EQ(face.title, "版本号： V1.4.0(120)");
    EXPECT_EQ(face.tooltip, "检查更新");
    EXPECT_EQ(face.systemImage, "arrow.down.to.line");
    EXPECT_FALSE(face.showsIcon);
    EXPECT_TRUE(face.isEnabled);

    // Read again at the next redraw.
    fixture.updateState->setIsUpdateAvailable(true);
    EXPECT_TRUE(button.face().showsIcon);

    button.activate();
    EXPECT_EQ(fixture.calls, std::vector<std::string>{"prompt"});

    EXPECT_EQ(UtilityVersionUpdateButtonModel(fixture.context, "").face().title, "版本号： --");
}

struct WebsiteCase {
    std::optional<std::string> button;
    std::optional<std::string> context;
    std::optional<std::string> opened;
};

TEST(UtilityShellFooterButtons, WebsiteButtonResolvesItsAddressOrStaysDisabled) {
    // An empty address on the button still wins over the context's and leaves the button disabled.
    // Only a missing one falls back to the context.
    const std::vector<WebsiteCase> cases = {
        {"https://own.example/", "https://context.example/", "https://own.example/"},
        {std::nullopt, "https://context.example/", "https://context.example/"},
        {std::nullopt, std::nullopt, std::nullopt},
        {"", "https://context.example/", std::nullopt},
    };
    for (const auto& c : cases) {
        FooterFixture fixture;
        fixture.context.homepageURL = c.context;
        UtilityOfficialWebsiteButtonModel button(fixture.context, c.button, "官方网站");
        const auto face = button.face();
        EXPECT_EQ(face.title, "官方网站");
        EXPECT_EQ(face.tooltip, "官方网站");
        EXPECT_EQ(face.systemImage, "book");
        EXPECT_TRUE(face.showsIcon);
        EXPECT_EQ(face.isEnabled, c.opened.has_value());
        // Activating a disabled button must call nothing, so the click is tried in the disabled
        // rows too.
        button.activate();
        const std::vector<std::string> expected =
            c.opened ? std::vector<std::string>{"external " + *c.opened} : std::vector<std::string>{};
        EXPECT_EQ(fixture.calls, expected) << c.button.value_or("<none>");
    }
}

TEST(UtilityShellFooterButtons, CustomerServiceButtonOpensTheContact) {
    FooterFixture fixture;
    UtilityCustomerServiceButtonModel button(fixture.context, "在线客服");
    EXPECT_EQ(button.face(), (UtilityFooterButtonFace{"在线客服", "headphones", true, "在线客服", true}));
    button.activate();
    EXPECT_EQ(fixture.calls, std::vector<std::string>{"contact"});
}

} // namespace
} // namespace Utility
