// The store route: how it is formed from the store settings, and which addresses its opening
// tries in which order (store application first when one takes its address, else the web page).

#include "UtilityPackage/Utility/App/UtilityBrowser.h"
#include "UtilityPackage/Utility/Update/AppStoreRouteOpening.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateCheckResult.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Utility {
namespace {

using Source = AppStoreUpdateRoute::Source;

// The third setting stays false throughout, so the cases differ only in identifier and address.
AppStoreConfiguration settings(std::optional<std::string> identifier, std::optional<std::string> url) {
    return AppStoreConfiguration{std::move(identifier), std::move(url), false};
}

TEST(AppStoreUpdateRoute, IsFormedFromTheStoreSettings) {
    struct Case {
        const char* name;
        // Absent settings and settings with nothing in them are separate cases, though both give
        // no route.
        std::optional<AppStoreConfiguration> configuration;
        std::optional<AppStoreUpdateRoute> expected;
    };
    // A configured address wins over the identifier and is passed on without validation, while the
    // identifier is trimmed and kept beside it. Without an address one is made by putting "id"
    // before the trimmed identifier, even if it already starts that way: "id42" gives
    // ".../app/idid42". Trimming leaves the inner space of "12 34", which makes no address, so no
    // route results. A blank identifier counts as absent.
    const Case cases[] = {
        {"no settings", std::nullopt, std::nullopt},
        {"identifier only", settings(" 1234567\n", std::nullopt),
         AppStoreUpdateRoute{"https://apps.apple.com/app/id1234567", "1234567", Source::appStoreAppID}},
        {"identifier starting with id", settings("id42", std::nullopt),
         AppStoreUpdateRoute{"https://apps.apple.com/app/idid42", "id42", Source::appStoreAppID}},
        {"url and identifier", settings("1234567", "https://example.com/lq"),
         AppStoreUpdateRoute{"https://example.com/lq", "1234567", Source::appStoreURL}},
        {"url only, used unchecked", settings(std::nullopt, "not checked"),
         AppStoreUpdateRoute{"not checked", std::nullopt, Source::appStoreURL}},
        {"url and blank identifier", settings("  ", "https://example.com/lq"),
         AppStoreUpdateRoute{"https://example.com/lq", std::nullopt, Source::appStoreURL}},
        {"blank identifier only", settings(" \t\n", std::nullopt), std::nullopt},
        {"identifier that makes no address", settings("12 34", std::nullopt), std::nullopt},
        {"nothing configured", settings(std::nullopt, std::nullopt), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(AppStoreUpdateRoute::fromConfiguration(c.configuration), c.expected) << c.name;
}

TEST(AppStoreUpdateRoute, StoreApplicationAddressUsesTheTrimmedIdentifier) {
    // The route is built by hand with a padded identifier, which shows that this function trims
    // for itself and does not rely on fromConfiguration having done so. The route's web address
    // plays no part in the result.
    EXPECT_EQ(AppStoreRouteOpening::macAppStoreURL({"https://x.example", " 1234567 ", Source::appStoreURL}),
              "macappstore://apps.apple.com/app/id1234567");
    EXPECT_EQ(AppStoreRouteOpening::macAppStoreURL({"https://x.example", std::nullopt, Source::appStoreURL}),
              std::nullopt);
    EXPECT_EQ(AppStoreRouteOpening::macAppStoreURL({"https://x.example", " ", Source::appStoreURL}), std::nullopt);
}

TEST(UtilityUpdateCheckResult, OnlyAnAvailableUpdateCarriesPromptInfo) {
    const UtilityUpdatePromptInfo info{"2.0", "m", "1 MB", false};
    EXPECT_EQ(UtilityUpdateCheckResult::updateAvailable(info).promptInfo(), info);
    // Even an available update may come without prompt information, so callers have to handle
    // absence for this case too.
    EXPECT_EQ(UtilityUpdateCheckResult::updateAvailable(std::nullopt).promptInfo(), std::nullopt);
    const AppStoreUpdateRoute route{"https://x.example", std::nullopt, Source::appStoreURL};
    for (const auto& other : {UtilityUpdateCheckResult::failed("f"), UtilityUpdateCheckResult::appStoreUnavailable("u"),
                              UtilityUpdateCheckResult::appStoreRoute(route), UtilityUpdateCheckResult::noUpdateAvailable()})
        EXPECT_EQ(other.promptInfo(), std::nullopt);
    EXPECT_EQ(UtilityUpdateCheckResult::appStoreRoute(route).route(), route);
    // Equality takes in both the kind of result and its text: the same text under two kinds
    // differs, and so do two texts under one kind.
    EXPECT_NE(UtilityUpdateCheckResult::failed("a"), UtilityUpdateCheckResult::appStoreUnavailable("a"));
    EXPECT_NE(UtilityUpdateCheckResult::failed("a"), UtilityUpdateCheckResult::failed("b"));
}

// Records every open and answers it later, as the desktop does.
struct RecordingOpener {
    struct Call {
        std::string url;
        std::string source;
    };
    std::vector<Call> calls;
    // Completions not yet answered, oldest first; a fallback open adds its own here while an
    // earlier one is being answered.
    std::deque<std::function<void(bool)>> pending;
    std::vector<std::string> debugLines;
    std::vector<std::string> applicationQueries;
    // What the lookup reports as the application taking an address; left unset, it means that none
    // does.
    std::optional<std::string> application;
    int completions = 0;

    // The callbacks capture this object, so it must stay alive until the pending answers have been
    // given. The first argument of the debug callback is dropped and only the message is kept.
    void open(const AppStoreUpdateRoute& route) {
        AppStoreRouteOpening::open(
            route, "shell.update.appStore",
            [this](const std::string& url) {
                applicationQueries.push_back(url);
                return application;
            },
            [this](const std::string& url, std::string_view source, std::function<void(bool)> done) {
                calls.push_back({url, std::string(source)});
                pending.push_back(std::move(done));
            },
            [this] { ++completions; },
            [this](std::string_view, std::string_view message) { debugLines.emplace_back(message); });
    }
    // Answers the oldest open.
    void answer(bool accepted) {
        // A fatal assertion returns from this function, so front() is never reached on an empty
        // queue.
        ASSERT_FALSE(pending.empty());
        // The completion is moved out and removed from the queue before it runs, because a refusal
        // can open the next address from inside the call and push a new entry onto the same queue.
        auto done = std::move(pending.front());
        pending.pop_front();
        done(accepted);
    }
    std::vector<std::string> urls() const {
        std::vector<std::string> result;
        for (const auto& call : calls) result.push_back(call.url);
        return result;
    }
};

// Carries both a web address and an identifier, so the store address and the fallback are both
// possible; the identifier 1234567 yields the address in the constant below.
const AppStoreUpdateRoute kRouteWithBoth{"https://example.com/lq", "1234567", Source::appStoreURL};
const std::string kStoreAppURL = "macappstore://apps.apple.com/app/id1234567";

TEST(AppStoreRouteOpening, OpensTheWebPageDirectlyWithoutAnIdentifier) {
    RecordingOpener opener;
    // An application is on offer, yet it is never asked for: without an identifier there is no
    // store address to look up.
    opener.application = "/usr/share/applications/store.desktop";
    opener.open({"https://example.com/lq", std::nullopt, Source::appStoreURL});
    EXPECT_TRUE(opener.applicationQueries.empty());
    ASSERT_EQ(opener.urls(), std::vector<std::string>{"https://example.com/lq"});
    EXPECT_EQ(opener.calls[0].source, "shell.update.appStore");
    EXPECT_EQ(opener.completions, 0) << "completes when the desktop answers";
    // A refused web page still completes the opening, and writes no debug line because there is
    // nothing left to fall back to.
    opener.answer(false);
    EXPECT_EQ(opener.completions, 1);
    EXPECT_TRUE(opener.debugLines.empty());
}

TEST(AppStoreRouteOpening, OpensTheWebPageSilentlyWhenNoStoreApplicationTakesItsAddress) {
    RecordingOpener opener;
    opener.open(kRouteWithBoth);
    // The lookup is made once, with the store address; since no application is set, that address
    // is never opened.
    EXPECT_EQ(opener.applicationQueries, std::vector<std::string>{kStoreAppURL});
    EXPECT_EQ(opener.urls(), std::vector<std::string>{"https://example.com/lq"});
    opener.answer(true);
    EXPECT_EQ(opener.completions, 1);
    EXPECT_TRUE(opener.debugLines.empty());
}

TEST(AppStoreRouteOpening, TriesTheStoreApplicationFirstAndStopsWhenItAccepts) {
    RecordingOpener opener;
    opener.application = "/usr/share/applications/store.desktop";
    opener.open(kRouteWithBoth);
    EXPECT_EQ(opener.urls(), std::vector<std::string>{kStoreAppURL});
    opener.answer(true);
    // Acceptance ends the sequence, so the web page is not opened as well.
    EXPECT_EQ(opener.urls(), std::vector<std::string>{kStoreAppURL});
    EXPECT_EQ(opener.completions, 1);
    EXPECT_TRUE(opener.debugLines.empty());
}

TEST(AppStoreRouteOpening, FallsBackToTheWebPageOnceWithOneDebugLineWhenTheStoreApplicationRefuses) {
    RecordingOpener opener;
    opener.application = "/usr/share/applications/store.desktop";
    opener.open(kRouteWithBoth);
    opener.answer(false);
    // The line is written as the fallback starts and names the address about to be tried.
    EXPECT_EQ(opener.debugLines, std::vector<std::string>{"appStore scheme open failed fallback=https://example.com/lq"});
    // Fatal on mismatch, which protects the index into the second call below.
    ASSERT_EQ(opener.urls(), (std::vector<std::string>{kStoreAppURL, "https://example.com/lq"}));
    EXPECT_EQ(opener.calls[1].source, "shell.update.appStore");
    // The first refusal does not complete the opening; completion waits for the fallback's answer,
    // so callers hear back once.
    EXPECT_EQ(opener.completions, 0);
    opener.answer(false); // the last answer is not looked at
    EXPECT_EQ(opener.completions, 1);
    EXPECT_EQ(opener.calls.size(), 2U);
    EXPECT_EQ(opener.debugLines.size(), 1U);
}

// Answers openAsync before it returns, so the test needs no separate answering step, unlike
// RecordingOpener.
class RecordingBrowser final : public UtilityBrowser {
public:
    // Leaves sources untouched, so an entry there proves that the asynchronous form was used.
    bool open(const std::string& url, std::string_view) override {
        opened.push_back(url);
        return true;
    }
    void openAsync(const std::string& url, std::string_view source, std::function<void(bool)> completion) override {
        opened.push_back(url);
        sources.emplace_back(source);
        completion(true);
    }
    std::vector<std::string> opened;
    std::vector<std::string> sources;
};

TEST(AppStoreRouteOpening, ThePlatformFormOpensTheWebPageInTheBrowser) {
    RecordingBrowser browser;
    int completions = 0;
    AppStoreRouteOpening::open(kRouteWithBoth, "shell.update.appStore", browser, [&] { ++completions; });
    // The route has an identifier, yet the browser receives only the web address. An attempt at
    // the store address would have appeared here as an earlier entry.
    EXPECT_EQ(browser.opened, std::vector<std::string>{"https://example.com/lq"});
    EXPECT_EQ(browser.sources, std::vector<std::string>{"shell.update.appStore"});
    EXPECT_EQ(completions, 1);
}

} // namespace
} // namespace Utility
