/*
 * Runs the installer on a throw-away home folder and checks what it leaves on disk. Installation
 * builds that home and an installer whose environment lookups and settings come from it;
 * filesBelow and treeBelow turn a folder into a map from path to content, so comparing two maps
 * covers missing, extra and changed files at once. The tests put a user's own files in place, then
 * install, sync or remove and compare the result with the state before. The later tests need no
 * folder: they give strings to the functions that edit Thunar's actions and the default
 * applications and that quote arguments.
 */
#include "FileManagerIntegration/MenuHelper/FinderIntegrationInstaller.h"

#include "FileManagerIntegration/MenuHelper/FinderHelperTestSupport.h"
#include "Infrastructure/Bundle/BundleInformation.h"
#include "Infrastructure/FileAccess/FileAccessFakes.h"
#include "Packages/Support/FileSystemCalling.h"

#include <gtest/gtest.h>

#include <ftw.h>

namespace LQBatchRenameFinderSync {
namespace {

using BatchRenameCore::JSONValue;
using LQBatchRename::FinderHelperTesting::readAll;
using LQBatchRename::FinderHelperTesting::UserTree;
using LQBatchRename::Infrastructure::BundleInformation;
using LQBatchRename::Infrastructure::LinuxFileSystemCalls;
using LQBatchRename::Infrastructure::Testing::InMemoryKeyValueStore;
using LQBatchRename::TestSupport::exists;

// A user's own Thunar actions, with a comment and Windows line ends in one place.
const std::string kForeignActions = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<actions>\n"
                                    "<!-- mine -->\n"
                                    "<action>\n"
                                    "\t<icon>utilities-terminal</icon>\n"
                                    "\t<name>Open Terminal Here</name>\n"
                                    "\t<unique-id>1580000000000000-1</unique-id>\n"
                                    "\t<command>exo-open --working-directory %f --launch TerminalEmulator</command>\n"
                                    "\t<patterns>*</patterns>\r\n"
                                    "\t<directories/>\n"
                                    "</action>\n"
                                    "</actions>\n";

// Every regular file below `folder`, with its bytes.
std::map<std::string, std::string> filesBelow(const std::string& folder) {
    // nftw hands its callback no pointer of the caller's, and a lambda that becomes a plain
    // function pointer cannot capture, so the map is reached through this static. It is set before
    // each walk and points at a local, so it is valid only until the function returns, and two
    // walks must not overlap.
    static std::map<std::string, std::string>* found = nullptr;
    std::map<std::string, std::string> files;
    found = &files;
    ::nftw(folder.c_str(),
           [](const char* path, const struct stat*, int type, struct FTW*) {
               // With FTW_PHYS links are reported as links and not followed, so they fail this
               // check and stay out of the map.
               if (type == FTW_F) (*found)[path] = readAll(path);
               return 0;
           },
           16, FTW_PHYS);
    return files;
}

// The installer is given a lookup that captures this, the bundle and the store, so it is declared
// after them. Because of the captured pointer an Installation must stay where it was built.
struct Installation {
    UserTree tree;
    // The space in the folder's name makes quoting necessary in the command lines that name this
    // path. The fixture places no program here.
    std::string helperPath = tree.folder / "my apps/lqbatchrename-finder";
    BundleInformation bundle{"com.qm.lqbatchrename.findersync", helperPath, {}, "", LinuxFileSystemCalls::shared()};
    InMemoryKeyValueStore defaults;
    // Variables come from the tree and not from the process, so the lookups do not see the real
    // user's environment; a name the tree does not set is answered with nullopt.
    FinderIntegrationInstaller installer{[this](std::string_view name) { return tree.lookup(name); },
                                         LinuxFileSystemCalls::shared(), bundle, helperPath, &defaults};

    // Stored as shown, because an absent flag counts as hidden.
    Installation() { defaults.setValue("finder-menu-hidden", JSONValue(false)); }

