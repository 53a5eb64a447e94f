/*
 * Checks the web page addresses built from a configuration, the runtime state, a clock and a
 * random source. The fake clock and a counting random source make the nonces, and so the
 * signatures, predictable, which lets whole addresses be compared with precomputed text. Further
 * tests cover what replaces missing facts, when no address is given, and how pageAddress chooses
 * when nobody is signed in or the service has no pages. The page objects come from a helper that
 * restarts the nonce sequence on each call.
 */
#include "UtilityPackage/Utility/Shell/UtilityShellWebPages.h"
#include "UtilityPackage/Utility/Shell/UtilityShellHandlers.h"

#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "UtilityPackage/Utility/Runtime/UtilityRuntimeState.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The expected addresses below were computed independently with /usr/bin/python3:
//
//   SAFE = "!$'()*,-./:;?@_~"
//   q = lambda s: urllib.parse.quote(s, safe=SAFE)
//   query = lambda m: "&".join(f"{q(k)}={q(m[k])}" for k in sorted(m))
//   def signed(params, common, key):
//       m = dict(params); m.update(common)
//       text = "&".join(f"{k}={m[k]}" for k in sorted(m)) + ("&key=" + key if key else "")
//       m["sign"] = hashlib.md5(text.encode()).hexdigest().upper()
//       return query(m)
//
// with the nonces "1772352000000" + ten characters drawn by a counting random source (the first
// set "0123456789", the second "qwertyuiop").

