#include "UtilityPackage/Updater/BriscoUpdateEngine.h"

#include "UtilityPackage/Updater/BriscoUpdateEngineError.h"
#include "UtilityPackage/Updater/LocalAppcastWriter.h"

#include <gtest/gtest.h>

namespace Utility {
namespace {

using Error = BriscoUpdateEngineError;

// A feed in the writer's layout, with the item's lines replaceable.
std::string feed(const std::string& itemLines, std::string_view namespaceURI = kBriscoXMLNamespaceURI) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:brisco=\"" + std::string(namespaceURI) + "\">\n"
           "  <channel>\n"
           "    <title>Utility Updates</title>\n" + itemLines + "  </channel>\n"
           "</rss>";
}

const std::string kItem =
    "    <item>\n"
    "      <title>Version 2.0 &amp; &lt;more&gt;</title>\n"
    "      <description>line one\nline &quot;two&quot; &#x4E2D;&#25991;</description>\n"
    "      <pubDate>Tue, 02 Jan 2024 03:04:05 +0000</pubDate>\n"
    "      \n"
    "      <brisco:minimumSystemVersion>13.0</brisco:minimumSystemVersion>\n"
    "      <enclosure url=\"http://127.0.0.1:4000/t/p.tar.gz?a=1&amp;b=2\"\n"
    "                 brisco:version=\"200\"\n"
    "                 brisco:shortVersionString=\"2.0\"\n"
    "                 length=\"5000000\"\n"
    "                 type=\"application/octet-stream\"\n"
    "                 brisco:edSignature=\"c2ln+/==\"\n"
    "                 brisco:installationType=\"application\" />\n"
    "    </item>\n";

TEST(BriscoFeedParsing, ReadsTheOneItemWithItsValuesUnescaped) {
    const BriscoFeedItem item = BriscoUpdateEngine::parseFeed(feed(kItem));
    EXPECT_EQ(item.title, "Version 2.0 & <more>");
    EXPECT_EQ(item.releaseNotes, "line one\nline \"two\" \xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_EQ(item.minimumSystemVersion, "13.0");
    EXPECT_EQ(item.downloadURL, "http://127.0.0.1:4000/t/p.tar.gz?a=1&b=2");
    EXPECT_EQ(item.version, "200");
    EXPECT_EQ(item.shortVersion, "2.0");
    EXPECT_EQ(item.contentLength, 5'000'000u);
    EXPECT_EQ(item.edSignature, "c2ln+/==");
    EXPECT_EQ(item.installationType, "application");
}

TEST(BriscoFeedParsing, AChannelWithoutItemNamesNoUpdate) {
    try {
        BriscoUpdateEngine::parseFeed(feed(""));
        FAIL() << "parsed";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind, Error::Case::feedHasNoItem);
    }
}

struct MalformedCase {
    const char* name;
    std::string text;
};

class MalformedFeed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedFeed, IsRefused) {
    try {
        BriscoUpdateEngine::parseFeed(GetParam().text);
        FAIL() << "parsed";
    } catch (const Error& e) {
        EXPECT_EQ(e.kind, Error::Case::malformedFeed) << e.detail;
    }
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    if (at == std::string::npos) throw std::logic_error("fixture text not found: " + from);
    return text.replace(at, from.size(), to);
}

INSTANTIATE_TEST_SUITE_P(
    Feeds, MalformedFeed,
    ::testing::Values(
        MalformedCase{"Empty", ""},
        MalformedCase{"NotAFeed", "<html><body>404</body></html>"},
        MalformedCase{"OtherNamespace", feed(kItem, "http://example.com/other")},
        MalformedCase{"NoChannelEnd", replaced(feed(kItem), "</channel>", "")},
        MalformedCase{"ItemNotClosed", replaced(feed(kItem), "</item>", "")},
        MalformedCase{"NoEnclosure", replaced(feed(kItem), "<enclosure", "<other")},
        MalformedCase{"NoURL", replaced(feed(kItem), "url=", "href=")},
        MalformedCase{"NoSignature", replaced(feed(kItem), "brisco:edSignature", "brisco:dsaSignature")},
        MalformedCase{"NegativeLength", replaced(feed(kItem), "\"5000000\"", "\"-1\"")},
        MalformedCase{"SignedLength", replaced(feed(kItem), "\"5000000\"", "\"+5\"")},
        MalformedCase{"LengthWithText", replaced(feed(kItem), "\"5000000\"", "\"5 MB\"")},
        MalformedCase{"LengthTooLarge", replaced(feed(kItem), "\"5000000\"", "\"99999999999999999999999\"")},
        MalformedCase{"UnknownEntity", replaced(feed(kItem), "&amp;b", "&nbsp;b")},
        MalformedCase{"RepeatedAttribute", replaced(feed(kItem), "length=", "length=\"1\" length=")},
        MalformedCase{"UnquotedAttribute", replaced(feed(kItem), "\"5000000\"", "5000000")}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Utility