    // Dolphin's and Nemo's files together: these belong to the integration whole, unlike Thunar's
    // actions and mimeapps.list, where the user's own entries stand beside ours.
    std::vector<std::string> staticMenuFiles() const {
        std::vector<std::string> paths = installer.dolphinServiceMenuPaths();
        for (const std::string& path : installer.nemoActionPaths()) paths.push_back(path);
        return paths;
    }
};

TEST(FinderIntegrationInstaller, InstallsEveryMenuOnceAndRemovesOnlyOurs) {
    Installation i;
    const std::string uca = i.installer.thunarActionsPath();
    ::mkdir((i.tree.configHome + "/Thunar").c_str(), 0700);
    std::ofstream(uca, std::ios::binary) << kForeignActions;
    ::chmod(uca.c_str(), 0600);
    const std::string mimeApps = i.installer.mimeAppsPath();
    const std::string foreignMimeApps = "[Added Associations]\ntext/plain=org.gnome.TextEditor.desktop;\n";
    // The user's file has no [Default Applications] group, so the installer has to add one.
    std::ofstream(mimeApps, std::ios::binary) << foreignMimeApps;
    ::mkdir((i.tree.dataHome + "/applications").c_str(), 0755);
    // Another program's launcher, to show that neither it nor its folder goes when ours is
    // removed.
    i.tree.folder.write("home/.local/share/applications/other.desktop", "[Desktop Entry]\n");

    i.installer.install();
    const auto installed = filesBelow(i.tree.home);
    for (const std::string& path : i.staticMenuFiles()) EXPECT_TRUE(installed.count(path)) << path;
    EXPECT_TRUE(installed.count(i.installer.nautilusExtensionPath()));
    EXPECT_TRUE(installed.count(i.installer.applicationDesktopPath()));
    // The .desktop file names its icon, installed in the user's hicolor theme from packaging/.
    EXPECT_EQ(i.installer.applicationIconPath(), i.tree.dataHome + "/icons/hicolor/scalable/apps/lqbatchrename.svg");
    ASSERT_TRUE(installed.count(i.installer.applicationIconPath()));
    EXPECT_EQ(installed.at(i.installer.applicationIconPath()),
              readAll(LQ_SOURCE_DIR "/packaging/icons/hicolor/scalable/apps/lqbatchrename.svg"));
    EXPECT_NE(installed.at(i.installer.applicationDesktopPath()).find("\nIcon=lqbatchrename\n"), std::string::npos);
    // The launcher carries the edition's own name, as the window title does.
    EXPECT_NE(installed.at(i.installer.applicationDesktopPath())
                  .find("\nName=" + std::string(BundleInformation::productDisplayName) + "\n"),
              std::string::npos);
    for (const auto& [path, bytes] : installed) {
        for (const char* marker : {"@MENU_TITLE@", "@APPLICATION_NAME@", "@ICON@", "@EXEC@", "@TITLE@", "@HELPER_PYTHON@", "@ITEM_TYPES@", "@SCHEME@"}) {
            EXPECT_EQ(bytes.find(marker), std::string::npos) << path << " keeps " << marker;
        }
    }
    for (const std::string& path : i.installer.dolphinServiceMenuPaths()) {
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0755u) << path; // Dolphin runs only executable user service menus
    }

    struct stat ucaStatus {};
    ASSERT_EQ(::stat(uca.c_str(), &ucaStatus), 0);
    EXPECT_EQ(ucaStatus.st_mode & 0777, 0600u); // the user's file keeps its permissions

