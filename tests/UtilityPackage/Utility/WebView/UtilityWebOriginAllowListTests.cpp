/*
 * Checks which page addresses the web view may show, how addresses are shortened for logs, and
 * when the external browser may be opened. The allow list is built from configured endpoints and
 * compared by scheme, host and port, with the internal qrc scheme admitted besides. The gate tests
 * move a fake clock by hand, so the one-second limit is tested to the millisecond without waiting.
 */
#include "UtilityPackage/Utility/WebView/UtilityWebOriginAllowList.h"

#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <string>

namespace Utility {
namespace {

using namespace std::chrono_literals;

// Starts from a valid fixture and replaces the endpoints that matter here. The mixed-case host and
// the /web/ path are deliberate: the list must match api.example.com in lower case and on paths
// outside /web/.
UtilityWebOriginAllowList configuredList() {
    UtilityConfiguration configuration = TestSupport::validDirectConfiguration();
    configuration.apiEndpoints.baseURL = "https://Api.Example.com/web/";
    configuration.apiEndpoints.trAdviceURL = "https://advice.example.com:8443";
    configuration.apiEndpoints.contactURL = "http://127.0.0.1:8080/contact";
    // Not pages of the service: never allowed.
    configuration.apiEndpoints.productURL = "https://www.example.com/product";
    return UtilityWebOriginAllowList::fromConfiguration(configuration);
}

TEST(UtilityWebOriginAllowList, AllowsTheConfiguredPageOriginsAndTheInternalSchemeOnly) {
    const auto list = configuredList();
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://api.example.com/apple/userCenter?u_id=1", true},
        {"HTTPS://API.EXAMPLE.COM:443/other", true},       // case and the default port
        {"https://api.example.com:444/", false},            // another port
        {"http://api.example.com/", false},                 // the same host without TLS
        {"https://evil.api.example.com/", false},           // a sub-domain is another origin
        {"https://api.example.com.evil.test/", false},
        {"https://user@api.example.com/", false},           // user information is refused outright
        {"https://advice.example.com:8443/QuestionAdvice/questionAdvice", true},
        {"https://advice.example.com/", false},
        {"http://127.0.0.1:8080/x", true},                  // a loopback service over http
        {"http://127.0.0.1:8081/x", false},
        {"https://www.example.com/product", false},
        {"qrc:/pages/login.html", true},
        {"QRC:/pages/login.html", true},
        {"file:///etc/passwd", false},
        {"data:text/html,hello", false},
        {"javascript:alert(1)", false},
        {"about:blank", false},
        {"not a url", false},
        {"", false},
    };
    // Streams the address on failure, since the rows share one assertion.
    for (const auto& c : cases) EXPECT_EQ(list.allowsURL(c.url), c.allowed) << c.url;
}

// Three endpoints are set and one survives: plain http is kept for localhost but dropped for a
// network host, and ftp is dropped altogether.
TEST(UtilityWebOriginAllowList, KeepsOnlyHttpsAndLoopbackHttpOrigins) {
    UtilityConfiguration configuration = TestSupport::validDirectConfiguration();
    configuration.apiEndpoints.baseURL = "http://api.example.com";   // plain http on the network
    configuration.apiEndpoints.trAdviceURL = "ftp://advice.example.com";
    configuration.apiEndpoints.contactURL = "http://localhost:9000/";
    const auto list = UtilityWebOriginAllowList::fromConfiguration(configuration);
    // Asserted rather than expected, because front() on an empty vector is undefined.
    ASSERT_EQ(list.origins().size(), 1u);
    EXPECT_EQ(list.origins().front(), (UtilityWebOrigin{"http", "localhost", 9000}));
    EXPECT_FALSE(list.allowsURL("http://api.example.com/"));
}

TEST(UtilityWebOriginAllowList, RedactedAddressesCarryNoQueryFragmentOrCredentials) {
    EXPECT_EQ(redactedAddress("https://api.example.com:8443/apple/userCenter?token=secret&u_id=9#frag"),
              "https://api.example.com:8443/apple/userCenter");
    // The brackets of an IPv6 host must stay, or its colons would run into the port.
    EXPECT_EQ(redactedAddress("http://[::1]:8080/p?q"), "http://[::1]:8080/p");
    // Credentials make the whole address unprintable instead of being cut out of it.
    EXPECT_EQ(redactedAddress("https://user:pw@example.com/"), "<invalid>");
    EXPECT_EQ(redactedAddress("data:text/html,<b>"), "<invalid>");
}

TEST(UtilityExternalOpenGate, AdmitsWebAddressesAtMostOnceASecond) {
    LQBatchRename::Fakes::FakeClock clock;
    UtilityExternalOpenGate gate(clock);
    // These refusals happen at the same instant as the first admission below, so they must not use
    // up the second.
    EXPECT_FALSE(gate.admit("mailto:someone@example.com"));
    EXPECT_FALSE(gate.admit("file:///etc/passwd"));
    EXPECT_FALSE(gate.admit("javascript:alert(1)"));
    EXPECT_TRUE(gate.admit("https://example.com/a"));
    clock.advance(999ms);
    EXPECT_FALSE(gate.admit("https://example.com/b"));
    // Completes 1000 ms since the admission of /a; the refusal at 999 ms did not extend the wait.
    clock.advance(1ms);
    EXPECT_TRUE(gate.admit("http://example.com/c"));
    // A refused address does not start a new second.
    clock.advance(1s);
    EXPECT_FALSE(gate.admit("ftp://example.com/"));
    EXPECT_TRUE(gate.admit("https://example.com/d"));
    // A clock set back does not shut the gate until it catches up.
    clock.advance(-1h);
    // The clock now reads almost an hour before the last admission. Comparing elapsed time alone
    // would give a negative value, below one second, and refuse until the clock caught up.
    EXPECT_TRUE(gate.admit("https://example.com/e"));
}

} // namespace
} // namespace Utility
