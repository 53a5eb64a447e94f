/*
 * Checks how the desktop folder is found from user-dirs.dirs text and from the environment. A
 * table of texts goes straight to the parser with a fixed home. The fixture tests instead build
 * real folders, keep the environment in a map, and run the whole lookup again after each change to
 * files or variables. Later expectations in those tests therefore depend on what earlier steps
 * left behind.
 */
#include "Infrastructure/FileAccess/XDGUserDirectories.h"

#include "Packages/Support/FileSystemCalling.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sys/stat.h>

namespace LQBatchRename::Infrastructure {
namespace {

using XDGUserDirectories::desktopDirectory;
using XDGUserDirectories::parseDirectory;

struct ParseCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char* name;
    // A std::string rather than a C string, so that a case can carry a NUL byte in the middle of
    // its text.
    std::string text;
    std::optional<std::string> expected;
};

class XDGUserDirsParsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(XDGUserDirsParsing, ReadsTheDesktopLine) {
    // The home ends in a slash on purpose: "$HOME/Schreibtisch" must still join with a single
    // slash, and "$HOME" alone must come back as "/home/ada".
    EXPECT_EQ(parseDirectory(GetParam().text, "XDG_DESKTOP_DIR", "/home/ada/"), GetParam().expected);
}

// A later invalid line does not cancel an earlier valid one: after "one", "two" and "relative",
// the answer is "/home/ada/two". NulInside passes its length, 22, because the constructor without
// it would stop at the NUL after 19 bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, XDGUserDirsParsing,
    ::testing::Values(
        ParseCase{"HomeRelative", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "/home/ada/Schreibtisch"},
        ParseCase{"Absolute", "XDG_DESKTOP_DIR=\"/data/桌面/\"", "/data/桌面"},
        ParseCase{"HomeAlone", "XDG_DESKTOP_DIR=\"$HOME\"", "/home/ada"},
        ParseCase{"AmongOtherKeysAndComments",
                  "# written by the session\nXDG_DOWNLOAD_DIR=\"$HOME/dl\"\n  XDG_DESKTOP_DIR = \"$HOME/Desk top\" # x\n"
                  "XDG_DESKTOP_DIRECTORY=\"/nope\"\n",
                  "/home/ada/Desk top"},
        ParseCase{"EscapesAreLiteral", "XDG_DESKTOP_DIR=\"$HOME/a\\\"b\\\\c\"", "/home/ada/a\"b\\c"},
        ParseCase{"LastValidLineWins", "XDG_DESKTOP_DIR=\"$HOME/one\"\nXDG_DESKTOP_DIR=\"$HOME/two\"\n"
                                       "XDG_DESKTOP_DIR=\"relative\"\n",
                  "/home/ada/two"},
        ParseCase{"CommentedOut", "#XDG_DESKTOP_DIR=\"$HOME/Desktop\"", std::nullopt},
        ParseCase{"RelativeValue", "XDG_DESKTOP_DIR=\"Desktop\"", std::nullopt},
        ParseCase{"OtherVariable", "XDG_DESKTOP_DIR=\"$HOMEWORK/x\"", std::nullopt},
        ParseCase{"Unquoted", "XDG_DESKTOP_DIR=$HOME/Desktop", std::nullopt},
        ParseCase{"Unterminated", "XDG_DESKTOP_DIR=\"$HOME/Desktop", std::nullopt},
        ParseCase{"NulInside", std::string("XDG_DESKTOP_DIR=\"/a\0b\"", 22), std::nullopt},
        ParseCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XDGUserDirs, AHomeRelativeValueNeedsAnAbsoluteHome) {
    EXPECT_EQ(parseDirectory("XDG_DESKTOP_DIR=\"$HOME/Desktop\"", "XDG_DESKTOP_DIR", ""), std::nullopt);
    EXPECT_EQ(parseDirectory("XDG_DESKTOP_DIR=\"$HOME/Desktop\"", "XDG_DESKTOP_DIR", "home"), std::nullopt);
    // With the root as home, the join must not give "//Desktop".
    EXPECT_EQ(parseDirectory("XDG_DESKTOP_DIR=\"$HOME/Desktop\"", "XDG_DESKTOP_DIR", "/"), "/Desktop");
    // An absolute value never uses the home, so an empty one does no harm.
    EXPECT_EQ(parseDirectory("XDG_DESKTOP_DIR=\"/srv/d\"", "XDG_DESKTOP_DIR", ""), "/srv/d");
}

// A home folder and a config folder in a scratch folder, read through the Linux calls.
class XDGDesktopLookup : public ::testing::Test {
protected:
    void SetUp() override {
        home = scratch / "home";
        // mkdir makes one level at a time, so home has to exist before .config.
        ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((home + "/.config").c_str(), 0755), 0);
        variables["HOME"] = home;
    }
    XDGUserDirectories::Environment environment() const {
        // Captures the fixture and reads the map at call time, so the function must not outlive
        // the fixture. A missing variable gives nullopt, while one set to empty text gives an
        // empty string.
        return [this](std::string_view name) -> std::optional<std::string> {
            const auto found = variables.find(std::string(name));
            if (found == variables.end()) return std::nullopt;
            return found->second;
        };
    }
    std::optional<std::string> lookup() const { return desktopDirectory(environment(), LinuxFileSystemCalls::shared()); }
    // Replaces what the file held. The temporary stream closes at the end of the statement, so the
    // text is on file before the next lookup.
    static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

