/*
 * Exercises the file manager menu from the moment it is offered to the command URL it sends. The
 * fixture wires the code under test to fakes for the selection, the URL opener, the container
 * lookup and the stored settings, over a real temporary folder for the hand-over files. Usually a
 * test sets a selection, builds the menu, which also takes a snapshot of that selection, and then
 * performs one item. The outcome is read from the opened URL, the hand-over folder and the log.
 * When the hand-over cannot be written, the paths travel in the URL instead, except for a
 * selection over the limit.
 */
#include "FileManagerIntegration/MenuHelper/LQBatchRenameFinderSync.h"

#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderHandoff.h"
#include "FileManagerIntegration/MenuHelper/FinderHelperTestSupport.h"
#include "Infrastructure/Bundle/AppGroupContainer.h"
#include "Infrastructure/Bundle/BundleInformation.h"
#include "Infrastructure/FileAccess/FileAccessFakes.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/RecordingLogSink.h"

#include <gtest/gtest.h>

namespace LQBatchRenameFinderSync {
namespace {

using BatchRenameCore::JSONValue;
using LQBatchRename::FinderHelperTesting::listFolder;
using LQBatchRename::FinderHelperTesting::readAll;
using LQBatchRename::FinderHelperTesting::UserTree;
using LQBatchRename::Fakes::ScopedRecordingLog;
using LQBatchRename::Infrastructure::BundleInformation;
using LQBatchRename::Infrastructure::LinuxFileSystemCalls;
using LQBatchRename::Infrastructure::Testing::InMemoryKeyValueStore;
namespace URL = LQBatchRename::LQBatchRenameFinderCommandURL;

// Plays the file manager's side. The selection can be changed between building a menu and
// performing a command, and only the latest list of monitored folders is kept.
class FakeController final : public FinderSyncControlling {
public:
    void setMonitoredFolders(const std::vector<std::string>& folders) override { monitored = folders; }
    std::vector<std::string> selectedItemURLs() override { return selection; }
    std::vector<std::string> monitored;
    std::vector<std::string> selection;
};

class RecordingOpener final : public FinderCommandURLOpening {
public:
    void open(const std::string& commandURL) override { opened.push_back(commandURL); }
    std::vector<std::string> opened;
};

// Answers each lookup with the same path. An empty optional stands for a container that is
// unavailable, which drives the fallback to paths in the URL.
class FixedContainer final : public LQBatchRename::Infrastructure::AppGroupContainerLocating {
public:
    std::optional<std::string> containerPath(std::string_view group) override {
        // The view is copied into a string, as it may not outlive the call.
        requested.emplace_back(group);
        return path;
    }
    std::optional<std::string> path;
    std::vector<std::string> requested;
};

constexpr const char* kMenuTitle = "LQ 批量工具";

// The fakes are declared before the object under test because its environment refers to them, so
// they are constructed first and destroyed last. Tests alter them after construction and expect
// the next call to see the change.
struct Principal {
    UserTree tree;
    BundleInformation bundle{"com.qm.lqbatchrename.findersync", tree.folder / "lqbatchrename-finder",
                             BatchRenameCore::JSONObject{{"LQBatchRenameFinderMenuTitle", JSONValue(kMenuTitle)}}, "",
                             LinuxFileSystemCalls::shared()};
    FakeController controller;
    RecordingOpener opener;
    FixedContainer containers;
    InMemoryKeyValueStore defaults;
    LQBatchRenameFinderSync principal{LQBatchRenameFinderSyncEnvironment{.bundle = bundle,
                                                                        .controller = controller,
                                                                        .opener = opener,
                                                                        .containers = containers,
                                                                        .calls = LinuxFileSystemCalls::shared(),
                                                                        .defaults = &defaults}};

    Principal() {
        containers.path = tree.runtime;
        // A flag that was never stored counts as hidden, so the menu has to be enabled explicitly
        // here. Without this line no test would get a menu by default.
        defaults.setValue("finder-menu-hidden", JSONValue(false));
    }

