// The installed integration in the real file managers (Nautilus with python3-nautilus, Nemo, Thunar),
// each run on a private X display and D-Bus session and driven through its accessibility tree and
// xdotool as a user drives it (tests/fixtures/FileManagerIntegration/drive_file_manager.py): the
// folder must finish loading, the context menu must offer the commands, and the command chosen
// there must reach the real helper, expanded by the file manager itself, with every selected path
// intact, wherever the helper is installed.

#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderMenuContracts.h"
#include "FileManagerIntegration/MenuHelper/FinderHelperTestSupport.h"
#include "FileManagerIntegration/MenuHelper/FinderIntegrationInstaller.h"
#include "Infrastructure/Bundle/BundleInformation.h"
#include "Infrastructure/FileAccess/FileAccessFakes.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/RequiredEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace LQBatchRename::FinderHelperTesting {
namespace {

using BatchRenameCore::JSONArray;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;
namespace URL = LQBatchRename::LQBatchRenameFinderCommandURL;

// Seconds for each wait of the driver (a file manager starts in seconds; a wait that runs out fails).
constexpr int kWaitSeconds = 45;

bool canDriveFileManagers(const char* program) {
    return TestSupport::haveProgram(program) && TestSupport::haveProgram("Xvfb") &&
           TestSupport::haveProgram("xdotool") && TestSupport::haveProgram("dbus-run-session") &&
           TestSupport::systemPythonHas("gi; gi.require_version(\"Atspi\", \"2.0\")");
}

#define LQ_REQUIRE_FILE_MANAGER(program)                                                                        \
    LQ_REQUIRE(canDriveFileManagers(program),                                                                   \
               program << ", Xvfb, xdotool, dbus-run-session and the system Python's Atspi (gir1.2-atspi-2.0) "  \
                          "are needed (tools/install-deps.sh installs them)")

struct FileManagerRun {
    UserTree tree;
    // The helper installed where its own path holds a space, a quote and what reads as field codes.
    InstalledHelper installed{tree.folder / "我的 it's 100%F %U apps"};
    std::string items = tree.folder / "items";
    std::map<std::string, std::string> environment = tree.environment();
    Infrastructure::Testing::InMemoryKeyValueStore flag;
    Infrastructure::BundleInformation bundle{"com.qm.lqbatchrename.findersync", installed.helper, {}, "",
                                             Infrastructure::LinuxFileSystemCalls::shared()};
    LQBatchRenameFinderSync::FinderIntegrationInstaller installer{
        [this](std::string_view name) -> std::optional<std::string> {
            const auto found = environment.find(std::string(name));
            return found == environment.end() ? std::nullopt : std::optional(found->second);
        },
        Infrastructure::LinuxFileSystemCalls::shared(), bundle, installed.helper, &flag};

    FileManagerRun() {
        ::mkdir(items.c_str(), 0755);
        tree.setMenuHidden(false);
        tree.configureMenuTitle();
        flag.setValue("finder-menu-hidden", JSONValue(false));
    }

    // Names that break a line split or run by a shell; files, or folders.
    std::vector<std::string> hostileItems(bool folders) const {
        std::vector<std::string> paths;
        for (const char* name : {"with space", "tab\there", "new\nline", "back\\slash", "dollar$HOME", "percent%F%U%%",
                                 "it's", "say \"hi\"", "-leading dash", "#hash", "semi;&amp", "中文 名称"}) {
            paths.push_back(items + "/" + name + (folders ? "" : ".txt"));
            if (folders) ::mkdir(paths.back().c_str(), 0755);
            else std::ofstream(paths.back()) << "x";
        }
        return paths;
    }

    // Runs the file manager through the driver with `request` (command, application, expect, ...).
    JSONObject drive(JSONObject request) {
        JSONObject variables;
        for (const auto& [name, value] : environment) variables.emplace(name, JSONValue(value));
        request.emplace("environment", JSONValue(variables));
        request.emplace("timeout", JSONValue(static_cast<std::int64_t>(kWaitSeconds)));
        request.emplace("log", JSONValue(tree.folder / "file-manager.log"));
        if (request.count("menu_item") == 1) request.emplace("wait_for_entry_in", JSONValue(installed.launches));
        const std::string requestPath = tree.folder.write("drive.json", BatchRenameCore::encodeCanonicalJSON(JSONValue(request)));
        const ProcessResult result = runProcess(
            {TestSupport::systemPython(), std::string(LQ_TEST_FIXTURES) + "/FileManagerIntegration/drive_file_manager.py",
             requestPath},
            {{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}}, "", tree.scratch);
        EXPECT_EQ(result.exitStatus, 0) << result.errors;
        try {
            return BatchRenameCore::parseJSON(result.output).asObject();
        } catch (const std::exception&) {
            ADD_FAILURE() << "the driver answered: " << result.output << result.errors;
            return {};
        }
    }

