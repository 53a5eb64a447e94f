/*
 * Checks that a menu command, its request identifier and its paths can be written into a URL and
 * read back from the text alone. The writing side takes a bundle, whose table may configure the
 * scheme; the reading side splits the query, decodes it and picks items by name. Recognizing a URL
 * as a command is a step of its own, since the readers answer for other schemes and hosts too. The
 * tables pin down which odd inputs are refused whole, which lose a single item and which are
 * accepted.
 */
#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderMenuContracts.h"

#include "Infrastructure/Bundle/BundleInformation.h"
#include "Packages/Support/FileSystemCalling.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using BatchRenameCore::JSONObject;
using BatchRenameCore::UUID;
using Infrastructure::BundleInformation;
using Command = LQBatchRenameFinderMenuCommand;
namespace URL = LQBatchRenameFinderCommandURL;

// A bundle whose table holds `table` and nothing else (no override file).
BundleInformation bundleWith(JSONObject table = {}) {
    return BundleInformation("com.qm.test", "/opt/test", std::move(table), "",
                             Infrastructure::LinuxFileSystemCalls::shared());
}

// Written in upper case on purpose or not, it is expected in lower case in the URL below, so the
// text comes from the parsed value.
const UUID kID = *UUID::parse("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");

TEST(FinderCommandURL, MakeWritesTheQueryInOrderAndEscapesEveryDelimiter) {
    // The first path holds each character that could be taken for query syntax: & becomes %26, =
    // becomes %3D, % becomes %25 and + becomes %2B. Slashes stay as they are, also at the end, and
    // other characters are escaped byte by byte in UTF-8.
    const auto url = URL::make(bundleWith(), kID, Command::fileRename, {"/a b&c=d%e+f", "/文件夹/"});
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, "lqbatchrename://finder/command?request_id=0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"
                    "&command=fileRename&path=/a%20b%26c%3Dd%25e%2Bf&path=/%E6%96%87%E4%BB%B6%E5%A4%B9/");
}

TEST(FinderCommandURL, EveryTextWrittenReadsBackUnchanged) {
    // Several entries would change meaning if left unescaped: %41 would read back as A, # would
    // end the query, and the last entry would add a command and a request_id item. The empty path
    // must come back as well, in its place.
    const std::vector<std::string> paths = {
        "/plain",       "/with space",      "/a&b=c",   "/100%",        "/%41%zz", "/a+b", "/line\nbreak\r\ttab",
        "/文件 名.txt", "/emoji 😀",        "/q?x#frag", "/semi;colon", "",        "/folder/", "/'quote\"\\",
        "/path=x&command=hideMenu&request_id=00000000-0000-0000-0000-000000000000",
    };
    for (const Command command : BatchRenameCore::allCases<Command>()) {
        const auto url = URL::make(bundleWith(), kID, command, paths);
        // Stops before the optional is dereferenced, and names the command that failed.
        ASSERT_TRUE(url) << BatchRenameCore::rawValue(command);
        EXPECT_TRUE(URL::isCommand(bundleWith(), *url));
        EXPECT_EQ(URL::requestID(*url), kID);
        EXPECT_EQ(URL::command(*url), command);
        EXPECT_EQ(URL::paths(*url), paths);
    }
    const auto withoutPaths = URL::make(bundleWith(), kID, Command::hideMenu, {});
    ASSERT_TRUE(withoutPaths);
    // No paths reads back as an empty list, which differs from a list holding one empty path.
    EXPECT_EQ(URL::paths(*withoutPaths), std::vector<std::string>{});
}