    std::string handoffFolder() const { return tree.runtime + "/finder-handoffs-v1"; }

    // Builds the menu for `selection` and chooses the item titled `title`.
    void choose(const std::vector<std::string>& selection, const std::string& title) {
        controller.selection = selection;
        const auto built = principal.menu(FinderMenuKind::contextualMenuForItems);
        // A failed assertion leaves only this helper, and the calling test runs on. Callers
        // therefore assert the number of opened URLs before they read the first one.
        ASSERT_TRUE(built.has_value());
        for (const FinderMenuItem& item : built->items.at(0).submenu) {
            // Returning here is what keeps a match from reaching the failure below.
            if (item.title == title) return principal.performFinderCommand(item);
        }
        FAIL() << "no item " << title;
    }
};

// A chosen item as the file manager hands it back: its title and, unless lost, its represented object.
FinderMenuItem chosen(std::string title, std::optional<std::string> representedObject = std::nullopt) {
    return FinderMenuItem{.title = std::move(title), .hasAction = true, .representedObject = std::move(representedObject),
                          .icon = std::nullopt, .submenu = {}};
}

// Keeps the order of the submenu, so comparing the result also checks the order in which commands
// are shown. A menu without a root item makes at() throw.
std::vector<std::string> titlesOf(const FinderMenu& menu) {
    std::vector<std::string> titles;
    for (const FinderMenuItem& item : menu.items.at(0).submenu) titles.push_back(item.title);
    return titles;
}

TEST(FinderSyncPrincipal, MonitorsTheWholeTreeFromCreation) {
    Principal p;
    EXPECT_EQ(p.controller.monitored, std::vector<std::string>{"/"});
    // No menu has been built yet, and building one is what fills the snapshot.
    EXPECT_TRUE(p.principal.selectionSnapshot().empty());
}

// None of these paths is created on disk, so a folder can be told from a file only by its trailing
// slash.
struct MenuCase {
    const char* name;
    std::optional<bool> hiddenFlag; // nothing: the flag was never stored
    FinderMenuKind kind;
    std::vector<std::string> selection;
    std::vector<std::string> titles; // empty: no menu
};

class FinderSyncMenu : public ::testing::TestWithParam<MenuCase> {};

TEST_P(FinderSyncMenu, OffersTheProjectedCommandsUnderTheConfiguredTitle) {
    const MenuCase& c = GetParam();
    Principal p;
    // The fixture has already stored false, so the never-stored case must remove the value rather
    // than just leave it alone.
    if (c.hiddenFlag) p.defaults.setValue("finder-menu-hidden", JSONValue(*c.hiddenFlag));
    else p.defaults.removeValue("finder-menu-hidden");
    p.controller.selection = c.selection;

    const auto menu = p.principal.menu(c.kind);
    if (c.titles.empty()) {
        EXPECT_FALSE(menu.has_value());
        // A menu that is not offered must leave no snapshot behind, or a later lookup by title
        // could work on items the user was never shown commands for.
        EXPECT_TRUE(p.principal.selectionSnapshot().empty());
        return;
    }
    ASSERT_TRUE(menu.has_value());
    EXPECT_EQ(menu->title, kMenuTitle);
    ASSERT_EQ(menu->items.size(), 1u);
    const FinderMenuItem& root = menu->items[0];
    EXPECT_EQ(root.title, kMenuTitle);
    // The root only opens the submenu; the commands themselves sit one level down.
    EXPECT_FALSE(root.hasAction);
    EXPECT_EQ(titlesOf(*menu), c.titles);
    for (const FinderMenuItem& item : root.submenu) {
        EXPECT_TRUE(item.hasAction) << item.title;
        ASSERT_TRUE(item.representedObject.has_value()) << item.title;
        // The represented object must convert back to a known command, because that is how a
        // chosen item is recognized when it is performed.
        EXPECT_TRUE(BatchRenameCore::fromRawValue<LQBatchRename::LQBatchRenameFinderMenuCommand>(*item.representedObject))
            << item.title;
    }
    // The snapshot keeps the selection as given, in order and with trailing slashes: "/dir/" stays
    // "/dir/".
    EXPECT_EQ(p.principal.selectionSnapshot(), c.selection);
}

// Offered when the selection holds files only. One folder among the items is enough to switch to
// the longer list below.
const std::vector<std::string> kFileTitles{"文件批量重命名", "批量修改文件属性", "批量提取文件名", "隐藏右键菜单"};
// The attribute command has a different title here than in the files-only list, so a title can be
// resolved only together with the selection it was shown for.
const std::vector<std::string> kFolderTitles{"文件批量重命名",       "文件夹批量重命名", "批量修改文件时间属性",
                                             "批量修改文件夹时间属性", "批量提取文件名",   "批量修改文件夹名",
                                             "隐藏右键菜单"};

// The refusing cases each isolate one reason: the flag, the menu kind or the empty selection. The
// case names become part of the test names, so they must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FinderSyncMenu,
    ::testing::Values(
        MenuCase{"FlagNeverStored", std::nullopt, FinderMenuKind::contextualMenuForItems, {"/a.txt", "/b.txt"}, {}},
        MenuCase{"FlagHidden", true, FinderMenuKind::contextualMenuForItems, {"/a.txt"}, {}},
        MenuCase{"TwoFiles", false, FinderMenuKind::contextualMenuForItems, {"/a.txt", "/b.txt"}, kFileTitles},
        MenuCase{"FileAndFolder", false, FinderMenuKind::contextualMenuForItems, {"/a.txt", "/dir/"}, kFolderTitles},
        MenuCase{"FolderBackground", false, FinderMenuKind::contextualMenuForContainer, {"/dir/"}, {}},
        MenuCase{"Sidebar", false, FinderMenuKind::contextualMenuForSidebar, {"/dir/"}, {}},
        MenuCase{"EmptySelection", false, FinderMenuKind::contextualMenuForItems, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FinderSyncPrincipal, MenuIconIsTheProductLogoBesideTheHelperWhenThereIsOne) {
    Principal p;
    p.controller.selection = {"/a.txt"};
    EXPECT_FALSE(p.principal.menu(FinderMenuKind::contextualMenuForItems)->items[0].icon.has_value());

    // The logo appears between two menus of the same object, so its absence must not be
    // remembered: the file is looked for each time a menu is built.
    p.tree.folder.write("ProductLogo.png", "png");
    EXPECT_EQ(p.principal.menu(FinderMenuKind::contextualMenuForItems)->items[0].icon, p.tree.folder / "ProductLogo.png");
}

TEST(FinderSyncCommand, HideAndShowOpenAHideMenuURLWithoutPathsOrFile) {
    // Both raw values have to end in the same hideMenu command in the URL.
    for (const char* raw : {"hideMenu", "showMenu"}) {
        Principal p;
        p.controller.selection = {"/a.txt"};
        // No menu was built and the title matches nothing, so the represented object alone must
        // decide the command.
        p.principal.performFinderCommand(chosen("x", raw));
        ASSERT_EQ(p.opener.opened.size(), 1u) << raw;
        const std::string& url = p.opener.opened[0];
        EXPECT_EQ(URL::command(url), LQBatchRename::LQBatchRenameFinderMenuCommand::hideMenu) << url;
        EXPECT_TRUE(URL::requestID(url).has_value()) << url;
        EXPECT_TRUE(URL::paths(url).empty()) << url;
        // Looks at the raw text too, since a parser that returns no paths does not prove that none
        // were written.
        EXPECT_EQ(url.find("path="), std::string::npos) << url;
        EXPECT_TRUE(listFolder(p.handoffFolder()).empty()) << raw;
    }
}

TEST(FinderSyncCommand, OperationWritesTheHandOverAndOpensAURLWithoutPaths) {
    ScopedRecordingLog log;
    Principal p;
    // Each path is awkward in its own way: a space and an ampersand, dot segments with a trailing
    // slash, and a line break.
    p.choose({"/data/a b&c.txt", "/data/./x/../photos/", "/data/line\nbreak.txt"}, "文件批量重命名");

    const std::vector<std::string> files = listFolder(p.handoffFolder());
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(p.opener.opened.size(), 1u);
    const std::string& url = p.opener.opened[0];
    const auto requestID = URL::requestID(url);
    ASSERT_TRUE(requestID.has_value());
    // The file name and the record use uuidString() while the URL and the log use
    // lowercaseString(). The two sides must be matched as identifiers, not by comparing raw text.
    EXPECT_EQ(files[0], requestID->uuidString() + ".json");
    EXPECT_NE(url.find("request_id=" + requestID->lowercaseString()), std::string::npos) << url;
    EXPECT_EQ(URL::command(url), LQBatchRename::LQBatchRenameFinderMenuCommand::fileRename);
    EXPECT_TRUE(URL::paths(url).empty()) << url;

    const JSONValue record = BatchRenameCore::parseJSON(readAll(p.handoffFolder() + "/" + files[0]));
    EXPECT_EQ(record.asObject().at("requestID"), JSONValue(requestID->uuidString()));
    EXPECT_EQ(record.asObject().at("command"), JSONValue("fileRename"));
    // The key has to be present even though its list is empty; at() throws when it is missing.
    EXPECT_EQ(record.asObject().at("bookmarkData"), JSONValue(BatchRenameCore::JSONArray{}));
    // Paths are normalized in the record: in "/data/./x/../photos/" the dot is dropped, "x/.."
    // cancels out and the final slash goes, leaving "/data/photos". The line break survives the
    // trip through JSON.
    EXPECT_EQ(record.asObject().at("itemPaths"),
              JSONValue(BatchRenameCore::JSONArray{JSONValue("/data/a b&c.txt"), JSONValue("/data/photos"),
                                                   JSONValue("/data/line\nbreak.txt")}));
    // One lookup has to serve the whole operation, from building the menu to writing the file.
    EXPECT_EQ(p.containers.requested, std::vector<std::string>{"com.qm.lqbatchrename.finder"});

    const std::string id = requestID->lowercaseString();
    // The exact sequence is fixed, and the lines give the number of items rather than their paths.
    EXPECT_EQ(log.messages("FinderMenu"),
              (std::vector<std::string>{
                  "finder stage=menu-callback outcome=started",
                  "Preparing fileRename for 3 Finder items",
                  "finder stage=handoff-build request=" + id + " command=fileRename outcome=started count=3",
                  "finder stage=handoff-write request=" + id + " command=fileRename outcome=succeeded count=3",
              }));
    // The subsystem is the identifier the fixture gave to the bundle.
    for (const auto& line : log.sink().lines()) EXPECT_EQ(line.subsystem, "com.qm.lqbatchrename.findersync");
}

TEST(FinderSyncCommand, WithoutTheContainerTheURLCarriesTheRawPathsInOrder) {
    ScopedRecordingLog log;
    Principal p;
    p.containers.path = std::nullopt;
    p.choose({"/data/b.txt", "/data/photos/", "/data/a&b c.txt"}, "批量提取文件名");

    ASSERT_EQ(p.opener.opened.size(), 1u);
    const std::string& url = p.opener.opened[0];
    // Unlike the record in the file, the URL keeps the paths unnormalized, so "/data/photos/"
    // retains its slash. The ampersand and the space must be escaped, or the last path would be
    // cut into separate query parts.
    EXPECT_EQ(URL::paths(url), (std::vector<std::string>{"/data/b.txt", "/data/photos/", "/data/a&b c.txt"}));
    EXPECT_EQ(URL::command(url), LQBatchRename::LQBatchRenameFinderMenuCommand::fileExtraction);
    const std::string id = URL::requestID(url)->lowercaseString();
    EXPECT_EQ(log.messages("FinderMenu").back(),
              "finder stage=handoff-write request=" + id + " command=fileExtraction outcome=failed error=handoff-write-failed");
}

// More items than one hand-over holds: nothing is written, and the URL (without paths) carries the
// mark on which the application says to select the folder instead.
TEST(FinderSyncCommand, ASelectionTooLargeToHandOverIsMarkedInTheURL) {
    ScopedRecordingLog log;
    Principal p;
    // Repeats a single path 1000001 times, one above the limit of 1000000. Duplicates count
    // towards the limit like any other item.
    p.controller.selection.assign(LQBatchRename::LQBatchRenameFinderHandoffStore::maximumItems + 1, "/data/a.txt");
    // No menu is built first, so the items must come from the controller at the time of the
    // command, not from the snapshot.
    p.principal.performFinderCommand(chosen("", "fileRename"));
    ASSERT_EQ(p.opener.opened.size(), 1u);
    const std::string& url = p.opener.opened[0];
    EXPECT_TRUE(URL::hasTooManyItems(url));
    EXPECT_TRUE(URL::paths(url).empty());
    EXPECT_TRUE(listFolder(p.handoffFolder()).empty());
    EXPECT_TRUE(log.anyMessageContains("outcome=failed error=too-many-items count=1000001", "FinderMenu"));
}

TEST(FinderSyncCommand, ASelectionWithoutAbsolutePathsFallsBackToTheURL) {
    ScopedRecordingLog log;
    Principal p;
    // The container is available here, so the failed write comes from the path itself. The log
    // reports the same error as for a missing container, and the URL carries the path unchanged.
    p.controller.selection = {"relative/item.txt"};
    p.principal.performFinderCommand(chosen("", "fileRename"));
    ASSERT_EQ(p.opener.opened.size(), 1u);
    EXPECT_EQ(URL::paths(p.opener.opened[0]), std::vector<std::string>{"relative/item.txt"});
    EXPECT_FALSE(URL::hasTooManyItems(p.opener.opened[0]));
    EXPECT_TRUE(listFolder(p.handoffFolder()).empty());
    EXPECT_TRUE(log.anyMessageContains("outcome=failed error=handoff-write-failed", "FinderMenu"));
}

TEST(FinderSyncCommand, ALostRepresentedObjectIsFoundByTheTitleOfTheSnapshot) {
    {
        Principal withFolder;
        withFolder.controller.selection = {"/data/photos/"};
        // Building the menu is required here: with no represented object, the title can only be
        // matched against the commands offered for the snapshot.
        ASSERT_TRUE(withFolder.principal.menu(FinderMenuKind::contextualMenuForItems));
        withFolder.principal.performFinderCommand(chosen("批量修改文件时间属性"));
        ASSERT_EQ(withFolder.opener.opened.size(), 1u);
        EXPECT_EQ(URL::command(withFolder.opener.opened[0]), LQBatchRename::LQBatchRenameFinderMenuCommand::fileAttributes);
    }
    {
        ScopedRecordingLog log;
        Principal filesOnly;
        filesOnly.controller.selection = {"/data/a.txt"};
        ASSERT_TRUE(filesOnly.principal.menu(FinderMenuKind::contextualMenuForItems));
        // The same title belongs to the folder list only. With a files-only snapshot it matches
        // nothing, so no URL may be opened and the callback is logged as unrecognized.
        filesOnly.principal.performFinderCommand(chosen("批量修改文件时间属性"));
        EXPECT_TRUE(filesOnly.opener.opened.empty());
        EXPECT_EQ(log.messages("FinderMenu"),
                  (std::vector<std::string>{"finder stage=menu-callback outcome=started",
                                            "Finder command callback had no recognized command identifier"}));
    }
}

TEST(FinderSyncCommand, NoItemsAtCommandTimeSendsNothing) {
    ScopedRecordingLog log;
    Principal p;
    p.principal.performFinderCommand(chosen("", "fileRename"));
    EXPECT_TRUE(p.opener.opened.empty());
    // Called without a category, messages() checks the whole log: a known command with nothing
    // selected ends quietly after the first line, with no error and no hand-over attempt.
    EXPECT_EQ(log.messages(), std::vector<std::string>{"finder stage=menu-callback outcome=started"});
}

} // namespace
} // namespace LQBatchRenameFinderSync