    // The user's action is kept as it was, ours follow it, each once.
    const std::string thunar = installed.at(uca);
    // Everything before the closing tag is compared byte for byte, including the one line that
    // ends in \r\n, which an XML writer that evens out line ends would change.
    EXPECT_EQ(thunar.substr(0, kForeignActions.rfind("</actions>")), kForeignActions.substr(0, kForeignActions.rfind("</actions>")));
    for (const StaticMenuEntry& entry : staticMenuEntries()) {
        const std::string id = "<unique-id>" + entry.identifier + "</unique-id>";
        EXPECT_NE(thunar.find(id), std::string::npos) << entry.identifier;
        // The first and the last place found are the same only if the text occurs once.
        EXPECT_EQ(thunar.find(id), thunar.rfind(id)) << entry.identifier;
    }
    // The path is in single quotes for its space, while %F stays outside them for Thunar to
    // replace with the selected paths.
    EXPECT_NE(thunar.find("<command>'" + i.helperPath + "' run fileRename -- %F</command>"), std::string::npos) << thunar;
    EXPECT_NE(installed.at(i.installer.applicationDesktopPath()).find("MimeType=x-scheme-handler/lqbatchrename;"),
              std::string::npos);
    // The launcher starts the application beside the helper: the folder of helperPath is kept and
    // its last part replaced by LQBatchRename.
    EXPECT_NE(installed.at(i.installer.applicationDesktopPath())
                  .find("Exec=\"" + i.tree.folder.path() + "/my apps/LQBatchRename\" %u"),
              std::string::npos);

    EXPECT_EQ(installed.at(mimeApps), foreignMimeApps + "\n[Default Applications]\n"
                                                        "x-scheme-handler/lqbatchrename=lqbatchrename.desktop\n");

    // A second install must recognise its own entries and not add them again, so the files equal
    // the first snapshot.
    i.installer.install();
    EXPECT_EQ(filesBelow(i.tree.home), installed);