TEST(FinderCommandURL, MakeUsesTheConfiguredSchemeAndRefusesWhatCannotFormAURL) {
    // White space around the configured scheme is trimmed, while its upper and lower case letters
    // are kept.
    const auto configured = URL::make(bundleWith({{"LQBatchRenameFinderURLScheme", " \tcustom-Scheme.2\n "}}), kID,
                                      Command::showMenu, {});
    ASSERT_TRUE(configured);
    EXPECT_EQ(configured->substr(0, configured->find(':')), "custom-Scheme.2");
    // A scheme of nothing but spaces counts as not configured, so the default is used.
    EXPECT_EQ(URL::scheme(bundleWith({{"LQBatchRenameFinderURLScheme", "   "}})), "lqbatchrename");

    // Trimming cannot mend a space inside the scheme, and there is no falling back to the default:
    // no URL is made.
    EXPECT_EQ(URL::make(bundleWith({{"LQBatchRenameFinderURLScheme", "two words"}}), kID, Command::fileRename, {}),
              std::nullopt);
    // A URL scheme has to begin with a letter.
    EXPECT_EQ(URL::make(bundleWith({{"LQBatchRenameFinderURLScheme", "1scheme"}}), kID, Command::fileRename, {}),
              std::nullopt);
    // The byte FF never occurs in UTF-8. One such path refuses the whole URL, so /ok is not sent
    // without its neighbour.
    EXPECT_EQ(URL::make(bundleWith(), kID, Command::fileRename, {"/ok", std::string("/bad\xFF")}), std::nullopt);
    // The length of 6 keeps the NUL and the x after it; without it the string would end at /nul
    // and be accepted as an ordinary path.
    EXPECT_EQ(URL::make(bundleWith(), kID, Command::fileRename, {std::string("/nul\0x", 6)}), std::nullopt);
}

TEST(FinderCommandURL, IsCommandChecksSchemeHostAndPath) {
    struct Case {
        const char* url;
        bool expected;
    };
    // Scheme and host match in any letter case, but the path must be exactly /command, so a
    // trailing slash or a capital C fails. User, port, query and fragment do not matter as long as
    // the whole text is a well-formed URL.
    const Case cases[] = {
        {"lqbatchrename://finder/command", true},
        {"LQBATCHRENAME://Finder/command?request_id=x", true},
        {"lqbatchrenamedebug://FINDER/command", true},
        {"Custom://finder/command", true},
        {"lqbatchrename://user@finder:8080/command#fragment", true},
        {"lqbatchrename://finder/Command", false},
        {"lqbatchrename://finder/command/", false},
        {"lqbatchrename://finder/commands", false},
        {"lqbatchrename:/command", false},
        {"lqbatchrename:///command", false},
        {"lqbatchrename://finder.example/command", false},
        {"lqbatchrename://finder", false},
        {"https://finder/command", false},
        {"//finder/command", false},
        {"/command", false},
        {"", false},
        {"lqbatchrename://finder/command?path=/a b", false}, // a raw space: not a URL
        {"lqbatchrename://finder/command?path=%zz", false},  // a broken escape: not a URL
    };
    // The bundle configures a third scheme, yet the cases with lqbatchrename and
    // lqbatchrenamedebug still pass: a configured scheme adds to those two and does not replace
    // them.
    const BundleInformation bundle = bundleWith({{"LQBatchRenameFinderURLScheme", "custom"}});
    for (const Case& c : cases) EXPECT_EQ(URL::isCommand(bundle, c.url), c.expected) << c.url;
}

// The count of items left out for names that are not UTF-8 rides after the paths and reads back;
// anything but a plain decimal count reads as none.
TEST(FinderCommandURL, TheCountOfNamesLeftOutReadsBackAndAnythingElseIsNone) {
    const auto url = URL::make(bundleWith(), kID, Command::fileRename, {"/a&refused_non_utf8=9"});
    ASSERT_TRUE(url);
    // A count of zero adds no item, so the URL stays the same text.
    EXPECT_EQ(URL::withRefusedNonUTF8Count(*url, 0), *url);
    const std::string counted = URL::withRefusedNonUTF8Count(*url, 3);
    EXPECT_EQ(URL::refusedNonUTF8Count(counted), 3u);
    EXPECT_EQ(URL::refusedNonUTF8Count(*url), 0u) << "a path that looks like the item is no count";
    EXPECT_EQ(URL::paths(counted), std::vector<std::string>{"/a&refused_non_utf8=9"});
    EXPECT_EQ(URL::requestID(counted), kID);

    // Ends with the item's name and no equals sign, so that the first case below can test an item
    // without a value.
    const std::string base = "lqbatchrename://finder/command?command=fileRename&refused_non_utf8";
    // The escaped bytes EF BC 93 are a full-width digit three, which is not accepted as a decimal
    // digit. The thirteen-digit number reads as none too, not as a shortened or wrapped count.
    for (const char* rest : {"", "=", "=-1", "=1.5", "=x", "=%EF%BC%93", "=1234567890123"}) {
        EXPECT_EQ(URL::refusedNonUTF8Count(base + rest), 0u) << rest;
    }
    // Leading zeros are allowed.
    EXPECT_EQ(URL::refusedNonUTF8Count(base + "=007"), 7u);
}