    // The item paths of the one hand-over the chosen command wrote, sorted.
    std::vector<std::string> handedOver() const {
        const auto launches = installed.waitForLaunches(1);
        if (launches.size() != 1 || launches[0].empty()) return {"<" + std::to_string(launches.size()) + " launches>"};
        const auto requestID = URL::requestID(launches[0][0]);
        if (!requestID) return {"<no request in " + launches[0][0] + ">"};
        const std::string file = tree.handoffFolder() + "/" + requestID->uuidString() + ".json";
        const JSONValue record = BatchRenameCore::parseJSON(readAll(file));
        std::vector<std::string> paths;
        for (const JSONValue& path : record.asObject().at("itemPaths").asArray()) {
            paths.push_back(path.asString());
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    std::string report(const JSONObject& answer) const {
        return BatchRenameCore::encodeCanonicalJSON(JSONValue(answer)) + "\nfile manager's log: " +
               readAll(tree.folder / "file-manager.log").substr(0, 4000);
    }
};

JSONArray strings(const std::vector<std::string>& texts) {
    JSONArray out;
    for (const std::string& text : texts) out.emplace_back(text);
    return out;
}

std::vector<std::string> sorted(std::vector<std::string> paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
}

bool contains(const JSONValue& labels, const std::string& label) {
    const JSONArray& array = labels.asArray();
    return std::find(array.begin(), array.end(), JSONValue(label)) != array.end();
}

TEST(RealFileManager, NautilusLoadsTheFolderAndHandsTheChosenCommandTheExactSelection) {
    LQ_REQUIRE_FILE_MANAGER("nautilus");
    LQ_REQUIRE(TestSupport::systemPythonHas("gi; gi.require_version(\"Nautilus\", \"4.0\")"),
               "python3-nautilus is not installed");
    FileManagerRun r;
    const auto paths = r.hostileItems(false);
    r.installer.install();

    // Started fresh on a headless session with the desktop's virtual file systems (gvfs), Nautilus
    // now and then never loads a folder with no extension at all (about once in eight starts here,
    // more under load; never in many starts on local files alone): the folder is read as local
    // files, and a start that did not load is tried again, twice at most. An extension that stops
    // the loading stops every start.
    r.environment["GIO_USE_VFS"] = "local";
    JSONObject answer;
    for (int start = 0; start < 3; ++start) {
        answer = r.drive({{"command", JSONValue(strings({"nautilus", "--new-window", r.items}))},
                          {"application", JSONValue("Nautilus")},
                          {"expect", JSONValue(strings({"with space.txt", "中文 名称.txt", "percent%F%U%%.txt"}))},
                          {"select_all", JSONValue(true)},
                          {"report_menu", JSONValue(true)},
                          {"menu_item", JSONValue(strings({UserTree::menuTitle, "文件批量重命名"}))}});
        if (answer.count("loaded") == 1 && answer.at("loaded") == JSONValue(true)) break;
    }
    ASSERT_EQ(answer.count("loaded"), 1u) << r.report(answer);
    EXPECT_EQ(answer.at("loaded"), JSONValue(true)) << r.report(answer);
    EXPECT_EQ(answer.at("error"), JSONValue("")) << r.report(answer);
    EXPECT_TRUE(contains(answer.at("menu"), UserTree::menuTitle)) << r.report(answer);
    EXPECT_EQ(r.handedOver(), sorted(paths)) << r.report(answer);
}

std::string hex(const std::string& bytes) {
    std::string out;
    for (const unsigned char c : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", c);
        out += pair;
    }
    return out;
}

// The extension loaded with the real Nautilus bindings (tests/fixtures/FileManagerIntegration/
// drive_nautilus_extension.py) and handed selections as Nautilus hands them, one call per change of
// selection: the entries shown belong to that selection and to the switch as it is then. After a
// selection holding a name that is not UTF-8, the next good file shows the entry (and its command
// hands over exactly that file); once the switch is off, the next selection shows nothing and starts
// no helper; once it is on again, the entry is back.
TEST(RealFileManager, NautilusExtensionShowsTheEntriesOfTheSelectionAndTheSwitchAsTheyAreNow) {
    LQ_REQUIRE(TestSupport::systemPythonHas("gi; gi.require_version(\"Nautilus\", \"4.0\")"),
               "python3-nautilus is not installed");
    FileManagerRun r;
    const std::string good = r.items + "/中文 it's 100%F.txt";
    const std::string bad = r.items + "/bad\xff name.txt";
    std::ofstream(good) << "x";
    std::ofstream(bad) << "x";
    // The extension starts the helper through a stand-in that notes each start.
    const std::string starts = r.tree.folder / "helper-starts";
    const std::string counting = r.installed.folder + "/counting helper";
    const auto quoted = [](const std::string& text) {
        std::string out = "'";
        for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    };
    std::ofstream(counting) << "#!/bin/sh\necho >> " << quoted(starts) << "\nexec " << quoted(r.installed.helper) << " \"$@\"\n";
    ::chmod(counting.c_str(), 0755);
    LQBatchRenameFinderSync::FinderIntegrationInstaller installer{
        [&r](std::string_view name) { return r.tree.lookup(name); }, Infrastructure::LinuxFileSystemCalls::shared(),
        r.bundle, counting, &r.flag};
    installer.install();

    const std::string flagFile = r.tree.configHome + "/" + UserTree::appGroup + "/defaults.json";
    const JSONArray helperSync = strings({r.installed.helper, "--sync-integration"});
    const auto select = [&](const std::string& path, const char* activate = nullptr) {
        JSONObject step{{"select", JSONValue(strings({hex(path)}))}, {"folders", JSONValue(JSONArray{JSONValue(false)})}};
        if (activate) step.emplace("activate", JSONValue(activate));
        return JSONValue(step);
    };
    const JSONArray steps{
        select(good),
        select(bad),
        select(good, "fileRename"),
        JSONValue(JSONObject{{"write", JSONValue(strings({flagFile, "{\"finder-menu-hidden\":true}"}))}}),
        JSONValue(JSONObject{{"run", JSONValue(helperSync)}}),
        select(good),
        JSONValue(JSONObject{{"write", JSONValue(strings({flagFile, "{\"finder-menu-hidden\":false}"}))}}),
        JSONValue(JSONObject{{"run", JSONValue(helperSync)}}),
        select(good),
    };
    std::map<std::string, std::string> environment = r.tree.environment();
    const ProcessResult result = runProcess(
        {TestSupport::systemPython(), std::string(LQ_TEST_FIXTURES) + "/FileManagerIntegration/drive_nautilus_extension.py",
         installer.nautilusExtensionPath(), starts, BatchRenameCore::encodeCanonicalJSON(JSONValue(steps))},
        environment, "", r.tree.scratch);
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    const JSONArray answers = BatchRenameCore::parseJSON(result.output).asArray();
    ASSERT_EQ(answers.size(), 5u) << result.output;
    const auto shown = [&](std::size_t index) { return answers[index].asObject().at("shown"); };
    const auto text = [](const JSONValue& value) { return BatchRenameCore::encodeCanonicalJSON(value); };
    const auto started = [&](std::size_t index) { return text(answers[index].asObject().at("started")); };

    EXPECT_TRUE(contains(shown(0), "文件批量重命名")) << result.output;
    EXPECT_EQ(text(shown(1)), "[]") << result.output; // no menu for a name that is not UTF-8
    EXPECT_TRUE(contains(shown(2), "文件批量重命名")) << result.output;
    EXPECT_EQ(r.handedOver(), std::vector<std::string>{good});
    // Off: nothing shown, no helper started.
    EXPECT_EQ(text(shown(3)), "[]") << result.output;
    EXPECT_EQ(started(3), "0") << result.output;
    // On again.
    EXPECT_TRUE(contains(shown(4), "文件批量重命名")) << result.output;
}

// The helper as the extension may find it: slow to answer (a stand-in that starts, notes it and
// then waits far past the extension's time limit), or not there at all.
enum class HelperState { slow, missing };

// Nautilus keeps loading folders whatever the helper does: the folder opens, its context menu opens
// (without the program's entry, which has no answer), and another folder opened afterwards in the
// same Nautilus loads too.
class NautilusWithAnUnansweringHelper : public ::testing::TestWithParam<HelperState> {};

TEST_P(NautilusWithAnUnansweringHelper, KeepsLoadingFolders) {
    LQ_REQUIRE_FILE_MANAGER("nautilus");
    LQ_REQUIRE(TestSupport::systemPythonHas("gi; gi.require_version(\"Nautilus\", \"4.0\")"),
               "python3-nautilus is not installed");
    FileManagerRun r;
    const auto paths = r.hostileItems(false);
    const std::string next = r.tree.folder / "next";
    ::mkdir(next.c_str(), 0755);
    for (const char* name : {"one.txt", "two words.txt"}) std::ofstream(next + "/" + name) << "x";
    r.installer.install();
    const std::string started = r.tree.folder / "helper-started";
    ::unlink(r.installed.helper.c_str());
    if (GetParam() == HelperState::slow) {
        std::ofstream(r.installed.helper) << "#!/bin/sh\necho \"$1\" >> '" << started << "'\nexec sleep 600\n";
        ::chmod(r.installed.helper.c_str(), 0755);
    }

    // Local files, and up to three starts, as in the test above: an extension that stops the
    // loading stops every start.
    r.environment["GIO_USE_VFS"] = "local";
    JSONObject answer;
    for (int start = 0; start < 3; ++start) {
        answer = r.drive({{"command", JSONValue(strings({"nautilus", "--new-window", r.items}))},
                          {"application", JSONValue("Nautilus")},
                          {"expect", JSONValue(strings({"with space.txt", "中文 名称.txt"}))},
                          {"select_all", JSONValue(true)},
                          {"close_menu", JSONValue(true)},
                          {"report_menu", JSONValue(true)},
                          {"next_command", JSONValue(strings({"nautilus", "--new-window", next}))},
                          {"next_expect", JSONValue(strings({"one.txt", "two words.txt"}))}});
        if (answer.count("next_loaded") == 1 && answer.at("next_loaded") == JSONValue(true)) break;
    }
    ASSERT_EQ(answer.count("loaded"), 1u) << r.report(answer);
    EXPECT_EQ(answer.at("loaded"), JSONValue(true)) << r.report(answer);
    EXPECT_EQ(answer.at("next_loaded"), JSONValue(true)) << r.report(answer);
    EXPECT_EQ(answer.at("error"), JSONValue("")) << r.report(answer);
    // Nautilus's own menu opened; the program's entry has no answer to show.
    EXPECT_TRUE(contains(answer.at("menu"), "Properties")) << r.report(answer);
    EXPECT_FALSE(contains(answer.at("menu"), UserTree::menuTitle)) << r.report(answer);
    if (GetParam() == HelperState::slow) {
        // The extension did ask the slow helper.
        EXPECT_NE(readAll(started).find("menu"), std::string::npos) << r.report(answer);
    }
}

INSTANTIATE_TEST_SUITE_P(Helper, NautilusWithAnUnansweringHelper,
                         ::testing::Values(HelperState::slow, HelperState::missing),
                         [](const auto& info) { return info.param == HelperState::slow ? "Slow" : "Missing"; });

TEST(RealFileManager, NemoRunsItsActionsWithTheExactSelectionWhereverTheHelperIs) {
    LQ_REQUIRE_FILE_MANAGER("nemo");
    FileManagerRun r;
    const auto paths = r.hostileItems(false);
    r.installer.install();
    const std::string menuTitle = LQBatchRenameFinderBranding::menuTitle(r.bundle);
    const std::string entry = LQBatchRenameFinderSync::nemoActionName(menuTitle, "文件批量重命名");

    const JSONObject answer = r.drive({{"command", JSONValue(strings({"nemo", "--no-desktop", r.items}))},
                                       {"application", JSONValue("nemo")},
                                       {"expect", JSONValue(strings({"with space.txt", "中文 名称.txt"}))},
                                       {"select_all", JSONValue(true)},
                                       {"view", JSONValue(strings({"layered pane", "Icon View"}))},
                                       {"report_menu", JSONValue(true)},
                                       {"menu_item", JSONValue(strings({entry}))}});
    ASSERT_EQ(answer.count("loaded"), 1u) << r.report(answer);
    EXPECT_EQ(answer.at("error"), JSONValue("")) << r.report(answer);
    // Each entry carries the program's name.
    EXPECT_TRUE(contains(answer.at("menu"), LQBatchRenameFinderSync::nemoActionName(menuTitle, "批量提取文件名")))
        << r.report(answer);
    EXPECT_EQ(r.handedOver(), sorted(paths)) << r.report(answer);
}

// Nemo cuts long labels where its menu ends: each of its entries for a folder begins with its
// command's own title, so the part shown names the command (not the program, shared by all).
TEST(RealFileManager, NemoShowsEachFolderCommandByItsOwnTitleFirst) {
    LQ_REQUIRE_FILE_MANAGER("nemo");
    FileManagerRun r;
    const auto folders = r.hostileItems(true);
    r.installer.install();
    const std::string menuTitle = LQBatchRenameFinderBranding::menuTitle(r.bundle);
    const std::vector<std::string> titles{"文件批量重命名", "文件夹批量重命名", "批量修改文件时间属性", "批量修改文件夹时间属性",
                                          "批量提取文件名", "批量修改文件夹名", "隐藏右键菜单"};

    const JSONObject answer = r.drive({{"command", JSONValue(strings({"nemo", "--no-desktop", r.items}))},
                                       {"application", JSONValue("nemo")},
                                       {"expect", JSONValue(strings({"with space", "中文 名称"}))},
                                       {"select_all", JSONValue(true)},
                                       {"view", JSONValue(strings({"layered pane", "Icon View"}))},
                                       {"report_menu", JSONValue(true)},
                                       {"menu_item", JSONValue(strings({LQBatchRenameFinderSync::nemoActionName(
                                                         menuTitle, "批量修改文件夹名")}))}});
    ASSERT_EQ(answer.count("loaded"), 1u) << r.report(answer);
    EXPECT_EQ(answer.at("error"), JSONValue("")) << r.report(answer);
    std::vector<std::string> ours;
    for (const JSONValue& label : answer.at("menu").asArray()) {
        if (label.isString() && label.asString().find(menuTitle) != std::string::npos) ours.push_back(label.asString());
    }
    ASSERT_EQ(ours.size(), titles.size()) << r.report(answer);
    for (const std::string& title : titles) {
        EXPECT_EQ(std::count_if(ours.begin(), ours.end(), [&](const std::string& label) { return label.starts_with(title + " "); }), 1)
            << title << " begins no label or several: " << r.report(answer);
    }
    EXPECT_EQ(r.handedOver(), sorted(folders)) << r.report(answer);
}

// Thunar reads only the first uca.xml it finds: with the user's own made from the system's, the
// system's actions stay in its menu beside ours; removing gives back no file, as before.
TEST(RealFileManager, ThunarKeepsItsSystemActionsAndRunsOursWithTheExactSelection) {
    LQ_REQUIRE_FILE_MANAGER("thunar");
    LQ_REQUIRE(::access("/etc/xdg/Thunar/uca.xml", R_OK) == 0, "Thunar's /etc/xdg/Thunar/uca.xml is missing");
    FileManagerRun r;
    r.environment["XDG_CONFIG_DIRS"] = "/etc/xdg";
    // The detailed list shows each item as a named cell (its icon view names none).
    const std::string channel = r.tree.configHome + "/xfce4/xfconf/xfce-perchannel-xml";
    for (const std::string& folder : {r.tree.configHome + "/xfce4", r.tree.configHome + "/xfce4/xfconf", channel}) {
        ::mkdir(folder.c_str(), 0700);
    }
    r.tree.folder.write("home/.config/xfce4/xfconf/xfce-perchannel-xml/thunar.xml",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<channel name=\"thunar\" version=\"1.0\">\n"
                        "  <property name=\"last-view\" type=\"string\" value=\"ThunarDetailsView\"/>\n</channel>\n");
    // Folders: the system's "Open Terminal Here" is offered for folders.
    const auto paths = r.hostileItems(true);
    r.installer.install();

    const JSONObject answer = r.drive({{"command", JSONValue(strings({"thunar", r.items}))},
                                       {"application", JSONValue("thunar")},
                                       {"expect", JSONValue(strings({"with space", "中文 名称"}))},
                                       {"select_all", JSONValue(true)},
                                       {"report_menu", JSONValue(true)},
                                       {"single_menu", JSONValue(true)},
                                       {"menu_item", JSONValue(strings({LQBatchRenameFinderBranding::menuTitle(r.bundle),
                                                                         "文件批量重命名"}))}});
    ASSERT_EQ(answer.count("loaded"), 1u) << r.report(answer);
    EXPECT_EQ(answer.at("error"), JSONValue("")) << r.report(answer);
    EXPECT_EQ(r.handedOver(), sorted(paths)) << r.report(answer);
    // The system's action, offered for one folder, is in the menu beside ours.
    ASSERT_EQ(answer.count("single_menu"), 1u) << r.report(answer);
    EXPECT_TRUE(contains(answer.at("single_menu"), "Open Terminal Here")) << r.report(answer);
    EXPECT_TRUE(contains(answer.at("single_menu"), LQBatchRenameFinderBranding::menuTitle(r.bundle))) << r.report(answer);

    r.installer.remove();
    EXPECT_FALSE(TestSupport::exists(r.installer.thunarActionsPath()));
}

} // namespace
} // namespace LQBatchRename::FinderHelperTesting
