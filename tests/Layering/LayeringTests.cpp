/*
 * Tests the layering checks on small made-up inputs and then applies them to the project itself.
 * For the made-up part, a sound set of files is written to a temporary folder, a few offending
 * files are planted in it, and the reported violations are compared with the expected ones; link
 * checks read graph text written in the tests. The LayeringOfThisTree tests take the source folder
 * and the module graph from LQ_SOURCE_DIR and LQ_MODULE_GRAPH and turn each violation into a
 * failure. They first assert that known libraries or edges are present, since an empty input would
 * report nothing and pass.
 */
#include "Layering/ModuleLayering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace LQBatchRename::Layering;
namespace fs = std::filesystem;

namespace {

using Edge = std::pair<std::string, std::string>;

// A file to be written: its path is relative to the root of the tree, with "/" between folders.
struct File {
    std::string path;
    std::string text;
};

// Owns a temporary source tree on disk for as long as the object lives. The scan has to run before
// the Tree goes out of scope, because the destructor deletes the folder.
class Tree {
public:
    explicit Tree(const std::vector<File>& files) {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer.
        // Afterwards the string holds the name of the folder it created.
        std::string pattern = (fs::temp_directory_path() / "lq-layering-XXXXXX").string();
        // Throwing from the constructor means the destructor does not run, and at this point there
        // is no folder to remove.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        m_root = pattern;
        for (const auto& file : files) {
            // An output stream does not create missing folders, so the parent folders have to
            // exist first.
            fs::create_directories((m_root / file.path).parent_path());
            // The stream is a temporary and closes at the end of the statement, so the text is
            // written out before a scan reads the file.
            std::ofstream(m_root / file.path) << file.text;
        }
    }
    ~Tree() {
        // The overload with an error code reports failure without a filesystem exception. An
        // exception leaving a destructor would end the test program.
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    const fs::path& root() const { return m_root; }

private:
    fs::path m_root;
};

std::string including(std::initializer_list<std::string_view> headers) {
    std::string text = "#pragma once\n";
    for (auto header : headers) text += "#include " + std::string(header) + "\n";
    return text;
}

// One module per layer, each including only what lies below it.
std::vector<File> soundTree() {
    // The first nine files are scanned and the last three are not: tests, bench and build are
    // skipped as top folders. Those three include Qt headers and have no layer, so scanning them
    // would show up as violations. App/Views/Window.h is included but not written; such a name is
    // still taken as a path from the root.
    return {
        {"Packages/BatchRenameCore/Contracts/Value.h", including({"<string>"})},
        {"Packages/BatchRenameCore/Engine/Engine.h", including({"\"Packages/BatchRenameCore/Contracts/Value.h\""})},
        {"Infrastructure/Files/Files.h", including({"\"Packages/BatchRenameCore/Contracts/Value.h\"", "<sys/stat.h>"})},
        {"Infrastructure/Files/Files.cpp", including({"\"Infrastructure/Files/Files.h\""})},
        {"Infrastructure/Threads/Executor.h", including({"<functional>"})},
        {"Features/Family/Planner.h",
         including({"\"Infrastructure/Files/Files.h\"", "\"Infrastructure/Threads/Executor.h\""})},
        {"App/Model/Model.h", including({"\"Features/Family/Planner.h\"", "\"Packages/BatchRenameCore/Engine/Engine.h\""})},
        {"App/Views/Window.cpp", including({"\"App/Model/Model.h\"", "<QWidget>", "<QtCore/QObject>"})},
        {"DesignSystem/Tokens/Tokens.cpp", including({"\"App/Views/Window.h\"", "<QColor>"})},
        {"tests/Anything/AnyTests.cpp", including({"\"App/Views/Window.h\"", "<QTest>"})},
        {"bench/AnyBench.cpp", including({"\"App/Model/Model.h\"", "<QString>"})},
        {"build/test/CMakeFiles/Probe.cpp", including({"<QString>"})},
    };
}

// One planting on top of soundTree(). Planted paths must be new source files in scanned folders,
// because the test expects the file count to rise by one for each.
struct IncludeCase {
    const char* name;
    std::vector<File> planted;
    // The second name varies with the kind of violation. It is the whole header path when the
    // target has no layer ("tests/fakes/Fake.h"), and empty when the including folder itself has
    // none.
    std::set<Edge> violations; // (folder, included folder or Qt header)
};

class PlantedInclude : public ::testing::TestWithParam<IncludeCase> {};

// Compares complete sets, so an extra violation fails the test just as a missing one does.
TEST_P(PlantedInclude, IsReportedAndNothingElse) {
    std::vector<File> files = soundTree();
    files.insert(files.end(), GetParam().planted.begin(), GetParam().planted.end());
    const Tree tree(files);

    const IncludeScan scan = scanIncludes(tree.root());

    std::set<Edge> found;
    // Keeps only the two ends. Two offending includes between the same pair of folders therefore
    // count once, and the wording of the message is not tested here.
    for (const auto& v : scan.violations) found.emplace(v.from, v.to);
    EXPECT_EQ(found, GetParam().violations);
    // Nine is the number of scanned files in soundTree(). A file added there in a scanned folder
    // changes this number.
    EXPECT_EQ(scan.files, 9u + GetParam().planted.size()) << "tests/, bench/ and build trees are not scanned";
}

// In IncludeRelativeToTheFile the name "../../../App/Model/Model.h" is not found from the root, so
// it is resolved from Packages/BatchRenameCore/Engine. Three steps up lead to the root, and the
// target folder becomes App/Model, which the core may not include. In QtHeaderBelowTheViews the
// bare and the QtCore/ spelling are both recognised.
INSTANTIATE_TEST_SUITE_P(
    Table, PlantedInclude,
    ::testing::Values(
        IncludeCase{"NothingPlanted", {}, {}},
        IncludeCase{"CoreIncludesInfrastructure",
                    {{"Packages/BatchRenameCore/Engine/Store.h", including({"\"Infrastructure/Files/Files.h\""})}},
                    {{"Packages/BatchRenameCore/Engine", "Infrastructure/Files"}}},
        IncludeCase{"CoreIncludesApp",
                    {{"Packages/BatchRenameCore/Engine/Store.cpp", including({"\"App/Model/Model.h\""})}},
                    {{"Packages/BatchRenameCore/Engine", "App/Model"}}},
        IncludeCase{"InfrastructureIncludesFeatures",
                    {{"Infrastructure/Files/Reader.cpp", including({"\"Features/Family/Planner.h\""})}},
                    {{"Infrastructure/Files", "Features/Family"}}},
        IncludeCase{"FeaturesIncludeApp",
                    {{"Features/Family/FormModel.h", including({"\"App/Model/Model.h\""})}},
                    {{"Features/Family", "App/Model"}}},
        IncludeCase{"AppIncludesViews",
                    {{"App/Model/Binding.cpp", including({"\"App/Views/Window.h\""})}},
                    {{"App/Model", "App/Views"}}},
        IncludeCase{"AppIncludesTests",
                    {{"App/Model/Binding.cpp", including({"\"tests/fakes/Fake.h\""})}},
                    {{"App/Model", "tests/fakes/Fake.h"}}},
        IncludeCase{"QtHeaderBelowTheViews",
                    {{"App/Model/Binding.cpp", including({"<QString>"})},
                     {"Infrastructure/Files/Watch.cpp", including({"<QtCore/QFileSystemWatcher>"})}},
                    {{"App/Model", "QString"}, {"Infrastructure/Files", "QtCore/QFileSystemWatcher"}}},
        IncludeCase{"IncludeRelativeToTheFile",
                    {{"Packages/BatchRenameCore/Engine/Relative.cpp", including({"\"../../../App/Model/Model.h\""})}},
                    {{"Packages/BatchRenameCore/Engine", "App/Model"}}},
        IncludeCase{"FolderWithoutALayer",
                    {{"Extension/Menu/Menu.cpp", including({"<string>"})}},
                    {{"Extension/Menu", ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The graph is text in the format that parseModuleGraph reads. The expected texts must be listed
// in sorted order, because the test sorts what it finds before comparing.
struct LinkCase {
    const char* name;
    std::string graph;
    // Links to leave out, each as the linking library and then the linked one. The order matters:
    // ignoring Identity to Attributes keeps the link from Attributes to Identity.
    std::set<Edge> ignored;
    std::vector<std::string> violations; // what each violation says
};

class LinkGraph : public ::testing::TestWithParam<LinkCase> {};

// Runs the text through parsing, checking and describing, so the exact wording of the messages is
// part of what the rows fix.
TEST_P(LinkGraph, ReportsUpwardLinksAndCycles) {
    std::vector<std::string> found;
    for (const auto& v : checkLinks(parseModuleGraph(GetParam().graph), GetParam().ignored)) found.push_back(describe(v));
    // Violations arrive in the order of the check, upward links before cycles. Sorting frees the
    // rows from that order.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, GetParam().violations);
}

// Rows here have three fields, name, folder and links, and the parser fills the absent fourth with
// an empty list. "-" stands for a library without a folder, which has no layer of its own but
// still takes part in cycles.
const std::string kSoundGraph = "Core\tPackages/BatchRenameCore/Engine\t\n"
                                "CoreAll\t-\tCore\n"
                                "Files\tInfrastructure/Files\tCoreAll;Core\n"
                                "Planner\tFeatures/Family\tFiles;CoreAll\n"
                                "Model\tApp/Model\tPlanner;Files;Core\n";

// CycleAcrossLayers gives two reports for one pair: Identity (infrastructure) links Attributes
// (features), which is upward, and the two also link each other. Ignoring that one link removes
// both reports. In CycleInOneLayer the links between Grants and Files2 break no layer rule, so
// only the cycle is reported, and Loop shows that a library linking itself counts as a cycle.
INSTANTIATE_TEST_SUITE_P(
    Table, LinkGraph,
    ::testing::Values(
        LinkCase{"Sound", kSoundGraph, {}, {}},
        LinkCase{"CycleInOneLayer",
                 kSoundGraph + "Grants\tInfrastructure/Grants\tFiles;Files2\nFiles2\tInfrastructure/Files2\tGrants;Core\n" +
                     "Loop\tInfrastructure/Loop\tLoop\n",
                 {},
                 {"link cycle: Files2 <-> Grants", "link cycle: Loop"}},
        LinkCase{"CycleAcrossLayers",
                 kSoundGraph + "Attributes\tFeatures/Attributes\tIdentity\nIdentity\tInfrastructure/Identity\tAttributes\n",
                 {},
                 {"infrastructure links features (upward): Identity -> Attributes",
                  "link cycle: Attributes <-> Identity"}},
        LinkCase{"IgnoredEdgeBreaksTheCycle",
                 kSoundGraph + "Attributes\tFeatures/Attributes\tIdentity\nIdentity\tInfrastructure/Identity\tAttributes\n",
                 {{"Identity", "Attributes"}},
                 {}},
        LinkCase{"CycleThroughALibraryWithoutFolder",
                 "Core\tPackages/BatchRenameCore/Engine\tCoreAll\nCoreAll\t-\tCore\n",
                 {},
                 {"link cycle: Core <-> CoreAll"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The libraries of soundTree(): each sees what it links and what those pass on.
const std::string kSoundTreeGraph = "Contracts\tPackages/BatchRenameCore/Contracts\t\t\n"
                                    "Engine\tPackages/BatchRenameCore/Engine\tContracts\tContracts\n"
                                    "Core\t-\tContracts;Engine\tContracts;Engine\n"
                                    "Files\tInfrastructure/Files\tCore\tCore\n"
                                    "Threads\tInfrastructure/Threads\t\t\n"
                                    "Planner\tFeatures/Family\tFiles;Threads\tFiles;Threads\n"
                                    "Model\tApp/Model\tPlanner\tPlanner\n"
                                    "Window\tApp/Views\tModel\t\n"
                                    "Tokens\tDesignSystem/Tokens\tWindow\t\n";

// Like IncludeCase, but judged by library and not by folder, so the planted files and the graph
// have to fit together.
struct LinkedIncludeCase {
    const char* name;
    std::vector<File> planted;
    // The fourth field of a row lists what the library passes on to those that link it. A row
    // appended for a known name replaces the earlier one when names are looked up, which is how a
    // case changes what Planner passes on.
    std::string graph;
    std::set<Edge> violations; // (including library, library of the header)
};

class PlantedIncludeAcrossLinks : public ::testing::TestWithParam<LinkedIncludeCase> {};

// The scan supplies which file includes which header, and the graph decides who owns both and what
// the includer sees. Layer violations found by the same scan are not looked at here.
TEST_P(PlantedIncludeAcrossLinks, IsReportedUnlessTheIncluderSeesTheLibrary) {
    std::vector<File> files = soundTree();
    files.insert(files.end(), GetParam().planted.begin(), GetParam().planted.end());
    const Tree tree(files);

    std::set<Edge> found;
    for (const auto& v : checkIncludesFollowLinks(scanIncludes(tree.root()), parseModuleGraph(GetParam().graph)))
        found.emplace(v.from, v.to);
    EXPECT_EQ(found, GetParam().violations);
}

// Model does not link Threads itself. Whether this include is allowed depends on Planner passing
// Threads on, so one case accepts the file and another reports it.
const File kModelRunsOnThreads{"App/Model/Run.cpp", including({"\"Infrastructure/Threads/Executor.h\""})};

// In the accepted case Files links Core, which has no folder but passes on Engine, so Files may
// include Engine.h. In SubfolderOfAnotherLibrary the folder App/Model/Part lies inside App/Model,
// yet its files belong to Part because the longer folder wins; both directions are reported as
// neither library sees the other. For a folder named "-", its own includes are skipped but
// including a header from it is reported.
INSTANTIATE_TEST_SUITE_P(
    Table, PlantedIncludeAcrossLinks,
    ::testing::Values(
        LinkedIncludeCase{"NothingPlanted", {}, kSoundTreeGraph, {}},
        LinkedIncludeCase{"LibraryNotLinked",
                          {{"Infrastructure/Files/Clock.cpp", including({"\"Infrastructure/Threads/Executor.h\""})}},
                          kSoundTreeGraph,
                          {{"Files", "Threads"}}},
        LinkedIncludeCase{"HeadersPassedOnByLinksAndHeaderOnlyLibraries",
                          {kModelRunsOnThreads,
                           {"Infrastructure/Files/Run.cpp", including({"\"Packages/BatchRenameCore/Engine/Engine.h\""})}},
                          kSoundTreeGraph,
                          {}},
        LinkedIncludeCase{"HeaderOfALinksPrivateLink",
                          {kModelRunsOnThreads},
                          kSoundTreeGraph + "Planner\tFeatures/Family\tFiles;Threads\tFiles\n",
                          {{"Model", "Threads"}}},
        LinkedIncludeCase{"SubfolderOfAnotherLibrary",
                          {{"App/Model/Part/Part.cpp", including({"\"App/Model/Model.h\""})},
                           {"App/Model/Uses.cpp", including({"\"App/Model/Part/Part.h\""})}},
                          kSoundTreeGraph + "Part\tApp/Model/Part\tCore\tCore\n",
                          {{"Part", "Model"}, {"Model", "Part"}}},
        LinkedIncludeCase{"FolderLeftOutOfTheConfiguration",
                          {{"App/Model/Extra/Extra.cpp", including({"\"App/Views/Window.h\""})},
                           {"App/Views/Extras.cpp", including({"\"App/Model/Extra/Extra.h\""})}},
                          kSoundTreeGraph + "-\tApp/Model/Extra\t\t\n",
                          {{"Window", "-"}}},
        LinkedIncludeCase{"ProgramSeesOnlyWhatItsLinksPassOn",
                          {{"App/Views/Main/main.cpp", including({"\"App/Views/Window.h\"", "\"App/Model/Model.h\""})}},
                          kSoundTreeGraph + "Program\tApp/Views/Main\tWindow\t\n",
                          {{"Program", "Model"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Follows plain links and not what is passed on: Start passes on only Config, yet its link to
// Files leads through Core, which has no folder, to Engine. Config reaches just Support and Trim,
// and Packages/Support does not lie under Packages/BatchRenameCore, so Start alone is reported.
TEST(ReachedLibraries, AreFoundThroughPrivateLinksAndLibrariesWithoutAFolder) {
    const std::string graph = "Support\tPackages/Support\t\t\n"
                              "Engine\tPackages/BatchRenameCore/Engine\tSupport\tSupport\n"
                              "Core\t-\tEngine\tEngine\n"
                              "Files\tInfrastructure/Files\tCore;Support\tCore;Support\n"
                              "Trim\tInfrastructure/Trim\tSupport\tSupport\n"
                              "Config\tUtilityPackage/Config\tSupport;Trim\tSupport\n"
                              "Start\tUtilityPackage/Start\tConfig;Files\tConfig\n";
    std::vector<std::string> found;
    for (const auto& v : checkReachesNone(parseModuleGraph(graph), "UtilityPackage", "Packages/BatchRenameCore"))
        found.push_back(describe(v));
    EXPECT_EQ(found, std::vector<std::string>{
                         "reaches Packages/BatchRenameCore (Start -> Files -> Core -> Engine): Start -> Engine"});
}

// A file that cannot be opened gives an empty string, not an error. The graph then has no
// libraries, and the assertions on known libraries in the tests below fail.
std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// Scans the real source tree, so the result depends on the files on disk and not on what the build
// compiles.
TEST(LayeringOfThisTree, NoIncludeRunsAgainstTheLayers) {
    const IncludeScan scan = scanIncludes(LQ_SOURCE_DIR);

    // The scan reads the tree: a known edge of each kind is there.
    EXPECT_GT(scan.files, 100u);
    // Edges are exact pairs of folders. Moving either folder, or dropping the last include between
    // them, means choosing another known edge here.
    EXPECT_TRUE(scan.edges.count({"App/Operation/Runtime", "Packages/BatchRenameCore/OperationContracts"}));
    EXPECT_TRUE(scan.edges.count({"Features/Creation", "Infrastructure/FileAccess"}));
    // One failure per violation, so a single run lists them together.
    for (const auto& v : scan.violations) ADD_FAILURE() << describe(v);
}

TEST(LayeringOfThisTree, LibrariesLinkDownwardWithoutCycles) {
    const auto libraries = parseModuleGraph(readAll(LQ_MODULE_GRAPH));

    // A library with links must be present, since rows without links would leave nothing to check.
    ASSERT_TRUE(std::any_of(libraries.begin(), libraries.end(), [](const LinkedLibrary& l) {
        return l.name == "AppOperation" && l.folder == "App/Operation" && !l.links.empty();
    })) << "the module graph lists the libraries: " << LQ_MODULE_GRAPH;
    // The empty set means no link of the real graph is exempt from the layer rules or the cycle
    // search.
    for (const auto& v : checkLinks(libraries, {})) ADD_FAILURE() << describe(v);
}

TEST(LayeringOfThisTree, EveryIncludedLibraryIsLinked) {
    const IncludeScan scan = scanIncludes(LQ_SOURCE_DIR);
    const auto libraries = parseModuleGraph(readAll(LQ_MODULE_GRAPH));

    // Programs own source files as well. Without their rows, includes in those files could be put
    // down to no library, or to one with an enclosing folder, and not be judged correctly.
    ASSERT_TRUE(std::any_of(libraries.begin(), libraries.end(), [](const LinkedLibrary& l) {
        return l.name == "LQBatchRename" && !l.folder.empty() && !l.links.empty();
    })) << "the module graph lists the programs too: " << LQ_MODULE_GRAPH;
    // If the fourth field were empty throughout, headers reached through a linked library would be
    // reported as not linked. Stopping here names the cause instead.
    ASSERT_TRUE(std::any_of(libraries.begin(), libraries.end(), [](const LinkedLibrary& l) {
        return l.name == "AppOperation" && !l.passesOn.empty();
    })) << "the module graph lists what each library passes on: " << LQ_MODULE_GRAPH;
    for (const auto& v : checkIncludesFollowLinks(scan, libraries)) ADD_FAILURE() << describe(v);
}

// The shell is the reusable application shell: it knows nothing about renaming, so none of its
// libraries links (or reaches through another library) a library of the operation core.
TEST(LayeringOfThisTree, TheShellReachesNoLibraryOfTheOperationCore) {
    const auto libraries = parseModuleGraph(readAll(LQ_MODULE_GRAPH));

    ASSERT_TRUE(std::any_of(libraries.begin(), libraries.end(), [](const LinkedLibrary& l) {
        return l.name == "UtilityStartup" && l.folder == "UtilityPackage/Utility/Startup" && !l.links.empty();
    })) << "the module graph lists the shell's libraries: " << LQ_MODULE_GRAPH;
    // A counter-check with the same forbidden folder, started where the core is known to be
    // reached. If the core's folder were renamed, the loop below would find nothing and pass, but
    // this line would fail.
    EXPECT_FALSE(checkReachesNone(libraries, "App/Operation", "Packages/BatchRenameCore").empty())
        << "the check sees the operation side reach the core";
    for (const auto& v : checkReachesNone(libraries, "UtilityPackage", "Packages/BatchRenameCore"))
        ADD_FAILURE() << describe(v);
}

// The browser engine comes with the web-page module, loaded when a page is first shown: the web
// view, the one library that links the engine, is the module's alone. Neither the program (nor
// anything else of the application) nor the shell's views reach it.
TEST(LayeringOfThisTree, OnlyTheWebPageModuleReachesTheWebView) {
    const auto libraries = parseModuleGraph(readAll(LQ_MODULE_GRAPH));

    ASSERT_TRUE(std::any_of(libraries.begin(), libraries.end(), [](const LinkedLibrary& l) {
        return l.name == "lqbatchrename-webpages" &&
               std::find(l.links.begin(), l.links.end(), "UtilityViewsWebView") != l.links.end();
    })) << "the module graph lists the web-page module: " << LQ_MODULE_GRAPH;
    // The same kind of counter-check: the module must be seen to reach the web view, otherwise
    // silence from the folders below would prove nothing.
    EXPECT_FALSE(checkReachesNone(libraries, "UtilityPackage/UtilityViews/WebPages", "UtilityPackage/UtilityViews/WebView")
                     .empty())
        << "the check sees the module reach the web view";
    // Both names are folder prefixes that match at a "/" boundary, so "App" covers App/Model and
    // App/Views. The WebPages folder lies under neither, which is why its own link to the web view
    // is not reported.
    for (const char* from : {"App", "UtilityPackage/UtilityViews/Shell"}) {
        for (const auto& v : checkReachesNone(libraries, from, "UtilityPackage/UtilityViews/WebView"))
            ADD_FAILURE() << describe(v);
    }
}