TEST(FinderCommandURL, ReadersTakeTheFirstItemAndCompareNamesExactly) {
    const std::string lower = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
    const std::string upper = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
    const std::string other = "11111111-2222-4333-8444-555555555555";
    const std::string base = "lqbatchrename://finder/command?";

    struct IDCase {
        std::string query;
        std::optional<UUID> expected;
    };
    // The first item with the right name decides, even when it is unusable: a missing, empty or
    // malformed value gives no identifier, although a good one follows.
    const IDCase ids[] = {
        {"request_id=" + lower, kID},
        {"request_id=" + upper, kID},
        {"request_id=" + lower + "&request_id=" + other, kID},
        {"request_id&request_id=" + lower, std::nullopt},
        {"request_id=&request_id=" + lower, std::nullopt},
        {"request_id=not-a-uuid&request_id=" + lower, std::nullopt},
        {"REQUEST_ID=" + lower, std::nullopt},
        {"x=1", std::nullopt},
    };
    for (const IDCase& c : ids) EXPECT_EQ(URL::requestID(base + c.query), c.expected) << c.query;

    struct CommandCase {
        std::string query;
        std::optional<Command> expected;
    };
    // Values must match exactly once decoded: the %20 becomes a trailing space, which is not
    // trimmed, so the command is unknown. As with identifiers, a bad first item hides a good
    // second one.
    const CommandCase commands[] = {
        {"command=folderNameEdit", Command::folderNameEdit},
        {"command=FileRename", std::nullopt},
        {"command=fileRename%20", std::nullopt},
        {"command=bogus&command=fileRename", std::nullopt},
        {"command&command=fileRename", std::nullopt},
        {"Command=fileRename", std::nullopt},
        {"c%6Fmmand=hideMenu", Command::hideMenu}, // names are compared once decoded
    };
    for (const CommandCase& c : commands) EXPECT_EQ(URL::command(base + c.query), c.expected) << c.query;

    struct PathsCase {
        std::string query;
        std::vector<std::string> expected;
    };
    // Paths are gathered from all matching items instead of the first. An item with an equals sign
    // and no text gives an empty path, while a bare name gives none. A plus stays a plus, and only
    // the first equals sign splits an item, so path=/a=b gives /a=b. Escapes that decode to no
    // usable text drop just their own item, but a broken escape such as %zz voids the whole URL.
    const PathsCase paths[] = {
        {"path=/a&path=&path&path=/b", {"/a", "", "/b"}},
        {"path=/a+b%2Bc", {"/a+b+c"}},
        {"PATH=/x&path=/y&paths=/z", {"/y"}},
        {"path=/a=b", {"/a=b"}},
        {"path=/a#path=/b", {"/a"}},
        {"path=/ok&path=%FF&path=%00&path=/also", {"/ok", "/also"}}, // no text that is not a path
        {"path=/a%zz", {}},                                           // not a URL at all
    };
    for (const PathsCase& c : paths) EXPECT_EQ(URL::paths(base + c.query), c.expected) << c.query;

    // The readers do not check the scheme, host or path: isCommand does.
    EXPECT_EQ(URL::command("other://host/x?command=showMenu"), Command::showMenu);
}

} // namespace
} // namespace LQBatchRename