    TestSupport::TemporaryFolder scratch;
    std::string home;
    std::map<std::string, std::string> variables;
};

TEST_F(XDGDesktopLookup, TheUserDirsFileNamesTheDesktop) {
    write(home + "/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
    EXPECT_EQ(lookup(), home + "/桌面"); // named, even before the folder exists

    const std::string config = scratch / "config";
    ASSERT_EQ(::mkdir(config.c_str(), 0755), 0);
    write(config + "/user-dirs.dirs", "XDG_DESKTOP_DIR=\"/srv/shared desk\"\n");
    // The trailing slash checks that joining the file name copes with it.
    variables["XDG_CONFIG_HOME"] = config + "/";
    EXPECT_EQ(lookup(), "/srv/shared desk");

    variables["XDG_CONFIG_HOME"] = "config"; // relative: ignored
    EXPECT_EQ(lookup(), home + "/桌面");
}

TEST_F(XDGDesktopLookup, WithoutAUsableLineTheDesktopFolderOfHomeCountsWhenItExists) {
    EXPECT_EQ(lookup(), std::nullopt); // no file, no ~/Desktop
    write(home + "/.config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Music\"\n");
    EXPECT_EQ(lookup(), std::nullopt);
    write(home + "/Desktop", "a file, not a folder");
    EXPECT_EQ(lookup(), std::nullopt);
    // mkdir fails on a name already taken, so the plain file has to go first.
    ASSERT_EQ(::unlink((home + "/Desktop").c_str()), 0);
    ASSERT_EQ(::mkdir((home + "/Desktop").c_str(), 0755), 0);
    EXPECT_EQ(lookup(), home + "/Desktop");

    // ~/Desktop still exists on disk here, so nullopt comes from the missing HOME alone.
    variables.erase("HOME");
    EXPECT_EQ(lookup(), std::nullopt);
    variables["HOME"] = "relative/home";
    EXPECT_EQ(lookup(), std::nullopt);
}

TEST_F(XDGDesktopLookup, AFileThatIsNotASmallRegularFileIsNotRead) {
    // Gives the fallback something to find: each lookup below must answer this folder, which shows
    // that the lookup went on without the file.
    ASSERT_EQ(::mkdir((home + "/Desktop").c_str(), 0755), 0);
    const std::string file = home + "/.config/user-dirs.dirs";

    // A FIFO with no writer would block a plain open for reading.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_EQ(lookup(), home + "/Desktop");
    ASSERT_EQ(::unlink(file.c_str()), 0);

    // The comment line alone fills the limit, so the file exceeds it. The valid line lies past
    // that point, and "/big" would show that the file had been read beyond it.
    write(file, std::string(XDGUserDirectories::maximumFileBytes, '#') + "\nXDG_DESKTOP_DIR=\"/big\"\n");
    EXPECT_EQ(lookup(), home + "/Desktop");

    ASSERT_EQ(::unlink(file.c_str()), 0);
    ASSERT_EQ(::mkdir(file.c_str(), 0755), 0);
    EXPECT_EQ(lookup(), home + "/Desktop");
}

} // namespace
} // namespace LQBatchRename::Infrastructure
