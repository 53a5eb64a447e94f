/*
 * Checks which addresses the browser passes to the desktop, what it logs on a refusal and how it
 * reports a page that could not be shown. The desktop is replaced by a callback that receives the
 * URL and a function to call if opening fails later; its return value says whether the desktop
 * accepted at once. A manual executor holds back asynchronous answers until a test runs it.
 */
#include "UtilityPackage/UtilityViews/QtSupport/QtUtilityBrowser.h"

#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"
#include "support/RecordingLogSink.h"

#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename::Views {
namespace {

// One row of the address table: the name becomes part of the test's name, and opens is both the
// expected answer of open() and whether the desktop is called.
struct AddressCase {
    const char* name;
    const char* address;
    bool opens;
};

class BrowserAddresses : public ::testing::TestWithParam<AddressCase> {};

// Only web and mail addresses reach the desktop; everything else is refused before it.
TEST_P(BrowserAddresses, OnlyWebAndMailAddressesReachTheDesktop) {
    Fakes::FakeClock clock;
    Fakes::ManualMainExecutor main{clock};
    std::vector<QUrl> handed;
    QtUtilityBrowser browser(main, [&](const QUrl& url, const std::function<void()>&) {
        // Recording the URL separates a refusal before the desktop from one by the desktop, as
        // this callback accepts whatever reaches it.
        handed.push_back(url);
        return true;
    });
    EXPECT_EQ(browser.open(GetParam().address, "test.table"), GetParam().opens);
    EXPECT_EQ(handed.size(), GetParam().opens ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrowserAddresses,
    ::testing::Values(AddressCase{"Https", "https://www.example.com/help?a=1", true},
                      AddressCase{"Http", "http://example.com", true},
                      AddressCase{"UpperCaseScheme", "HTTPS://example.com/", true},
                      AddressCase{"Mail", "mailto:support@example.com", true},
                      AddressCase{"MailWithoutRecipient", "mailto:", false},
                      AddressCase{"WebWithoutHost", "https:///path", false},
                      AddressCase{"File", "file:///etc/passwd", false},
                      AddressCase{"Script", "javascript:alert(1)", false},
                      AddressCase{"Data", "data:text/html,<b>x</b>", false},
                      AddressCase{"OtherProgram", "lqbatchrename://finder/command?command=fileRename", false},
                      AddressCase{"Relative", "/help/index.html", false},
                      AddressCase{"Empty", "", false},
                      AddressCase{"Malformed", "https://exa mple.com/", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QtUtilityBrowser, ARefusalIsLoggedWithTheSchemeAndSourceButNeverTheAddress) {
    Fakes::ScopedRecordingLog log;
    Fakes::FakeClock clock;
    Fakes::ManualMainExecutor main{clock};
    // The callback would accept anything, so the false below comes from the browser's own check of
    // the scheme.
    QtUtilityBrowser browser(main, [](const QUrl&, const std::function<void()>&) { return true; });
    EXPECT_FALSE(browser.open("file:///home/someone/secret-token.txt", "menu.helpCenter"));
    const std::vector<std::string> lines = log.messages("browser");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("scheme=file"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("source=menu.helpCenter"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("secret-token"), std::string::npos) << lines[0];
}

TEST(QtUtilityBrowser, TheAsynchronousFormAnswersOnALaterTurnWithWhatTheDesktopSaid) {
    Fakes::FakeClock clock;
    Fakes::ManualMainExecutor main{clock};
    bool desktopAccepts = false;
    QtUtilityBrowser browser(main, [&](const QUrl&, const std::function<void()>&) { return desktopAccepts; });
    std::vector<bool> answers;
    browser.openAsync("https://example.com", "test", [&](bool opened) { answers.push_back(opened); });
    browser.openAsync("ftp://example.com", "test", [&](bool opened) { answers.push_back(opened); });
    // Changed before the executor runs, yet the first answer stays false: the desktop is asked
    // during openAsync() and only the answer waits. The ftp address is refused whatever the
    // desktop says, so the answers are false, false, true.
    desktopAccepts = true;
    browser.openAsync("https://example.com", "test", [&](bool opened) { answers.push_back(opened); });
    EXPECT_TRUE(answers.empty());
    main.runAll();
    EXPECT_EQ(answers, (std::vector<bool>{false, false, true}));
}

} // namespace
} // namespace LQBatchRename::Views

namespace LQBatchRename::Views {
namespace {

// No program to show a page (the desktop refused at once, or its opener ended in failure later):
// the user is told, with the address; a page that opened tells nothing.
TEST(QtUtilityBrowser, APageNoProgramCouldShowIsToldToTheUser) {
    Fakes::FakeClock clock;
    Fakes::ManualMainExecutor main{clock};
    std::vector<std::string> told;
    std::function<void()> laterFailure;
    int answer = 0; // 0 opens, 1 refuses at once, 2 fails later
    QtUtilityBrowser browser(
        main,
        [&](const QUrl&, const std::function<void()>& failed) {
            // Keeps the failure callback so the test can call it after open() has already answered
            // true, as an opener that ends in failure later would.
            if (answer == 2) laterFailure = failed;
            return answer != 1;
        },
        [&](const std::string& url) { told.push_back(url); });
    EXPECT_TRUE(browser.open("https://example.com/help", "test"));
    EXPECT_TRUE(told.empty());
    answer = 1;
    EXPECT_FALSE(browser.open("https://example.com/help", "test"));
    // Exactly one entry: the earlier successful open of the same address told nothing, and the
    // refusal told once.
    EXPECT_EQ(told, std::vector<std::string>{"https://example.com/help"});
    answer = 2;
    EXPECT_TRUE(browser.open("https://example.com/later", "test"));
    ASSERT_TRUE(laterFailure);
    // Called after a second address was opened, so the message must carry the address of the page
    // that failed, not of the one refused before.
    laterFailure();
    EXPECT_EQ(told, (std::vector<std::string>{"https://example.com/help", "https://example.com/later"}));
}

} // namespace
} // namespace LQBatchRename::Views
