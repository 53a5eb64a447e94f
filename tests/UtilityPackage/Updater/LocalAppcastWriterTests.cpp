/*
 * Pins down the feed for one update: its exact text, which items are refused, and how it reaches
 * the disk. Most tests start from sampleItem, change a field or two and compare whole lines of the
 * XML or the whole error, so spacing and payloads count. The writing tests use real temporary
 * folders, with a fake for the system calls where a write has to fail. They expect the item to be
 * validated before a folder is made, and an earlier feed to survive a write that fails. The last
 * test reads a shortened feed back through the engine's own parser.
 */
#include "UtilityPackage/Updater/LocalAppcastWriter.h"

#include "support/FakeFileSystemCalls.h"
#include "UtilityPackage/Updater/BriscoAppcastItem.h"
#include "UtilityPackage/Updater/BriscoUpdateAdapterError.h"
#include "UtilityPackage/Updater/BriscoUpdateEngine.h"
#include "support/FileContents.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <functional>
#include <system_error>

namespace {

using namespace std::chrono;
using LQBatchRename::Infrastructure::LinuxFileSystemCalls;
using LQBatchRename::Infrastructure::Testing::FakeFileSystemCalls;
using LQBatchRename::TestSupport::exists;
using LQBatchRename::TestSupport::readFile;
using LQBatchRename::TestSupport::TemporaryFolder;
using LQBatchRename::TestSupport::writeFile;
using Utility::BriscoAppcastItem;
using Utility::BriscoUpdateAdapterError;
using Utility::BriscoUpdateMetadataValidator;
using Utility::LocalAppcastWriter;

// A valid item with every field filled. Its notes span two lines, so the XML has one line more
// than with one-line notes; tests that look up a line by index set short notes first.
BriscoAppcastItem sampleItem() {
    return BriscoAppcastItem{
        .downloadURL = "http://127.0.0.1:8080/token/1.dmg",
        .version = "4012",
        .shortVersion = "4.1.0",
        .releaseNotes = "Fixes.\nFaster.",
        .edSignature = "c2lnbmF0dXJl==",
        .installationType = "application",
        .fileSize = 7'340'032,
        .minimumSystemVersion = "13.0",
        .publicationDate = sys_days{2024y / January / 2} + 3h + 4min + 5s,
    };
}

// Splits at newlines and keeps empty pieces: "a\nb" gives two lines, "a\n" gives "a" and an empty
// one, and empty text gives one empty line. That makes line counts and indexes exact.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

// Includes names that begin with a dot, so a leftover hidden temporary file would be seen. A
// folder that cannot be opened gives an empty list, so an empty result does not prove that the
// folder exists.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* directory = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(directory)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(directory);
    }
    // readdir promises no order; sorting makes the list comparable with a fixed one.
    std::sort(names.begin(), names.end());
    return names;
}

// Covers what the line-based tests leave open: the order of the elements, the line of six blanks
// after the date, the line break kept inside the notes, and no newline after the closing tag.
TEST(LocalAppcastFeedText, IsTheOneItemDocumentByteForByte) {
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<rss version=\"2.0\" xmlns:brisco=\"urn:lqbatchrename:xml-namespaces:brisco\">\n"
        "  <channel>\n"
        "    <title>Utility Updates</title>\n"
        "    <item>\n"
        "      <title>Version 4.1.0</title>\n"
        "      <description>Fixes.\n"
        "Faster.</description>\n"
        "      <pubDate>Tue, 02 Jan 2024 03:04:05 +0000</pubDate>\n"
        "      \n"
        "      <brisco:minimumSystemVersion>13.0</brisco:minimumSystemVersion>\n"
        "      <enclosure url=\"http://127.0.0.1:8080/token/1.dmg\"\n"
        "                 brisco:version=\"4012\"\n"
        "                 brisco:shortVersionString=\"4.1.0\"\n"
        "                 length=\"7340032\"\n"
        "                 type=\"application/octet-stream\"\n"
        "                 brisco:edSignature=\"c2lnbmF0dXJl==\"\n"
        "                 brisco:installationType=\"application\" />\n"
        "    </item>\n"
        "  </channel>\n"
        "</rss>";
    EXPECT_EQ(LocalAppcastWriter::appcastXML(sampleItem(), "Utility Updates"), expected);
}

struct EscapeCase {
    const char* name;
    std::function<void(BriscoAppcastItem&, std::string&)> change; // item and channel title
    // The complete line with its indentation, so a match also proves where in the document the
    // value was put.
    std::string expectedLine;
};

