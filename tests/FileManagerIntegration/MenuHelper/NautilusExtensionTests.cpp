// The installed Nautilus extension, run by the system Python against a stand-in for the Nautilus
// module: it asks the helper for the menu each time and hands a chosen command to it.

#include "FileManagerIntegration/MenuHelper/FinderHelperTestSupport.h"
#include "FileManagerIntegration/MenuHelper/FinderIntegrationInstaller.h"
#include "Infrastructure/Bundle/BundleInformation.h"
#include "Infrastructure/FileAccess/FileAccessFakes.h"
#include "Infrastructure/FileSystem/FileSystemCalling.h"
#include "Packages/Support/CanonicalJSON.h"
#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderMenuContracts.h"
#include "support/RequiredEnvironment.h"

#include <gtest/gtest.h>

namespace LQBatchRename::FinderHelperTesting {
namespace {

using BatchRenameCore::JSONArray;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;
namespace URL = LQBatchRename::LQBatchRenameFinderCommandURL;

// Each test builds a NautilusRun, which installs the extension into a temporary user tree, and
// then calls menu() to load it in a separate Python process. The selection goes in as a JSON file
// and the resulting menu comes back as JSON on standard output, so the tests compare parsed
// values. What lasts from one menu() call to the next is on disk in the tree, not in the
// extension's memory. The hidden switch therefore has to be set before the call that should see
// it.
struct NautilusRun {
    UserTree tree;
    // Declared after tree because its folder lies inside the tree's; members are built in this
    // order and destroyed in reverse.
    InstalledHelper installed{tree.folder / "bin"};
    std::string items = tree.folder / "items";
    std::string extension;

    // `helper` replaces the installed helper in the extension (the copied one by default).
    explicit NautilusRun(std::string helper = {}) {
        // The parameter cannot default to installed.helper directly, since a default argument
        // cannot name a member of the object being built.
        if (helper.empty()) helper = installed.helper;
        ::mkdir(items.c_str(), 0755);
        tree.configureMenuTitle();
        Infrastructure::Testing::InMemoryKeyValueStore flag; // the static menus do not matter here
        const Infrastructure::BundleInformation bundle("com.qm.lqbatchrename.findersync", installed.helper, {}, "",
                                                       Infrastructure::LinuxFileSystemCalls::shared());
        LQBatchRenameFinderSync::FinderIntegrationInstaller installer(
            [this](std::string_view name) { return tree.lookup(name); }, Infrastructure::LinuxFileSystemCalls::shared(),
            bundle, helper, &flag);
        installer.install();
        // The installer ends with this constructor, so the path is kept for menu() to pass to the
        // driver.
        extension = installer.nautilusExtensionPath();
    }

    // The menu the extension builds for `paths` (null: an item without a local path).
    JSONValue menu(const JSONArray& paths, bool nautilus3 = false, const std::string& choose = {}, bool blocking = false) {
        JSONObject request{{"paths", JSONValue(paths)}, {"nautilus3", JSONValue(nautilus3)}, {"blocking", JSONValue(blocking)}};
        // The key is left out when nothing is to be chosen, so the request never carries an empty
        // command.
        if (!choose.empty()) request.emplace("choose", JSONValue(choose));
        const std::string requestPath = tree.folder.write("request.json", BatchRenameCore::encodeCanonicalJSON(JSONValue(request)));
        auto environment = tree.environment();
        environment["PYTHONPATH"] = std::string(LQ_TEST_FIXTURES) + "/FileManagerIntegration/nautilus-stand-in";
        // Keeps Python from leaving __pycache__ folders among the fixtures.
        environment["PYTHONDONTWRITEBYTECODE"] = "1";
        const ProcessResult result =
            runProcess({TestSupport::systemPython(), std::string(LQ_TEST_FIXTURES) + "/FileManagerIntegration/nautilus_menu_driver.py",
                        extension, requestPath},
                       environment, "", tree.scratch);
        EXPECT_EQ(result.exitStatus, 0) << result.errors;
        // EXPECT_EQ only records the failure, so a failed run returns a null value here instead of
        // parsing its output.
        if (result.exitStatus != 0) return JSONValue();
        return BatchRenameCore::parseJSON(result.output);
    }

