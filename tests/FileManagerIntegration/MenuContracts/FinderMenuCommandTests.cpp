/*
 * Pins down what the Finder menu offers and how its texts are read. Commands are checked against
 * their raw strings and titles, a selection's count and flags are turned into a list of commands,
 * a bundle's table yields the menu title, and a plugin listing is scanned for an enabled line. The
 * tests share no state: bundles are built in memory, and the longer tests loop over tables of
 * inputs and expected results, so a new case is one more row.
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
using Command = LQBatchRenameFinderMenuCommand;

// Takes the table by value so that a test can pass a braced list, which is then moved into the
// bundle. An empty list stands for a bundle without the key.
Infrastructure::BundleInformation finderMenuCommandBundleWith(JSONObject table) {
    return Infrastructure::BundleInformation("com.qm.test", "/opt/test", std::move(table), "",
                                             Infrastructure::LinuxFileSystemCalls::shared());
}

TEST(FinderMenuCommand, RawValuesTitlesAndKindsInDeclarationOrder) {
    struct Row {
        Command command;
        const char* raw;
        const char* title;
        // Differs from `title` for fileAttributes alone, whose title gains 时间 once the selection
        // holds a folder.
        const char* titleWithFolder;
        bool operation;
    };
    // Rows follow the enum's declaration order, because row i is compared with allCases()[i]. A
    // command added in the middle of the enum needs its row at the same place.
    const Row rows[] = {
        {Command::fileRename, "fileRename", "文件批量重命名", "文件批量重命名", true},
        {Command::folderRename, "folderRename", "文件夹批量重命名", "文件夹批量重命名", true},
        {Command::fileAttributes, "fileAttributes", "批量修改文件属性", "批量修改文件时间属性", true},
        {Command::folderAttributes, "folderAttributes", "批量修改文件夹时间属性", "批量修改文件夹时间属性", true},
        {Command::fileExtraction, "fileExtraction", "批量提取文件名", "批量提取文件名", true},
        {Command::folderNameEdit, "folderNameEdit", "批量修改文件夹名", "批量修改文件夹名", true},
        {Command::hideMenu, "hideMenu", "隐藏右键菜单", "隐藏右键菜单", false},
        {Command::showMenu, "showMenu", "显示右键菜单", "显示右键菜单", false},
    };
    const auto all = BatchRenameCore::allCases<Command>();
    // Must stop the test on a mismatch: the loop below indexes `rows` by the size of `all` and
    // would run past the array if the enum had more cases.
    ASSERT_EQ(all.size(), std::size(rows));
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(all[i], row.command) << row.raw;
        EXPECT_EQ(BatchRenameCore::rawValue(row.command), row.raw);
        EXPECT_EQ(BatchRenameCore::fromRawValue<Command>(row.raw), row.command);
        EXPECT_EQ(menuTitle(row.command, false), row.title) << row.raw;
        EXPECT_EQ(menuTitle(row.command, true), row.titleWithFolder) << row.raw;
        EXPECT_EQ(isOperationCommand(row.command), row.operation) << row.raw;
    }
    // Parsing is exact: a change of case, a trailing space or an empty string gives nullopt rather
    // than the nearest command.
    for (const char* text : {"FileRename", "filerename", "fileRename ", ""}) {
        EXPECT_EQ(BatchRenameCore::fromRawValue<Command>(text), std::nullopt) << text;
    }
}

TEST(FinderMenuProjection, OffersTheCommandsOfTheSelection) {
    struct Case {
        const char* name;
        long count;
        bool hasFile, hasFolder, isHidden;
        std::vector<Command> expected;
    };
    using enum Command;
    // One folder in the selection is enough for this list, with or without files beside it.
    // showMenu is absent from it.
    const std::vector<Command> withFolder = {fileRename,     folderRename,   fileAttributes, folderAttributes,
                                             fileExtraction, folderNameEdit, hideMenu};
    // A count of zero or less gives an empty list even when the flags are set, and so does a
    // hidden menu with five items. A positive count with neither flag still leaves hideMenu.
    const Case cases[] = {
        {"FilesOnly", 3, true, false, false, {fileRename, fileAttributes, fileExtraction, hideMenu}},
        {"FoldersOnly", 1, false, true, false, withFolder},
        {"FilesAndFolders", 2, true, true, false, withFolder},
        {"NeitherFileNorFolder", 1, false, false, false, {hideMenu}},
        {"EmptySelection", 0, true, true, false, {}},
        {"NegativeCount", -1, true, false, false, {}},
        {"Hidden", 5, true, true, true, {}},
    };
    for (const Case& c : cases) {
        // Vectors are compared element by element, so the order of the menu entries is checked
        // too.
        EXPECT_EQ(LQBatchRenameFinderMenuProjection::commands(c.count, c.hasFile, c.hasFolder, c.isHidden), c.expected)
            << c.name;
    }
}

TEST(FinderBranding, MenuTitleIsTheConfiguredNameTrimmedElseTheDefault) {
    // The trailing U+3000 is an ideographic space, so trimming has to cover Unicode white space
    // and not just ASCII.
    EXPECT_EQ(LQBatchRenameFinderBranding::menuTitle(finderMenuCommandBundleWith({{"LQBatchRenameFinderMenuTitle", "\n 岚桥批量重命名\u3000"}})),
              "岚桥批量重命名");
    // A title of nothing but white space trims to empty and counts as not configured.
    EXPECT_EQ(LQBatchRenameFinderBranding::menuTitle(finderMenuCommandBundleWith({{"LQBatchRenameFinderMenuTitle", " \r\n"}})),
              Infrastructure::BundleInformation::productDisplayName);
    // A value of another type falls back to the default as well; it is not turned into text.
    EXPECT_EQ(LQBatchRenameFinderBranding::menuTitle(finderMenuCommandBundleWith({{"LQBatchRenameFinderMenuTitle", true}})),
              Infrastructure::BundleInformation::productDisplayName);
    EXPECT_EQ(LQBatchRenameFinderBranding::menuTitle(finderMenuCommandBundleWith({})), Infrastructure::BundleInformation::productDisplayName);
    EXPECT_TRUE(LQBatchRenameFinderBranding::extensionsSettingsURLs().empty());
}

TEST(FinderExtensionStatus, EnabledWhenALineBeginsWithPlus) {
    struct Case {
        const char* name;
        std::string listing;
        bool expected;
    };
    // What counts is the first character of a line after its white space: "  \t+ x" is enabled,
    // while "- a +b" and "!+ x" are not, since another mark comes first.
    std::vector<Case> cases = {
        {"Empty", "", false},
        {"BlankLines", "\n\n  \n", false},
        {"AllDisabled", "-    com.qm.lqbatchrename.findersync(1.0)\n-    other(2.0)\n", false},
        {"FirstLineEnabled", "+    com.qm.lqbatchrename.findersync(1.0)", true},
        {"IndentedSecondLine", "-    a(1.0)\n  \t+    com.qm.lqbatchrename.findersync(1.0)\n", true},
        {"IndentedByNoBreakSpace", "\u00a0\u3000+ x", true},
        {"PlusInsideALine", "- a +b", false},
        {"PlusAfterATab", "- a\t+b", false},
        {"OtherMarkFirst", "!+ x", false},
    };
    const char* breaks[][2] = {{"LineFeed", "\n"},  {"VerticalTab", "\v"},       {"FormFeed", "\f"},
                               {"Return", "\r"},    {"ReturnLineFeed", "\r\n"},  {"NextLine", "\u0085"},
                               {"LineSeparator", "\u2028"}, {"ParagraphSeparator", "\u2029"}};
    for (const auto& [name, lineBreak] : breaks) {
        // Without a split at the break, the text would be one line starting with "-" and read as
        // disabled, so a true result shows that the break was recognised.
        cases.push_back({name, std::string("- a(1.0)") + lineBreak + " +b(1.0)", true});
    }
    for (const Case& c : cases) {
        EXPECT_EQ(LQBatchRenameFinderExtensionStatus::isEnabled(c.listing), c.expected) << c.name;
    }
}

} // namespace
} // namespace LQBatchRename