class LocalAppcastFeedEscaping : public ::testing::TestWithParam<EscapeCase> {};

// Applies the change to a fresh item and title and looks for the expected line anywhere in the
// feed, so a row need not care how many lines its notes take up.
TEST_P(LocalAppcastFeedEscaping, EscapesEveryInsertedValue) {
    auto item = sampleItem();
    std::string title = "Utility Updates";
    GetParam().change(item, title);
    const auto lines = linesOf(LocalAppcastWriter::appcastXML(item, title));
    EXPECT_NE(std::find(lines.begin(), lines.end(), GetParam().expectedLine), lines.end())
        << LocalAppcastWriter::appcastXML(item, title);
}

// Notes that already hold an entity get their ampersand escaped again, so a reader sees the text
// as it was entered. The minimum system version is trimmed first and escaped after, while the
// installation type keeps its capital. The size 9876543210 does not fit in 32 bits and must appear
// without grouping. Row names become part of the test names, so they have to be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, LocalAppcastFeedEscaping,
    ::testing::Values(
        EscapeCase{"ChannelTitle", [](auto&, auto& t) { t = "Tools & <Extras>"; },
                   "    <title>Tools &amp; &lt;Extras&gt;</title>"},
        EscapeCase{"EntityInNotesIsEscapedAgain", [](auto& i, auto&) { i.releaseNotes = "a &lt; b"; },
                   "      <description>a &amp;lt; b</description>"},
        EscapeCase{"QuoteInVersion", [](auto& i, auto&) { i.version = "4\"1"; },
                   "                 brisco:version=\"4&quot;1\""},
        EscapeCase{"ApostropheAndQuoteInShortVersion", [](auto& i, auto&) { i.shortVersion = "it's \"new\""; },
                   "      <title>Version it&apos;s &quot;new&quot;</title>"},
        EscapeCase{"AmpersandInDownloadURL",
                   [](auto& i, auto&) { i.downloadURL = "https://example.test/p?a=1&b=<2>"; },
                   "      <enclosure url=\"https://example.test/p?a=1&amp;b=&lt;2&gt;\""},
        EscapeCase{"InstallationTypeKeepsItsCase",
                   [](auto& i, auto&) { i.installationType = "Package"; },
                   "                 brisco:installationType=\"Package\" />"},
        EscapeCase{"NonASCIIKeptAsUTF8", [](auto& i, auto&) { i.releaseNotes = "修复 “错误” é"; },
                   "      <description>修复 “错误” é</description>"},
        EscapeCase{"MinimumSystemVersionTrimmedThenEscaped",
                   [](auto& i, auto&) { i.minimumSystemVersion = "  13.0 <beta>\n"; },
                   "      <brisco:minimumSystemVersion>13.0 &lt;beta&gt;</brisco:minimumSystemVersion>"},
        EscapeCase{"LargeSizeInPlainDigits", [](auto& i, auto&) { i.fileSize = 9'876'543'210; },
                   "                 length=\"9876543210\""}),
    [](const auto& info) { return std::string(info.param.name); });

// The blanks around the signature must come through untouched. With one-line notes and a minimum
// version the feed has twenty lines, and index 15 is the signature attribute.
TEST(LocalAppcastFeedText, SignatureIsNotTrimmed) {
    auto item = sampleItem();
    item.releaseNotes = "Notes.";
    item.edSignature = " a+b/c= ";
    const auto lines = linesOf(LocalAppcastWriter::appcastXML(item, "T"));
    EXPECT_EQ(lines[15], "                 brisco:edSignature=\" a+b/c= \"");
}

TEST(LocalAppcastFeedText, BlankOrAbsentMinimumSystemVersionLeavesOnlyTheSpacerLine) {
    // Absent, empty and whitespace-only values must all look the same in the feed.
    for (const std::optional<std::string>& value : {std::optional<std::string>{}, std::optional<std::string>{""},
                                                    std::optional<std::string>{"   \n\t"}}) {
        auto item = sampleItem();
        item.releaseNotes = "Notes.";
        item.minimumSystemVersion = value;
        const auto lines = linesOf(LocalAppcastWriter::appcastXML(item, "T"));
        // One less than the twenty lines of a feed with a minimum version: the element's whole
        // line goes, and no blank one takes its place.
        ASSERT_EQ(lines.size(), 19u);
        EXPECT_EQ(lines[7], "      <pubDate>Tue, 02 Jan 2024 03:04:05 +0000</pubDate>");
        // The spacer is written in either case, so the enclosure moves up to index 9, directly
        // behind it.
        EXPECT_EQ(lines[8], "      ");
        EXPECT_EQ(lines[9], "      <enclosure url=\"http://127.0.0.1:8080/token/1.dmg\"");
    }
}