    i.installer.remove();
    // Only the user's three files may be left, each with its first bytes, so our lines must be
    // gone from the two shared ones.
    EXPECT_EQ(filesBelow(i.tree.home),
              (std::map<std::string, std::string>{{uca, kForeignActions},
                                                  {mimeApps, foreignMimeApps},
                                                  {i.tree.dataHome + "/applications/other.desktop", "[Desktop Entry]\n"}}));
}

// Every file and folder below `folder` (folders end in '/'), each file with its bytes.
std::map<std::string, std::string> treeBelow(const std::string& folder) {
    static std::map<std::string, std::string>* found = nullptr;
    std::map<std::string, std::string> entries;
    found = &entries;
    ::nftw(folder.c_str(),
           [](const char* path, const struct stat*, int type, struct FTW*) {
               // Folders are entered too, and links as "<other>", so an empty folder left behind
               // or a file turned into a link shows up as a difference. A link's target is not
               // recorded.
               if (type == FTW_F) (*found)[path] = readAll(path);
               else if (type == FTW_D || type == FTW_DP) (*found)[std::string(path) + "/"] = "";
               else (*found)[path] = "<other>";
               return 0;
           },
           16, FTW_PHYS);
    return entries;
}

// The switch turned on writes every menu; turned off, every place it wrote is as it was before,
// folders included, and what the user had there before (an empty folder of a file manager's own,
// the user's actions and default applications) stays.
TEST(FinderIntegrationInstaller, SwitchingOffLeavesEveryPlaceAsItWasBefore) {
    Installation i;
    i.defaults.removeValue("finder-menu-hidden"); // never stored: hidden
    ::mkdir((i.tree.dataHome + "/nemo").c_str(), 0755);
    ::mkdir((i.tree.dataHome + "/nemo/actions").c_str(), 0755); // Nemo's own, empty
    ::mkdir((i.tree.configHome + "/Thunar").c_str(), 0700);
    std::ofstream(i.installer.thunarActionsPath(), std::ios::binary) << kForeignActions;
    std::ofstream(i.installer.mimeAppsPath(), std::ios::binary) << "[Added Associations]\ntext/plain=editor.desktop;\n";
    // Taken from the root of the temporary folder and not just the home, so leftovers in the
    // runtime or system folders count too.
    const auto before = treeBelow(i.tree.folder.path());

    // On: the settings install the integration, then store the flag and sync.
    i.installer.install();
    i.defaults.setValue("finder-menu-hidden", JSONValue(false));
    i.installer.sync();
    const auto on = treeBelow(i.tree.folder.path());
    for (const std::string& path : i.staticMenuFiles()) EXPECT_TRUE(on.count(path)) << path;
    for (const std::string& path : {i.installer.nautilusExtensionPath(), i.installer.applicationDesktopPath(),
                                    i.installer.applicationIconPath()}) {
        EXPECT_TRUE(on.count(path)) << path;
    }
    EXPECT_NE(on.at(i.installer.mimeAppsPath()).find("x-scheme-handler/lqbatchrename=lqbatchrename.desktop"),
              std::string::npos);
    EXPECT_NE(on.at(i.installer.thunarActionsPath()).find("lqbatchrename-finder-hideMenu"), std::string::npos);

    // Off: nothing of it stays, and nothing else changed.
    i.defaults.setValue("finder-menu-hidden", JSONValue(true));
    // With the flag at true the same call removes: sync brings the disk in line with the flag in
    // either direction.
    i.installer.sync();
    EXPECT_TRUE(i.installer.failures().empty());
    EXPECT_EQ(treeBelow(i.tree.folder.path()), before);

    // On again: the same files as the first time.
    i.defaults.setValue("finder-menu-hidden", JSONValue(false));
    // A second round of on and off must give the same two states, so the first removal must leave
    // nothing that misleads the next install about which folders were there before.
    i.installer.sync();
    EXPECT_EQ(treeBelow(i.tree.folder.path()), on);
    i.defaults.setValue("finder-menu-hidden", JSONValue(true));
    i.installer.sync();
    EXPECT_EQ(treeBelow(i.tree.folder.path()), before);
}

// The program moved (or updated into another folder): the sync its start runs rewrites every file
// that named the old place, the Nautilus extension and the URL handler included.
TEST(FinderIntegrationInstaller, TheSyncAtStartPointsEveryEntryAtTheRunningProgram) {
    Installation i;
    i.installer.install();
    const std::string moved = i.tree.folder / "moved apps/lqbatchrename-finder";
    // Only the helper's path is new. The bundle still holds the old one, so an entry taken from
    // the bundle instead of this argument would fail the check below.
    FinderIntegrationInstaller fromNewPlace{[&i](std::string_view name) { return i.tree.lookup(name); },
                                            LinuxFileSystemCalls::shared(), i.bundle, moved, &i.defaults};
    // The flag is at shown and the files exist already, so sync must rewrite files that are
    // present and not only add missing ones.
    fromNewPlace.sync();
    const std::string oldFolder = i.tree.folder / "my apps";
    // Counts the files that name the new folder, because a search for the old folder alone would
    // let an entry that is missing altogether pass. The 11 static menu files and 3 more make 14;
    // mimeapps.list is not among them, as its line names only the .desktop file.
    std::size_t naming = 0;
    for (const auto& [path, bytes] : filesBelow(i.tree.home)) {
        EXPECT_EQ(bytes.find(oldFolder), std::string::npos) << path << " still names the old place";
        if (bytes.find(i.tree.folder / "moved apps/") != std::string::npos) ++naming;
    }
    // Three Dolphin menus, eight Nemo actions, Thunar's actions, the extension, the URL handler.
    EXPECT_EQ(naming, i.staticMenuFiles().size() + 3);
}

// A folder the installer made that holds something else when the switch goes off stays, with it.
TEST(FinderIntegrationInstaller, AFolderItMadeThatHoldsTheUsersFilesStays) {
    Installation i;
    i.installer.install();
    const std::string extensions = i.installer.nautilusExtensionPath().substr(0, i.installer.nautilusExtensionPath().rfind('/'));
    // A file of the user's in a folder that the install created: remove may delete such a folder
    // only when it is empty.
    const std::string mine = i.tree.folder.write("home/.local/share/nautilus-python/extensions/mine.py", "# mine\n");
    i.installer.remove();
    // A folder that has to stay is not reported as a failure.
    EXPECT_TRUE(i.installer.failures().empty());
    EXPECT_EQ(readAll(mine), "# mine\n");
    EXPECT_FALSE(exists(i.installer.nautilusExtensionPath()));
    EXPECT_FALSE(exists(i.tree.dataHome + "/kio"));
    // And once the user's file is gone, a later install and remove no longer count it as ours.
    ::unlink(mine.c_str());
    // The folder already stands when this second install runs, so it counts as found and not as
    // made, and the remove after it leaves the folder although it is empty by then.
    i.installer.install();
    i.installer.remove();
    EXPECT_TRUE(exists(extensions));
}

// Thunar reads only the first uca.xml it finds, the user's before the system's: a user file the
// installer makes starts from the system's actions, so they stay in Thunar's menu, and removing
// gives back the state before, no file at all.
TEST(FinderIntegrationInstaller, AThunarActionsFileOfItsOwnStartsFromTheSystems) {
    Installation i;
    ::mkdir((i.tree.systemConfig + "/Thunar").c_str(), 0755);
    // xdg is the folder that the tree's XDG_CONFIG_DIRS names.
    const std::string system = i.tree.folder.write("xdg/Thunar/uca.xml", kForeignActions);
    i.installer.install();
    const std::string installed = readAll(i.installer.thunarActionsPath());
    EXPECT_TRUE(installed.starts_with(kForeignActions.substr(0, kForeignActions.rfind("</actions>")))) << installed;
    EXPECT_NE(installed.find("lqbatchrename-finder-fileRename"), std::string::npos);
    i.installer.remove();
    // The file is deleted although it still held the system's actions: without our entries it is
    // only a copy, and the user had no such file before.
    EXPECT_FALSE(exists(i.installer.thunarActionsPath()));
    EXPECT_EQ(readAll(system), kForeignActions);

    // The user's own file, made before, is the one edited, and comes back byte for byte.
    const std::string own = "<?xml version=\"1.0\"?>\n<actions>\n</actions>";
    ::mkdir((i.tree.configHome + "/Thunar").c_str(), 0700);
    std::ofstream(i.installer.thunarActionsPath(), std::ios::binary) << own;
    i.installer.install();
    // With a file of the user's own in place, the system's actions are not copied in.
    EXPECT_EQ(readAll(i.installer.thunarActionsPath()).find("Open Terminal Here"), std::string::npos);
    i.installer.remove();
    // The text has no line end after its closing tag, and none may be added.
    EXPECT_EQ(readAll(i.installer.thunarActionsPath()), own);
}

bool isLink(const std::string& path) {
    struct stat status {};
    // lstat looks at the link itself, so a link whose target is missing still counts; a missing
    // path gives false.
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

TEST(FinderIntegrationInstaller, FollowsTheUsersLinksAndReplacesTheFilesBehindThem) {
    Installation i;
    // A dotfile manager's layout: both files are links into the user's own repository, one
    // relative, one absolute.
    ::mkdir((i.tree.home + "/dotfiles").c_str(), 0700);
    const std::string ucaTarget = i.tree.folder.write("home/dotfiles/uca.xml", kForeignActions);
    const std::string foreignMimeApps = "[Default Applications]\ntext/plain=editor.desktop\n";
    const std::string mimeTarget = i.tree.folder.write("home/dotfiles/mimeapps.list", foreignMimeApps);
    ::mkdir((i.tree.configHome + "/Thunar").c_str(), 0700);
    // Read from the link's folder, .config/Thunar, two steps up lead to the home folder and from
    // there into dotfiles.
    ASSERT_EQ(::symlink("../../dotfiles/uca.xml", i.installer.thunarActionsPath().c_str()), 0);
    ASSERT_EQ(::symlink(mimeTarget.c_str(), i.installer.mimeAppsPath().c_str()), 0);

    i.installer.install();
    EXPECT_TRUE(i.installer.failures().empty());
    // If a new file were renamed over the path in the configuration folder, the link would be gone
    // and the file in the user's repository would keep its old bytes.
    EXPECT_TRUE(isLink(i.installer.thunarActionsPath()));
    EXPECT_TRUE(isLink(i.installer.mimeAppsPath()));
    EXPECT_NE(readAll(ucaTarget).find("lqbatchrename-finder-fileRename"), std::string::npos);
    EXPECT_NE(readAll(mimeTarget).find("x-scheme-handler/lqbatchrename=lqbatchrename.desktop"), std::string::npos);
    EXPECT_TRUE(exists(i.installer.nautilusExtensionPath()));

    i.installer.remove();
    EXPECT_TRUE(isLink(i.installer.thunarActionsPath()));
    EXPECT_TRUE(isLink(i.installer.mimeAppsPath()));
    EXPECT_EQ(readAll(ucaTarget), kForeignActions);
    EXPECT_EQ(readAll(mimeTarget), foreignMimeApps);
    EXPECT_FALSE(exists(i.installer.nautilusExtensionPath()));
    EXPECT_FALSE(exists(i.installer.applicationDesktopPath()));
}

TEST(FinderIntegrationInstaller, AFailingStepDoesNotStopTheOthers) {
    Installation i;
    // Thunar's file cannot be read (a folder stands there) and mimeapps.list is a link to itself.
    ASSERT_EQ(::mkdir((i.tree.configHome + "/Thunar").c_str(), 0700), 0);
    // A folder stands where a file is expected, which the installer reports below as EINVAL.
    ASSERT_EQ(::mkdir(i.installer.thunarActionsPath().c_str(), 0700), 0);
    ASSERT_EQ(::symlink("mimeapps.list", i.installer.mimeAppsPath().c_str()), 0);

    // The exception comes only after the remaining steps have run, as the checks below show;
    // failures() then tells what went wrong.
    EXPECT_THROW(i.installer.install(), FinderIntegrationError);
    std::vector<std::pair<std::string, int>> failed;
    for (const auto& failure : i.installer.failures()) failed.emplace_back(failure.path, failure.errnoValue);
    // The order of the list is compared as well: mimeapps.list stands before Thunar's file.
    EXPECT_EQ(failed, (std::vector<std::pair<std::string, int>>{{i.installer.mimeAppsPath(), ELOOP},
                                                                {i.installer.thunarActionsPath(), EINVAL}}));
    for (const std::string& path : i.staticMenuFiles()) EXPECT_TRUE(exists(path)) << path;
    EXPECT_TRUE(exists(i.installer.nautilusExtensionPath()));
    EXPECT_TRUE(exists(i.installer.applicationDesktopPath()));

    // Removing meets the same two obstacles, and a count of 2 and not 4 shows that the list starts
    // empty with each call.
    EXPECT_THROW(i.installer.remove(), FinderIntegrationError);
    EXPECT_EQ(i.installer.failures().size(), 2u);
    for (const std::string& path : i.staticMenuFiles()) EXPECT_FALSE(exists(path)) << path;
    EXPECT_FALSE(exists(i.installer.nautilusExtensionPath()));
    EXPECT_FALSE(exists(i.installer.applicationDesktopPath()));
    EXPECT_FALSE(exists(i.installer.applicationIconPath()));
}

TEST(FinderIntegrationInstaller, AnActionsFileItCannotReadIsLeftAlone) {
    Installation i;
    const std::string uca = i.installer.thunarActionsPath();
    ::mkdir((i.tree.configHome + "/Thunar").c_str(), 0700);
    // There is an <action> here but no <actions> element, so there is no place where an entry
    // could go.
    const std::string broken = "<?xml version=\"1.0\"?>\n<action><name>half</name>\n";
    std::ofstream(uca, std::ios::binary) << broken;
    try {
        i.installer.install();
        // Reached only when install does not throw; FAIL ends the test.
        FAIL() << "installed into a file without <actions>";
    } catch (const FinderIntegrationError& error) {
        EXPECT_EQ(error.kind, FinderIntegrationError::Case::unrecognizedFile);
        EXPECT_EQ(error.path, uca);
    }
    EXPECT_EQ(readAll(uca), broken);
}

TEST(FinderIntegrationInstaller, EditingThunarActionsKeepsForeignActionsInPlace) {
    const std::string ours = "<action>\n\t<unique-id>lqbatchrename-finder-fileRename</unique-id>\n</action>\n";
    // Ours stands between two foreign actions with two spaces before it, so the results show what
    // becomes of its position and its indentation.
    const std::string document = "<actions>\n<action><unique-id>a</unique-id></action>\n  " + ours +
                                 "<action><unique-id>b</unique-id></action>\n</actions>\n";
    // An empty replacement removes. The two spaces before our action go with it, and a and b close
    // up.
    EXPECT_EQ(editThunarActions(document, "lqbatchrename-finder-", ""),
              "<actions>\n<action><unique-id>a</unique-id></action>\n<action><unique-id>b</unique-id></action>\n</actions>\n");
    // Old entries are taken out and the new ones go right before the closing tag, so ours moves
    // from between a and b to the end.
    EXPECT_EQ(editThunarActions(document, "lqbatchrename-finder-", ours),
              "<actions>\n<action><unique-id>a</unique-id></action>\n<action><unique-id>b</unique-id></action>\n" + ours +
                  "</actions>\n");
    // The tag name has to match as a whole: <actionsx> only starts with the same letters, so the
    // answer is nullopt and not an unchanged text.
    EXPECT_EQ(editThunarActions("<actionsx></actionsx>", "lqbatchrename-finder-", ""), std::nullopt);
}

TEST(FinderIntegrationInstaller, EditedThunarActionsStayEditableWhenTheOpeningTagIsUnclosed) {
    // Ours go before the closing tag without eating the white space that ends the opening tag's name.
    const std::string ours = "<action><unique-id>lqbatchrename-finder-fileRename</unique-id></action>\n";
    // The space after <actions is what ends the tag's name. If the edit dropped it as indentation,
    // the text would run on as <actions<action> and the next edit would no longer find the opening
    // tag.
    const std::string document = "<actions </actions>\n";
    const auto installed = editThunarActions(document, "lqbatchrename-finder-", ours);
    ASSERT_TRUE(installed.has_value());
    // Editing its own output with the same entries must change nothing, and taking them out must
    // give back the first text.
    EXPECT_EQ(editThunarActions(*installed, "lqbatchrename-finder-", ours), installed);
    EXPECT_EQ(editThunarActions(*installed, "lqbatchrename-finder-", ""), document);
}

struct DefaultApplicationCase {
    const char* name;
    std::string document;
    // True asks for the edit an install makes, false for the one a remove makes.
    bool add;
    std::string expected;
};

class FinderIntegrationDefaultApplication : public ::testing::TestWithParam<DefaultApplicationCase> {};

TEST_P(FinderIntegrationDefaultApplication, EditsOnlyTheSchemeDefault) {
    EXPECT_EQ(editDefaultApplication(GetParam().document, "x-scheme-handler/lqbatchrename", "lqbatchrename.desktop",
                                     GetParam().add),
              GetParam().expected);
}

const std::string kOurs = "x-scheme-handler/lqbatchrename=lqbatchrename.desktop\n";

// Adding puts our line right below the group's heading, above text/html in the second case, but
// leaves an existing default for the scheme alone. Removing takes the line out only if its value
// is ours. If that leaves the group empty, the heading and the empty line before it go too: a=b,
// empty line, heading, ours, [Last] becomes a=b, [Last].
INSTANTIATE_TEST_SUITE_P(
    Table, FinderIntegrationDefaultApplication,
    ::testing::Values(
        DefaultApplicationCase{"AddToNothing", "", true, "[Default Applications]\n" + kOurs},
        DefaultApplicationCase{"AddIntoTheGroup", "[Default Applications]\ntext/html=firefox.desktop\n[Other]\na=b\n", true,
                               "[Default Applications]\n" + kOurs + "text/html=firefox.desktop\n[Other]\na=b\n"},
        DefaultApplicationCase{"KeepTheUsersChoice", "[Default Applications]\nx-scheme-handler/lqbatchrename=mine.desktop\n",
                               true, "[Default Applications]\nx-scheme-handler/lqbatchrename=mine.desktop\n"},
        DefaultApplicationCase{"RemoveOursKeepOthers", "[Default Applications]\n" + kOurs + "text/html=firefox.desktop\n",
                               false, "[Default Applications]\ntext/html=firefox.desktop\n"},
        DefaultApplicationCase{"RemoveTheGroupLeftEmpty", "[Other]\na=b\n\n[Default Applications]\n" + kOurs + "[Last]\nc=d\n",
                               false, "[Other]\na=b\n[Last]\nc=d\n"},
        // The user's note in the group keeps the group: no line of the user's goes with ours.
        DefaultApplicationCase{"RemoveKeepsTheUsersNoteAndItsGroup",
                               "[Other]\na=b\n\n[Default Applications]\n" + kOurs + "# my note\n[Last]\nc=d\n", false,
                               "[Other]\na=b\n\n[Default Applications]\n# my note\n[Last]\nc=d\n"},
        DefaultApplicationCase{"RemoveNotTheUsersChoice", "[Default Applications]\nx-scheme-handler/lqbatchrename=mine.desktop\n",
                               false, "[Default Applications]\nx-scheme-handler/lqbatchrename=mine.desktop\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// One argument with its three spellings: as an argument in a desktop file's Exec line, as the
// program in such a line, and for a shell.
struct QuotingCase {
    const char* name;
    std::string argument;
    std::string desktop;
    std::string program;
    std::string shell;
};

class FinderIntegrationQuoting : public ::testing::TestWithParam<QuotingCase> {};

TEST_P(FinderIntegrationQuoting, QuotesOneArgument) {
    EXPECT_EQ(desktopExecArgument(GetParam().argument), GetParam().desktop);
    EXPECT_EQ(desktopExecProgram(GetParam().argument), GetParam().program);
    EXPECT_EQ(shellArgument(GetParam().argument), GetParam().shell);
}

// The desktop spellings are escaped twice, once for the quotes and once for the file's string
// values: the quote in /a"b needs a backslash, which is then doubled, and a single backslash ends
// up as four. A percent sign stays as it is in an argument, but in a program it is doubled outside
// the quotes and env is put in front. For the shell, percent signs are doubled inside the quotes,
// and a single quote closes the text, adds an escaped quote and opens it again: /it's becomes
// '/it'\''s'.
INSTANTIATE_TEST_SUITE_P(
    Table, FinderIntegrationQuoting,
    ::testing::Values(QuotingCase{"Plain", "/opt/lq/helper", "\"/opt/lq/helper\"", "\"/opt/lq/helper\"", "'/opt/lq/helper'"},
                      QuotingCase{"SpaceAndPercent", "/my apps/100%F", "\"/my apps/100%F\"",
                                  "env \"/my apps/100\"%%\"F\"", "'/my apps/100%%F'"},
                      QuotingCase{"ShellCharacters", "/a\"b$c`d", "\"/a\\\\\"b\\\\$c\\\\`d\"",
                                  "\"/a\\\\\"b\\\\$c\\\\`d\"", "'/a\"b$c`d'"},
                      QuotingCase{"Backslash", "/a\\b", "\"/a\\\\\\\\b\"", "\"/a\\\\\\\\b\"", "'/a\\b'"},
                      QuotingCase{"SingleQuote", "/it's", "\"/it's\"", "\"/it's\"", "'/it'\\''s'"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace LQBatchRenameFinderSync