    std::vector<std::string> awkward() const {
        const std::vector<std::string> paths{items + "/two words.txt", items + "/a&b.txt", items + "/line\nbreak.txt",
                                             items + "/photos"};
        // Stops one short of the end: with four paths, indexes 0 to 2 become files and the last,
        // photos, is made a folder below. Tests that need files only take paths[0] and paths[1].
        for (std::size_t i = 0; i + 1 < paths.size(); ++i) std::ofstream(paths[i]) << "x";
        ::mkdir(paths.back().c_str(), 0755);
        return paths;
    }
};

JSONArray asArray(const std::vector<std::string>& paths) {
    JSONArray out;
    for (const std::string& path : paths) out.emplace_back(path);
    return out;
}

std::vector<std::string> submenuLabels(const JSONValue& menu) {
    std::vector<std::string> labels;
    // Reads only the first top-level item, the one that holds the submenu.
    for (const JSONValue& item : menu.asObject().at("items").asArray().at(0).asObject().at("submenu").asArray()) {
        labels.push_back(item.asObject().at("label").asString());
    }
    return labels;
}

TEST(NautilusExtension, AsksTheHelperForTheMenuEachTime) {
    LQ_REQUIRE_SYSTEM_PYTHON("");
    NautilusRun n;
    const auto paths = n.awkward();

    // Never stored: hidden.
    EXPECT_EQ(n.menu(asArray(paths)).asObject().at("items"), JSONValue(JSONArray{}));

    n.tree.setMenuHidden(false);
    const JSONValue files = n.menu(asArray({paths[0], paths[1]}));
    // Must stop the test on failure, because the lines below index the first item.
    ASSERT_EQ(files.asObject().at("items").asArray().size(), 1u);
    EXPECT_EQ(files.asObject().at("items").asArray()[0].asObject().at("label"), JSONValue(UserTree::menuTitle));
    EXPECT_EQ(submenuLabels(files),
              (std::vector<std::string>{"文件批量重命名", "批量修改文件属性", "批量提取文件名", "隐藏右键菜单"}));
    // Three files and a folder give seven labels where two files gave four: folder commands join
    // the file ones, and the single attribute command becomes one for files and one for folders.
    EXPECT_EQ(submenuLabels(n.menu(asArray(paths), /*nautilus3=*/true)),
              (std::vector<std::string>{"文件批量重命名", "文件夹批量重命名", "批量修改文件时间属性", "批量修改文件夹时间属性",
                                        "批量提取文件名", "批量修改文件夹名", "隐藏右键菜单"}));
    EXPECT_EQ(files.asObject().at("background"), JSONValue(JSONArray{}));

    // An item without a local path cannot be handed over.
    EXPECT_EQ(n.menu(JSONArray{JSONValue(paths[0]), JSONValue()}).asObject().at("items"), JSONValue(JSONArray{}));

    // The same installed extension showed entries a moment ago; hiding must take effect without
    // installing again.
    n.tree.setMenuHidden(true);
    EXPECT_EQ(n.menu(asArray(paths)).asObject().at("items"), JSONValue(JSONArray{}));
}

TEST(NautilusExtension, AChosenCommandHandsThePathsToTheHelper) {
    LQ_REQUIRE_SYSTEM_PYTHON("");
    NautilusRun n;
    // With the switch never stored the menu is empty, and there would be no command to choose.
    n.tree.setMenuHidden(false);
    const auto paths = n.awkward();
    n.menu(asArray(paths), false, "folderNameEdit");

    const auto launches = n.installed.waitForLaunches(1);
    ASSERT_EQ(launches.size(), 1u);
    const std::string& url = launches[0].at(0);
    EXPECT_EQ(URL::command(url), LQBatchRename::LQBatchRenameFinderMenuCommand::folderNameEdit);
    const std::string file = n.tree.handoffFolder() + "/" + URL::requestID(url)->uuidString() + ".json";
    // Compares the whole array, so a lost, reordered or split path fails, including the name with
    // a line break in it.
    EXPECT_EQ(BatchRenameCore::parseJSON(readAll(file)).asObject().at("itemPaths"), JSONValue(asArray(paths)));
}

// A helper that answers only when released: Nautilus's call must come back while it still runs,
// and the menu appears once its answer is in.
TEST(NautilusExtension, NeverWaitsForTheHelperOnNautilussMainLoop) {
    LQ_REQUIRE_SYSTEM_PYTHON("");
    TestSupport::TemporaryFolder slow;
    const std::string helper = slow / "slow-helper";
    // The temporary stream closes the script at the end of this statement, before it is run. The
    // script loops in steps of 0.05 seconds until a file named release appears beside it, then
    // drains its input and prints a title line and one command line.
    std::ofstream(helper) << "#!/bin/sh\n"
                             "here=$(dirname \"$0\")\n"
                             "echo $$ >> \"$here/pids\"\n"
                             "while [ ! -e \"$here/release\" ]; do sleep 0.05; done\n"
                             "cat > /dev/null\n"
                             "printf '{\"menu\":\"M\"}\\n{\"command\":\"fileRename\",\"title\":\"T\"}\\n'\n";
    ::chmod(helper.c_str(), 0755);
    NautilusRun n(helper);
    const auto paths = n.awkward();
    const JSONValue answer = n.menu(asArray({paths[0]}), false, {}, /*blocking=*/true);
    // A failed run yields null, which has no keys to look up.
    ASSERT_TRUE(answer.isObject());
    EXPECT_EQ(answer.asObject().at("helperStillRunning"), JSONValue(true));
    // An empty first answer proves something only together with the check above: the helper was
    // still running, so the call did not wait for it.
    EXPECT_EQ(answer.asObject().at("first"), JSONValue(JSONArray{}));
    const JSONArray next = answer.asObject().at("next").asArray();
    ASSERT_EQ(next.size(), 1u);
    // "M" is the title the script prints, so this entry came from the late answer.
    EXPECT_EQ(next[0].asObject().at("label"), JSONValue("M"));
}

} // namespace
} // namespace LQBatchRename::FinderHelperTesting