// Fractions are dropped, not rounded: 23:59:59.9 on 31 December 1999 stays 23:59:59 on that Friday
// and does not turn into the new year. The other rows cover the epoch, two-digit padding of day
// and minute, and a leap day.
TEST(LocalAppcastFeedText, PublicationDateIsEnglishUTCWholeSeconds) {
    const std::pair<system_clock::time_point, std::string> cases[] = {
        {sys_days{1970y / January / 1}, "Thu, 01 Jan 1970 00:00:00 +0000"},
        {sys_days{1999y / December / 31} + 23h + 59min + 59s + 900ms, "Fri, 31 Dec 1999 23:59:59 +0000"},
        {sys_days{2026y / September / 7} + 14h + 5min, "Mon, 07 Sep 2026 14:05:00 +0000"},
        {sys_days{2024y / February / 29} + 12h, "Thu, 29 Feb 2024 12:00:00 +0000"},
    };
    for (const auto& [date, text] : cases) {
        auto item = sampleItem();
        item.releaseNotes = "Notes.";
        item.publicationDate = date;
        EXPECT_EQ(linesOf(LocalAppcastWriter::appcastXML(item, "T"))[7], "      <pubDate>" + text + "</pubDate>");
    }
}

// --- validation -------------------------------------------------------------------------------

struct ValidationCase {
    const char* name;
    std::function<void(BriscoAppcastItem&)> change;
    // Empty means the item must be accepted; otherwise the thrown error has to equal this one,
    // details included.
    std::optional<BriscoUpdateAdapterError> expected;
};

class BriscoMetadataValidation : public ::testing::TestWithParam<ValidationCase> {};

// Catches the error by hand because its payload matters, and EXPECT_THROW would check the type
// alone.
TEST_P(BriscoMetadataValidation, RefusesOnlyItemsThatCannotDescribeAnUpdate) {
    auto item = sampleItem();
    GetParam().change(item);
    if (!GetParam().expected) {
        EXPECT_NO_THROW(BriscoUpdateMetadataValidator::validate(item));
        return;
    }
    try {
        BriscoUpdateMetadataValidator::validate(item);
        // Reached only when validate returned normally, so an item that is wrongly accepted cannot
        // pass unnoticed.
        FAIL() << "accepted";
    } catch (const BriscoUpdateAdapterError& error) {
        EXPECT_EQ(error, *GetParam().expected) << error.errorDescription();
    }
}