namespace Utility {
namespace {

using LQBatchRename::Fakes::FakeClock;

// Draws 36, 37, 38, ...: the nonce characters run through the alphabet from its start (draws below
// 2^64 mod 36 would be refused as biased).
class CountingRandomSource final : public SigningRandomSource {
public:
    std::uint64_t nextUInt64() override { return m_next++; }

private:
    // 2^64 mod 36 is 16, so a count from 0 would have its first sixteen draws refused. From 36 on
    // nothing is refused: 36 mod 36 = 0 picks the first character, draws 36 to 45 give
    // "0123456789" and 46 to 55 give "qwertyuiop".
    std::uint64_t m_next = 36;
};

constexpr const char* kBase = "https://www.example.com/api";
constexpr const char* kAdvice = "https://advice.example.com";

// The expected addresses and signatures depend on these values, so changing one can mean computing
// them again. The display name has spaces and non-ASCII characters, and the keys contain & and +,
// so that a missing or misplaced escape changes the result.
UtilityConfiguration pageConfiguration() {
    UtilityConfiguration configuration = TestSupport::validDirectConfiguration();
    configuration.appIdentity.displayName = "LQ Batch Rename 批量";
    configuration.appIdentity.marketingVersion = "3.2.1";
    configuration.appIdentity.webViewDev = "electronWin";
    configuration.apiEndpoints.baseURL = kBase;
    configuration.apiEndpoints.trAdviceURL = kAdvice;
    configuration.signingKeys = {"wc&key=1", "wss+key=2"};
    return configuration;
}

// Clock and random source are new for each call, so the first nonce of a new object ends in
// 0123456789 whatever earlier objects have drawn.
UtilityShellWebPages makePages(UtilityConfiguration configuration = pageConfiguration()) {
    return UtilityShellWebPages(std::move(configuration), std::make_shared<FakeClock>(),
                                std::make_shared<CountingRandomSource>());
}

// Every value with a character the query must escape; the user record has an id and a device login.
void fillState(UtilityRuntimeState& state) {
    state.setSessionId("s=1&2");
    state.setVersionInfo("3.2.1.100");
    state.setSystemInfo({{"serial_number", "C02 X+Y"}});
    state.setPackageName("com.lq.batch");
    state.setUserId("u 42");
    // The record's id differs from the runtime user id set above, so an address shows which of the
    // two it took. The last field is the login method; its space and line break must be trimmed
    // before it counts as 8.
    state.setUserData(UserData{"77&8", std::nullopt, std::nullopt, " 8\n"});
}

TEST(UtilityShellWebPages, TheFourAddressesMatchTheReferenceByteForByte) {
    UtilityRuntimeState state;
    fillState(state);
    const std::optional<std::string> mac{"electronMac"};
    struct Case {
        const char* name;
        std::function<std::optional<std::string>(const UtilityShellWebPages&)> build;
        std::string expected;
    };
    // One state yields different user ids: the user centre takes the record's 77&8, feedback and
    // contact take the runtime u 42, and login sends 0 with no signature. Parameters stand in
    // sorted key order. In the contact row the spaces of the display name become underscores
    // before percent-encoding, and the nonce is the second one because the same call uses up
    // another before it.
    const Case cases[] = {
        {"user centre", [&](const auto& pages) { return pages.makeUserCenterURL(state, mac); },
         std::string(kBase) +
             "/apple/userCenter?dev=electronMac&device_login=1&m_id=C02%20X%2BY&nonce_str=17723520000000123456789"
             "&package_name=com.lq.batch&sign=59FA8748350CA7247F0F8A293B0D7EAA&theme=blue&u_id=77%268"
             "&version_information=3.2.1.100"},
        {"login", [&](const auto& pages) { return pages.makeLoginURL(state, mac); },
         std::string(kBase) +
             "/Index/UserLogin/DoMacMergeLogin?dev=electronMac&m_id=C02%20X%2BY&nonce_str=17723520000000123456789"
             "&package_name=com.lq.batch&session_id=s%3D1%262&u_id=0&version_information=3.2.1.100"},
        {"feedback", [&](const auto& pages) { return pages.makeFeedbackURL(state, mac); },
         std::string(kAdvice) +
             "/QuestionAdvice/questionAdvice?dev=electronMac&m_id=C02%20X%2BY&nonce_str=17723520000000123456789"
             "&package_name=com.lq.batch&sign=003950D3D87CA941ABE4A95C516DBF0D&u_id=u%2042"
             "&version_information=3.2.1.100"},
        {"contact (second nonce)", [&](const auto& pages) { return pages.makeContactURL(state, mac); },
         std::string(kBase) +
             "/Index/UserLogin/CustomJumpV2?dev=electronMac&frompos=LQ_Batch_Rename_%E6%89%B9%E9%87%8F"
             "&m_id=C02%20X%2BY&nonce_str=1772352000000qwertyuiop&package_name=com.lq.batch&session_id=s%3D1%262"
             "&sign=B0165F1B265AAED5D6408261C40C57DC&u_id=u%2042&version_information=3.2.1.100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new page object per row restarts the draws at 36. One shared object would give the
        // later rows other nonces, and so other signatures.
        EXPECT_EQ(c.build(makePages()), std::optional<std::string>(c.expected));
    }
}

TEST(UtilityShellWebPages, MissingFactsFallBackToTheConfiguration) {
    // No serial number, no version text, no package, no user record: the runtime user id, the
    // marketing version and the configured page host are used, and device_login is "0".
    UtilityRuntimeState state;
    state.setUserId("u 42");
    // An unknown serial number or package stays in the query as an empty value instead of being
    // dropped, and the signature is computed with the empty entries included.
    EXPECT_EQ(makePages().makeUserCenterURL(state, std::nullopt),
              std::optional<std::string>(std::string(kBase) +
                                         "/apple/userCenter?dev=electronWin&device_login=0&m_id="
                                         "&nonce_str=17723520000000123456789&package_name="
                                         "&sign=AD2A6243E07F459AD5CA14EDEDCE1EE0&theme=blue&u_id=u%2042"
                                         "&version_information=3.2.1"));
}

TEST(UtilityShellWebPages, TheUserCentreTakesTheRecordsIdWhenPresentEvenEmpty) {
    struct Case {
        const char* name;
        std::optional<UserData> record;
        std::string runtimeUserId;
        std::optional<std::string> uid; // absent: no user-centre address
    };
    // A present id decides even when it is empty: "" beats the runtime "9" and leaves no usable
    // id, so no address is built. Only an absent id or an absent record falls through to the
    // runtime id.
    const Case cases[] = {
        {"record id wins", UserData{"7", {}, {}, {}}, "9", "7"},
        {"record without id", UserData{std::nullopt, {}, {}, {}}, "9", "9"},
        {"record with empty id", UserData{"", {}, {}, {}}, "9", std::nullopt},
        {"no record, no user", std::nullopt, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UtilityRuntimeState state;
        state.setUserData(c.record);
        state.setUserId(c.runtimeUserId);
        const auto url = makePages().makeUserCenterURL(state, std::nullopt);
        if (!c.uid) {
            EXPECT_EQ(url, std::nullopt);
            continue;
        }
        ASSERT_TRUE(url.has_value());
        // The & on both sides makes this a match on the whole value, so an expected 7 is not
        // satisfied by 77. It works because u_id sorts between theme and version_information and
        // is neither first nor last.
        EXPECT_NE(url->find("&u_id=" + *c.uid + "&"), std::string::npos) << *url;
    }
}

TEST(UtilityShellWebPages, DeviceLoginIsOneOnlyForATrimmedEight) {
    // Whitespace is trimmed from both ends and the rest must equal 8 exactly, so "\t8\r\n" gives 1
    // while 80 gives 0.
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {" 8\n", "1"}, {"8", "1"}, {"\t8\r\n", "1"}, {"80", "0"}, {"", "0"}, {std::nullopt, "0"}, {"1", "0"},
    };
    for (const auto& [method, expected] : cases) {
        SCOPED_TRACE(method.value_or("<none>"));
        UtilityRuntimeState state;
        state.setUserData(UserData{"1", {}, {}, method});
        EXPECT_EQ(deviceLoginParameter(state), expected);
    }
    UtilityRuntimeState noRecord;
    EXPECT_EQ(deviceLoginParameter(noRecord), "0");
}

TEST(UtilityShellWebPages, ThePageActionsAddressByEdition) {
    UtilityRuntimeState signedOut; // no user at all: the user centre falls back to the login page
    UtilityRuntimeState signedIn;
    fillState(signedIn);

    const UtilityShellWebPages service = makePages();
    ASSERT_TRUE(service.servesWebPages());
    const auto fallback = service.pageAddress(UtilityShellWebPage::userCenterOrLogin, signedOut);
    ASSERT_TRUE(fallback.has_value());
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The configuration says electronWin and no override is passed here, so the electronMac
    // value comes from pageAddress itself.
    EXPECT_EQ(fallback->rfind(std::string(kBase) + "/Index/UserLogin/DoMacMergeLogin?dev=electronMac&", 0), 0u)
        << *fallback;
    EXPECT_EQ(fallback->find("sign="), std::string::npos);
    EXPECT_NE(fallback->find("&u_id=0&"), std::string::npos);
    const auto contact = service.pageAddress(UtilityShellWebPage::contact, signedIn);
    ASSERT_TRUE(contact.has_value());
    EXPECT_NE(contact->find("?dev=electronMac&frompos="), std::string::npos);

    // The embedded service has no pages: the account pages become the built-in page, contact
    // has no address at all.
    UtilityConfiguration embedded = pageConfiguration();
    // Only the base address changes, so it alone decides that this object serves no pages.
    embedded.apiEndpoints.baseURL = "https://client-service.invalid";
    const UtilityShellWebPages offline = makePages(embedded);
    EXPECT_FALSE(offline.servesWebPages());
    for (const auto page :
         {UtilityShellWebPage::userCenterOrLogin, UtilityShellWebPage::login, UtilityShellWebPage::feedback}) {
        // The state is signed in, which shows that the built-in page depends on the service and
        // not on a missing user.
        EXPECT_EQ(offline.pageAddress(page, signedIn), std::optional<std::string>(kAccountServiceUnavailablePageURL));
    }
    EXPECT_EQ(offline.pageAddress(UtilityShellWebPage::contact, signedIn), std::nullopt);
}

TEST(UtilityShellWebPages, AnUnusableServiceAddressGivesNoAddress) {
    UtilityConfiguration configuration = pageConfiguration();
    // Only the advice address is broken. The base address stays valid, so an empty result also
    // shows that feedback does not fall back to it.
    configuration.apiEndpoints.trAdviceURL = "not an address";
    UtilityRuntimeState state;
    fillState(state);
    EXPECT_EQ(makePages(configuration).makeFeedbackURL(state, std::nullopt), std::nullopt);
}

TEST(UtilityShellWebPages, EveryCallMakesANewNonce) {
    UtilityRuntimeState state;
    fillState(state);
    const UtilityShellWebPages pages = makePages();
    // Both calls must use one object, because two new ones would repeat the same draws. The fake
    // clock is not advanced in between, so the addresses differ through the random characters and
    // the signature computed over them.
    EXPECT_NE(pages.makeFeedbackURL(state, std::nullopt), pages.makeFeedbackURL(state, std::nullopt));
}

} // namespace
} // namespace Utility
