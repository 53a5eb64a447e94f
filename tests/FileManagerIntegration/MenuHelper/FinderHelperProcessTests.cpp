// The helper as the file managers run it: a process with the user's environment, paths in its
// arguments or NUL-separated on standard input, the application a stand-in beside it.

#include "FileManagerIntegration/MenuHelper/FinderHelperTestSupport.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/UUID.h"
#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderMenuContracts.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

namespace LQBatchRename::FinderHelperTesting {
namespace {

using BatchRenameCore::JSONArray;
using BatchRenameCore::JSONValue;
namespace URL = LQBatchRename::LQBatchRenameFinderCommandURL;

// Members are built in this order, and it matters: installed and items take their paths from
// tree.folder, so tree must stay first. Each test makes its own instance, so no launch, flag or
// hand-over record leaks from one test into another.
struct HelperRun {
    UserTree tree;
    InstalledHelper installed{tree.folder / "bin"};
    std::string items = tree.folder / "items";

    HelperRun() {
        ::mkdir(items.c_str(), 0755);
        // The flag is written as false and not left absent, so the menu counts as shown; a test
        // that wants it hidden flips it afterwards.
        tree.setMenuHidden(false);
        tree.configureMenuTitle();
    }

    // Callers pass only what follows the program name. The folder defaults to the root, so a
    // relative path reaches an item only when a test names the working folder itself.
    ProcessResult run(std::vector<std::string> arguments, const std::string& input = {},
                      const std::string& workingFolder = "/") {
        arguments.insert(arguments.begin(), installed.helper);
        return runProcess(arguments, tree.environment(), input, tree.scratch, workingFolder);
    }
};

// Names a file manager may hand over; each exists, the folder as a folder.
std::vector<std::string> awkwardItems(const std::string& items) {
    // The tests pick from these by position: 0 has a space, 1 has characters with a meaning in
    // URLs, 2 has a line break and 3 is the folder. The folder has to stay last, because the loop
    // below writes a file at each place but the last.
    const std::vector<std::string> paths{items + "/two words.txt", items + "/a&b=c%20.txt", items + "/line\nbreak.txt",
                                         items + "/photos and more"};
    for (std::size_t i = 0; i + 1 < paths.size(); ++i) std::ofstream(paths[i]) << "x";
    ::mkdir(paths.back().c_str(), 0755);
    return paths;
}

std::string nulJoined(const std::vector<std::string>& paths) {
    std::string bytes;
    // The NUL ends each path rather than separating two, so {"a", ""} gives the bytes a, NUL, NUL
    // and the empty path is not lost. It must be the char '\0': the string literal "\0" would
    // append nothing.
    for (const std::string& path : paths) bytes += path + '\0';
    return bytes;
}

TEST(FinderHelperProcess, MenuListsTheProjectedCommandsOrNothingWhileHidden) {
    HelperRun h;
    const auto paths = awkwardItems(h.items);
    const ProcessResult shown = h.run({"menu", "--", paths[0], paths[3]});
    EXPECT_EQ(shown.exitStatus, 0) << shown.errors;
    // The whole output is compared, so the order of the lines, the menu's title at the head and
    // the last line end all count.
    EXPECT_EQ(shown.output, "{\"menu\":\"LQ 批量工具\"}\n"
                            "{\"command\":\"fileRename\",\"title\":\"文件批量重命名\"}\n"
                            "{\"command\":\"folderRename\",\"title\":\"文件夹批量重命名\"}\n"
                            "{\"command\":\"fileAttributes\",\"title\":\"批量修改文件时间属性\"}\n"
                            "{\"command\":\"folderAttributes\",\"title\":\"批量修改文件夹时间属性\"}\n"
                            "{\"command\":\"fileExtraction\",\"title\":\"批量提取文件名\"}\n"
                            "{\"command\":\"folderNameEdit\",\"title\":\"批量修改文件夹名\"}\n"
                            "{\"command\":\"hideMenu\",\"title\":\"隐藏右键菜单\"}\n");
    EXPECT_EQ(h.run({"visible"}).exitStatus, 0);

    // Only the flag changes between the runs. Being hidden is no error for menu, which prints
    // nothing and still succeeds, while visible answers through its exit status: 0 for shown, 1
    // for hidden.
    h.tree.setMenuHidden(true);
    const ProcessResult hidden = h.run({"menu", "--null-stdin"}, nulJoined(paths));
    EXPECT_EQ(hidden.exitStatus, 0) << hidden.errors;
    EXPECT_EQ(hidden.output, "");
    EXPECT_EQ(h.run({"visible"}).exitStatus, 1);
}

struct DeliveryCase {
    const char* name;
    bool fromStandardInput;
};

class FinderHelperDelivery : public ::testing::TestWithParam<DeliveryCase> {};

TEST_P(FinderHelperDelivery, HandsTheSelectionOverAndRunsTheApplicationWithTheURL) {
    HelperRun h;
    const auto paths = awkwardItems(h.items);
    const ProcessResult result = GetParam().fromStandardInput
                                     ? h.run({"run", "fileRename", "--null-stdin"}, nulJoined(paths))
                                     : h.run({"run", "fileRename", "--", paths[0], paths[1], paths[2], paths[3]});
    ASSERT_EQ(result.exitStatus, 0) << result.errors;

    const auto launches = h.installed.waitForLaunches(1);
    ASSERT_EQ(launches.size(), 1u);
    ASSERT_EQ(launches[0].size(), 1u);
    const std::string& url = launches[0][0];
    const auto requestID = URL::requestID(url);
    ASSERT_TRUE(requestID.has_value()) << url;
    // The URL spells the ID in lower case, while the record's file name below uses uuidString();
    // both must lead to the same request.
    EXPECT_NE(url.find("request_id=" + requestID->lowercaseString()), std::string::npos) << url;
    EXPECT_EQ(url.find("path="), std::string::npos) << url;

    // Comparing the full listing also catches a temporary file left beside the record.
    EXPECT_EQ(listFolder(h.tree.handoffFolder()), std::vector<std::string>{requestID->uuidString() + ".json"});
    const JSONValue record = BatchRenameCore::parseJSON(readAll(h.tree.handoffFolder() + "/" + requestID->uuidString() + ".json"));
    // The record must hold the paths as they were made: in the same order, with the line break
    // intact and without a slash added to the folder.
    JSONArray expected;
    for (const std::string& path : paths) expected.emplace_back(path);
    EXPECT_EQ(record.asObject().at("itemPaths"), JSONValue(expected));
    EXPECT_EQ(record.asObject().at("command"), JSONValue("fileRename"));
}

// GoogleTest builds each test's name from the string the lambda returns, so the names in a table
// must differ and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Paths, FinderHelperDelivery,
                         ::testing::Values(DeliveryCase{"Arguments", false}, DeliveryCase{"StandardInput", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FinderHelperProcess, AFolderTitleChoosesItsCommandAndRelativePathsAreTakenFromTheWorkingFolder) {
    HelperRun h;
    const auto paths = awkwardItems(h.items);
    // The command is given by the title the menu lists for fileAttributes, not by its name. "./two
    // words.txt" must become h.items + "/two words.txt", with the dot gone, and the folder, named
    // first, must stay first.
    const ProcessResult result =
        h.run({"run", "批量修改文件时间属性", "--null-stdin"}, nulJoined({"photos and more", "./two words.txt"}), h.items);
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    const auto launches = h.installed.waitForLaunches(1);
    ASSERT_EQ(launches.size(), 1u);
    const std::string& url = launches[0].at(0);
    EXPECT_EQ(URL::command(url), LQBatchRename::LQBatchRenameFinderMenuCommand::fileAttributes);
    const std::string file = h.tree.handoffFolder() + "/" + URL::requestID(url)->uuidString() + ".json";
    EXPECT_EQ(BatchRenameCore::parseJSON(readAll(file)).asObject().at("itemPaths"),
              JSONValue(JSONArray{JSONValue(paths[3]), JSONValue(paths[0])}));
}

TEST(FinderHelperProcess, WithoutItsContainerTheURLCarriesThePathsFoldersInDirectoryForm) {
    HelperRun h;
    const auto paths = awkwardItems(h.items);
    ::chmod(h.tree.runtime.c_str(), 0700);
    // A plain file takes the place of the app group's folder, so handoffFolder(), which lies below
    // it, cannot be made and no record can be written.
    std::ofstream(h.tree.runtime + "/" + UserTree::appGroup) << "not a folder";
    const ProcessResult result = h.run({"run", "folderRename", "--", paths[3], paths[0]});
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    const auto launches = h.installed.waitForLaunches(1);
    ASSERT_EQ(launches.size(), 1u);
    // The folder paths[3] gains a closing slash and the file paths[0] does not; their order is
    // kept.
    EXPECT_EQ(URL::paths(launches[0].at(0)), (std::vector<std::string>{paths[3] + "/", paths[0]}));
}

struct RefusalCase {
    const char* name;
    bool fromStandardInput;
    // Empty stands for an empty path itself; a value such as "/x" would be put after the items
    // folder instead.
    std::string badPath;
};

class FinderHelperRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(FinderHelperRefusal, RefusesThePathAndWritesNothing) {
    HelperRun h;
    const auto paths = awkwardItems(h.items);
    const std::string bad = GetParam().badPath.empty() ? "" : h.items + GetParam().badPath;
    // A good path comes first, so the empty one must refuse the whole selection and not just
    // itself.
    const ProcessResult result = GetParam().fromStandardInput
                                     ? h.run({"run", "fileRename", "--null-stdin"}, nulJoined({paths[0], bad}))
                                     : h.run({"run", "fileRename", "--", paths[0], bad});
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.errors.find("lqbatchrename-finder: "), std::string::npos) << result.errors;
    // listFolder also gives an empty list for a folder that does not exist, so this holds whether
    // or not the helper made the folder.
    EXPECT_TRUE(listFolder(h.tree.handoffFolder()).empty());
    EXPECT_TRUE(h.installed.waitForLaunches(0).empty());
    // The flag says shown, so the empty output comes from the path and not from the setting.
    EXPECT_EQ(h.run({"menu", "--", bad}).output, "");
}

INSTANTIATE_TEST_SUITE_P(Paths, FinderHelperRefusal,
                         ::testing::Values(RefusalCase{"EmptyArgument", false, ""},
                                           RefusalCase{"EmptyOnStandardInput", true, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// How a file manager passes a selection: raw arguments (Dolphin, Thunar), NUL-ended paths on
// standard input (Nautilus), or file URIs whose escapes decode to the name's bytes (Nemo).
enum class Passing { arguments, standardInput, fileURIs };

struct NonUTF8Case {
    const char* name;
    Passing passing;
};

class FinderHelperNonUTF8 : public ::testing::TestWithParam<NonUTF8Case> {
protected:
    // Passes one selection in the form the test's parameter names, so the tests below hold all
    // three ways to the same result.
    ProcessResult runWith(HelperRun& h, const std::vector<std::string>& paths) {
        switch (GetParam().passing) {
        case Passing::arguments: {
            std::vector<std::string> arguments{"run", "fileRename", "--"};
            arguments.insert(arguments.end(), paths.begin(), paths.end());
            return h.run(arguments);
        }
        case Passing::standardInput:
            return h.run({"run", "fileRename", "--null-stdin"}, nulJoined(paths));
        case Passing::fileURIs: {
            std::vector<std::string> arguments{"run", "fileRename", "--uris", "--"};
            for (const std::string& path : paths) {
                std::string uri = "file://";
                // Bytes other than letters, digits, slashes and dots are escaped, high half first:
                // 0xC0 gives 12 and 0, so "%C0", and a space gives "%20". Slashes stay so that the
                // path keeps its parts.
                for (const char c : path) {
                    static constexpr char digits[] = "0123456789ABCDEF";
                    // char may be signed: \xc0 would then be -64, which isalnum does not accept
                    // and which would give a negative index into digits.
                    const auto byte = static_cast<unsigned char>(c);
                    if (std::isalnum(byte) || c == '/' || c == '.') uri += c;
                    else uri += {'%', digits[byte >> 4], digits[byte & 0xF]};
                }
                arguments.push_back(uri);
            }
            return h.run(arguments);
        }
        }
        return {};
    }
};

// Names that are not UTF-8 (a lone byte, an overlong form) are left out and counted in the URL;
// the rest of the selection is handed over.
TEST_P(FinderHelperNonUTF8, LeavesTheNamesOutCountsThemAndHandsOverTheRest) {
    HelperRun h;
    const auto paths = awkwardItems(h.items);
    // The hex escape ends at the dot. A digit or a letter from a to f right after it would be read
    // as part of the escape.
    const std::string loneByte = h.items + "/\xff.txt";
    // C0 AF spells a slash in two bytes: the low six bits of AF are 2F, the slash's code, which
    // UTF-8 allows only as the single byte 2F.
    const std::string overlong = h.items + "/bad\xc0\xaf.txt";
    std::ofstream(loneByte) << "x";
    std::ofstream(overlong) << "x";
    // Bad and good names alternate, so the record must close the gaps and keep the order:
    // paths[0], then paths[1].
    const ProcessResult result = runWith(h, {loneByte, paths[0], overlong, paths[1]});
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    EXPECT_NE(result.errors.find("2 item(s) left out"), std::string::npos) << result.errors;

    const auto launches = h.installed.waitForLaunches(1);
    ASSERT_EQ(launches.size(), 1u);
    ASSERT_EQ(launches[0].size(), 1u);
    const std::string& url = launches[0][0];
    EXPECT_EQ(URL::refusedNonUTF8Count(url), 2u) << url;
    const auto requestID = URL::requestID(url);
    ASSERT_TRUE(requestID.has_value()) << url;
    const JSONValue record =
        BatchRenameCore::parseJSON(readAll(h.tree.handoffFolder() + "/" + requestID->uuidString() + ".json"));
    EXPECT_EQ(record.asObject().at("itemPaths"), JSONValue(JSONArray{JSONValue(paths[0]), JSONValue(paths[1])}));
}

// With every name left out there is nothing to hand over, yet the application is opened with the
// command and the count, so that it can tell the user.
TEST_P(FinderHelperNonUTF8, WithNothingLeftOpensTheApplicationToSaySo) {
    HelperRun h;
    const std::string loneByte = h.items + "/\xff.txt";
    std::ofstream(loneByte) << "x";
    const ProcessResult result = runWith(h, {loneByte});
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    // No record is written, rather than one with an empty list, so the URL alone carries the
    // command and the count.
    EXPECT_TRUE(listFolder(h.tree.handoffFolder()).empty());
    const auto launches = h.installed.waitForLaunches(1);
    ASSERT_EQ(launches.size(), 1u);
    ASSERT_EQ(launches[0].size(), 1u);
    const std::string& url = launches[0][0];
    EXPECT_EQ(URL::refusedNonUTF8Count(url), 1u) << url;
    EXPECT_EQ(URL::command(url), LQBatchRename::LQBatchRenameFinderMenuCommand::fileRename);
    EXPECT_TRUE(URL::paths(url).empty()) << url;
}

INSTANTIATE_TEST_SUITE_P(Passings, FinderHelperNonUTF8,
                         ::testing::Values(NonUTF8Case{"Arguments", Passing::arguments},
                                           NonUTF8Case{"StandardInput", Passing::standardInput},
                                           NonUTF8Case{"FileURIs", Passing::fileURIs}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FinderHelperProcess, UnknownVerbsAndOptionsAreUsageErrors) {
    HelperRun h;
    // The empty list runs the helper with no arguments. The others cover an unknown verb, a
    // missing or unknown command, an unknown option and an argument too many.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {}, {"frobnicate"}, {"run"}, {"run", "frobnicate", "--", "/tmp"}, {"menu", "--everything"},
             {"visible", "extra"}}) {
        const ProcessResult result = h.run(arguments);
        EXPECT_EQ(result.exitStatus, 2) << (arguments.empty() ? "" : arguments[0]);
        EXPECT_NE(result.errors.find("usage:"), std::string::npos);
    }
}

// A selection far above what one command-line argument can carry reaches the hand-over whole.
TEST(FinderHelperProcess, AHundredThousandItemsAreHandedOverWhole) {
    HelperRun h;
    std::vector<std::string> paths;
    // None of these files is created, so the hand-over cannot depend on the items being there.
    // Each path adds 50 bytes and a NUL to the folder's own length, over five million bytes in
    // all. The numbers run from 100000 to 199999, so the names are equally long.
    for (int index = 0; index < 100'000; ++index) {
        paths.push_back(h.items + "/Holiday photos 2024/IMG_" + std::to_string(100000 + index) + " (edited copy).jpeg");
    }
    const ProcessResult result = h.run({"run", "fileRename", "--null-stdin"}, nulJoined(paths));
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    const auto launches = h.installed.waitForLaunches(1);
    ASSERT_EQ(launches.size(), 1u);
    ASSERT_EQ(launches[0].size(), 1u);
    const auto requestID = URL::requestID(launches[0][0]);
    ASSERT_TRUE(requestID.has_value());
    const JSONValue record = BatchRenameCore::parseJSON(readAll(h.tree.handoffFolder() + "/" + requestID->uuidString() + ".json"));
    const JSONArray& handed = record.asObject().at("itemPaths").asArray();
    ASSERT_EQ(handed.size(), paths.size());
    EXPECT_EQ(handed.front(), JSONValue(paths.front()));
    EXPECT_EQ(handed.back(), JSONValue(paths.back()));
}

TEST(FinderHelperProcess, AnInstallThatFailsNamesEachFileAndItsCause) {
    HelperRun h;
    const std::string mimeApps = h.tree.configHome + "/mimeapps.list";
    // The target is read from the link's own folder, so the link points at itself and opening it
    // fails with ELOOP.
    ASSERT_EQ(::symlink("mimeapps.list", mimeApps.c_str()), 0);
    const ProcessResult result = h.run({"--install-integration"});
    // 3 tells a failed install from a refused path or a usage error, which give 2.
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_NE(result.errors.find("cannot update " + mimeApps + ": " + std::strerror(ELOOP)), std::string::npos)
        << result.errors;
    EXPECT_EQ(result.errors.find("readFailed"), std::string::npos) << result.errors;
    // The other steps ran.
    EXPECT_TRUE(TestSupport::exists(h.tree.dataHome + "/nautilus-python/extensions/lqbatchrename-finder.py"));
}

} // namespace
} // namespace LQBatchRename::FinderHelperTesting