// Missing facts are gathered into one error and win over a bad scheme or type. A scheme is
// compared without regard to case and reported in lower case. The installation type also ignores
// case but is not trimmed, so " package" is refused with its blank kept in the error.
INSTANTIATE_TEST_SUITE_P(
    Table, BriscoMetadataValidation,
    ::testing::Values(
        ValidationCase{"Valid", [](auto&) {}, std::nullopt},
        ValidationCase{"AllFourMissingInOrder",
                       [](auto& i) {
                           // An address without a scheme counts as missing, not as one with an
                           // unsupported scheme.
                           i.downloadURL = "/relative/no-scheme";
                           // Whitespace alone counts as missing, here for the signature and below
                           // for the installation type.
                           i.edSignature = " \n";
                           i.installationType = "\t";
                           // Zero is treated as absent, and the next row shows the same for a
                           // negative size.
                           i.fileSize = 0;
                       },
                       BriscoUpdateAdapterError::missingBriscoMetadata(
                           {"downloadURL", "edSignature", "installationType", "fileSize"})},
        ValidationCase{"NegativeSizeAlone", [](auto& i) { i.fileSize = -1; },
                       BriscoUpdateAdapterError::missingBriscoMetadata({"fileSize"})},
        ValidationCase{"EmptyURL", [](auto& i) { i.downloadURL = ""; },
                       BriscoUpdateAdapterError::missingBriscoMetadata({"downloadURL"})},
        ValidationCase{"MissingWinsOverBadScheme",
                       [](auto& i) { i.downloadURL = "file:///tmp/p.dmg"; i.edSignature = ""; },
                       BriscoUpdateAdapterError::missingBriscoMetadata({"edSignature"})},
        ValidationCase{"FileScheme", [](auto& i) { i.downloadURL = "file:///tmp/p.dmg"; },
                       BriscoUpdateAdapterError::unsupportedURLScheme("downloadURL", "file")},
        ValidationCase{"SchemeLowerCasedInError", [](auto& i) { i.downloadURL = "FTP://host/p"; },
                       BriscoUpdateAdapterError::unsupportedURLScheme("downloadURL", "ftp")},
        ValidationCase{"CapitalHTTPSPasses", [](auto& i) { i.downloadURL = "HTTPS://host/p"; }, std::nullopt},
        ValidationCase{"PackageInAnyCasePasses", [](auto& i) { i.installationType = "Package"; }, std::nullopt},
        ValidationCase{"InstallationTypeNotTrimmed", [](auto& i) { i.installationType = " package"; },
                       BriscoUpdateAdapterError::unsupportedInstallationType(" package")},
        ValidationCase{"OtherInstallationType", [](auto& i) { i.installationType = "Interactive"; },
                       BriscoUpdateAdapterError::unsupportedInstallationType("Interactive")},
        ValidationCase{"VersionsNotesAndDateNeverChecked",
                       [](auto& i) {
                           // None of these fields stops an item: empty versions and notes, an
                           // unreadable minimum version and a default date are all accepted.
                           i.version = "";
                           i.shortVersion = "";
                           i.releaseNotes = "";
                           i.minimumSystemVersion = "not a version";
                           i.publicationDate = {};
                       },
                       std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Details are inserted as they are: the type " Pkg" leaves two blanks after the colon, and an
// absent scheme prints as (nil). An empty list of fields does not give an empty sentence but names
// all four required ones.
TEST(BriscoUpdateAdapterErrorText, IsTheEnglishSentenceOfEachCase) {
    const std::pair<BriscoUpdateAdapterError, std::string> cases[] = {
        {BriscoUpdateAdapterError::missingBriscoMetadata({}),
         "Missing Brisco metadata: downloadURL, edSignature, installationType, fileSize."},
        {BriscoUpdateAdapterError::missingBriscoMetadata({"fileSize"}), "Missing Brisco metadata: fileSize."},
        {BriscoUpdateAdapterError::missingBriscoMetadata({"downloadURL", "fileSize"}),
         "Missing Brisco metadata: downloadURL, fileSize."},
        {BriscoUpdateAdapterError::unsupportedInstallationType(" Pkg"),
         "Unsupported Brisco installationType:  Pkg. Use application or package."},
        {BriscoUpdateAdapterError::unsupportedURLScheme("downloadURL", "file"),
         "Unsupported Brisco URL scheme for downloadURL: file. Use http or https."},
        {BriscoUpdateAdapterError::unsupportedURLScheme("appcastFeedURL", std::nullopt),
         "Unsupported Brisco URL scheme for appcastFeedURL: (nil). Use http or https."},
        {BriscoUpdateAdapterError::missingBriscoPublicKey(),
         "Missing Brisco public key. Configure BriscoPublicEDKey/publicEDKey in the host app for direct "
         "distribution."},
        {BriscoUpdateAdapterError::unresolvedPlaceholderPublicKey(), "Brisco public key is an unresolved placeholder."},
        {BriscoUpdateAdapterError::privateSigningKeyMaterialRejected(),
         "Brisco private signing key material is not allowed in Package or client configuration."},
        {BriscoUpdateAdapterError::localAppcastUnavailable(), "Unable to create local Brisco appcast.xml."},
        {BriscoUpdateAdapterError::updateCycleAlreadyInProgress(), "A Brisco update cycle is already in progress."},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.errorDescription(), text) << error.what();
}

// No scheme and an empty scheme are different values, and the order of the missing fields counts.
// The validation table relies on this when it compares whole errors.
TEST(BriscoUpdateAdapterErrorText, ComparesCaseAndPayload) {
    using E = BriscoUpdateAdapterError;
    EXPECT_EQ(E::unsupportedURLScheme("f", std::nullopt), E::unsupportedURLScheme("f", std::nullopt));
    EXPECT_NE(E::unsupportedURLScheme("f", std::nullopt), E::unsupportedURLScheme("f", ""));
    EXPECT_NE(E::missingBriscoMetadata({"a", "b"}), E::missingBriscoMetadata({"b", "a"}));
    EXPECT_NE(E::missingBriscoPublicKey(), E::unresolvedPlaceholderPublicKey());
}

// --- writing ----------------------------------------------------------------------------------

TEST(LocalAppcastWriterFile, CreatesMissingFoldersAndReplacesAnEarlierFeedWhole) {
    // The address holds %20 where the folder on disk has a blank, so the writer must decode it for
    // the path and keep it encoded in the URL it answers.
    TemporaryFolder temp;
    const LocalAppcastWriter writer("appcast.xml", "Utility Updates", LinuxFileSystemCalls::shared());
    const std::string folder = temp / "cache dir/nested/feed";

    auto item = sampleItem();
    // If the second, shorter feed were written over this one without cutting the file, the tail of
    // these 4000 characters would remain and the comparison would fail.
    item.releaseNotes = std::string(4000, 'x'); // the first feed is the longer one
    const auto url = writer.writeAppcast(item, "file://" + temp.path() + "/cache%20dir/nested/feed/");
    EXPECT_EQ(url, "file://" + temp.path() + "/cache%20dir/nested/feed/appcast.xml");
    EXPECT_EQ(readFile(folder + "/appcast.xml"), LocalAppcastWriter::appcastXML(item, "Utility Updates"));

    const auto second = sampleItem();
    // The same folder without its closing slash must give the same feed address.
    EXPECT_EQ(writer.writeAppcast(second, "file://" + temp.path() + "/cache%20dir/nested/feed"), url);
    EXPECT_EQ(readFile(folder + "/appcast.xml"), LocalAppcastWriter::appcastXML(second, "Utility Updates"));
    // No temporary file may remain beside the feed after two writes.
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"appcast.xml"});
}

TEST(LocalAppcastWriterFile, InvalidItemTouchesNothing) {
    TemporaryFolder temp;
    const LocalAppcastWriter writer("appcast.xml", "T", LinuxFileSystemCalls::shared());
    auto item = sampleItem();
    item.fileSize = 0;
    EXPECT_THROW(writer.writeAppcast(item, "file://" + temp.path() + "/feed/"), BriscoUpdateAdapterError);
    // The folder is not there either, so validation has to come before the folder is created.
    EXPECT_FALSE(exists(temp / "feed"));
}

TEST(LocalAppcastWriterFile, TextThatIsNotUTF8IsRefusedWithoutWriting) {
    TemporaryFolder temp;
    const LocalAppcastWriter writer("appcast.xml", "T", LinuxFileSystemCalls::shared());
    auto item = sampleItem();
    // The byte 0xFF cannot occur in UTF-8. The blank after it also ends the hex escape, which
    // would otherwise take in a following letter from a to f.
    item.releaseNotes = "bad \xff byte";
    try {
        writer.writeAppcast(item, "file://" + temp.path() + "/feed/");
        FAIL() << "written";
    } catch (const BriscoUpdateAdapterError& error) {
        EXPECT_EQ(error, BriscoUpdateAdapterError::localAppcastUnavailable());
    }
    // No file under the feed's name and no temporary one. The check leaves open whether the folder
    // itself was created.
    EXPECT_EQ(namesIn(temp / "feed"), std::vector<std::string>{});
}

// A regular file stands where a parent folder is needed. The system's own error code must reach
// the caller instead of a general adapter error, and the file must keep its contents.
TEST(LocalAppcastWriterFile, AFileInTheFolderPlaceFailsWithTheSystemError) {
    TemporaryFolder temp;
    writeFile(temp / "blocker", "not a folder");
    const LocalAppcastWriter writer("appcast.xml", "T", LinuxFileSystemCalls::shared());
    try {
        writer.writeAppcast(sampleItem(), "file://" + temp.path() + "/blocker/feed/");
        FAIL() << "written";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::not_a_directory);
    }
    EXPECT_EQ(readFile(temp / "blocker"), "not a folder");
}

TEST(LocalAppcastWriterFile, LocationsThatAreNotLocalFoldersAreRefused) {
    const LocalAppcastWriter writer("appcast.xml", "T", LinuxFileSystemCalls::shared());
    // Another scheme, no scheme, and a file address without an absolute path: each is refused as
    // an invalid argument before anything can be written relative to the working directory.
    for (const char* url : {"https://example.test/feed/", "relative/feed", "file:relative"}) {
        try {
            writer.writeAppcast(sampleItem(), url);
            FAIL() << url;
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::errc::invalid_argument) << url;
        }
    }
    TemporaryFolder temp;
    // A feed name that climbs out of the folder must be refused as well, and the folder itself
    // stays empty.
    const LocalAppcastWriter escaping("../appcast.xml", "T", LinuxFileSystemCalls::shared());
    EXPECT_THROW(escaping.writeAppcast(sampleItem(), "file://" + temp.path() + "/"), std::system_error);
    EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{});
}

// Every failing call of the write keeps the earlier feed whole and leaves no temporary file.
TEST(LocalAppcastWriterFile, AFailedWriteKeepsTheEarlierFeed) {
    // One round for each kind of call: opening the new file, writing it, flushing it to disk and
    // renaming it over the old feed. Each round has its own folder, so a failure cannot affect the
    // next.
    for (const char* operation : {"openAt", "write", "fsync", "renameAt2"}) {
        TemporaryFolder temp;
        const std::string folderURL = "file://" + temp.path() + "/";
        // The two writers use different channel titles, so the feeds differ and an unchanged file
        // proves that the second one did not get through.
        const LocalAppcastWriter real("appcast.xml", "First", LinuxFileSystemCalls::shared());
        real.writeAppcast(sampleItem(), folderURL);
        const auto before = readFile(temp / "appcast.xml");

        FakeFileSystemCalls calls;
        // Every call of this kind fails with "no space left on device", so trying again inside the
        // writer would not help it.
        calls.failEvery(operation, ENOSPC);
        const LocalAppcastWriter failing("appcast.xml", "Second", calls);
        EXPECT_THROW(failing.writeAppcast(sampleItem(), folderURL), std::system_error) << operation;
        EXPECT_EQ(readFile(temp / "appcast.xml"), before) << operation;
        EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"appcast.xml"}) << operation;
    }
}

} // namespace

// The answer may carry release notes of many megabytes; the feed written from it stays within what
// the update engine reads, its notes cut at a whole character, and every other fact intact.
TEST(LocalAppcastWriterFile, LongReleaseNotesAreCutSoTheEngineReadsTheFeed) {
    struct Case {
        const char* name;
        std::string notes;
    };
    // Three ways to exceed the limit. 300,000 ampersands grow to 1,500,000 bytes once escaped, so
    // measuring the raw notes would not be enough. Two million three-byte characters make
    // 6,000,000 bytes, where a cut at an arbitrary byte could split a character. The third mixes
    // both with text that looks like markup.
    const std::vector<Case> cases{
        {"ampersands, five bytes each once escaped", std::string(300'000, '&')},
        {"three-byte characters", [] {
             std::string text;
             for (int i = 0; i < 2'000'000; ++i) text += "中";
             return text;
         }()},
        {"ten mebibytes of mixed text", [] {
             std::string text;
             while (text.size() < 10u * 1024u * 1024u) text += "<b>新版本</b> & \"quotes\" 'apostrophes'\n";
             return text;
         }()},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TemporaryFolder temp;
        const LocalAppcastWriter writer("appcast.xml", "Utility Updates", LinuxFileSystemCalls::shared());
        auto item = sampleItem();
        item.releaseNotes = row.notes;

        writer.writeAppcast(item, "file://" + temp.path() + "/feed");

        // An absent file turns into empty text, which meets the size limit below; the facts
        // compared after parsing are what would expose it.
        const std::string feed = readFile(temp / "feed/appcast.xml").value_or("");
        // Measured on the finished file, so it counts the escaping and the surrounding XML along
        // with the notes.
        EXPECT_LE(feed.size(), Utility::BriscoUpdateEngine::Limits{}.maxFeedBytes);
        // Read back with the engine's own parser, so the feed must be well formed at the place
        // where the notes were cut.
        const Utility::BriscoFeedItem parsed = Utility::BriscoUpdateEngine::parseFeed(feed);
        EXPECT_EQ(parsed.version, item.version);
        EXPECT_EQ(parsed.edSignature, item.edSignature);
        EXPECT_EQ(parsed.downloadURL, item.downloadURL);
        EXPECT_FALSE(parsed.releaseNotes.empty());
        // Every row is long enough that a cut must happen; equal lengths would mean the limit was
        // not put to the test.
        EXPECT_LT(parsed.releaseNotes.size(), row.notes.size());
        // Parsing undoes the escaping, so the result can be compared with the raw notes: whatever
        // is left has to be their beginning, with nothing altered or added.
        EXPECT_EQ(row.notes.compare(0, parsed.releaseNotes.size(), parsed.releaseNotes), 0)
            << "the notes are a prefix of the answer's";
    }
}
