#include "App/Workspace/WorkspaceFileRow.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace LQBatchRename {
namespace {

using namespace std::chrono;
using BatchRenameCore::RuleDate;
using BatchRenameCore::RuleTimeZone;

RuleDate workspaceFileRowAt(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
    return time_point_cast<milliseconds>(sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} +
                                         seconds{ss});
}

// Facts by path; a path that is not in the map cannot be read.
class FakeFacts final : public WorkspaceFileFactsReading {
public:
    std::optional<WorkspaceFileFacts> read(const std::string& path) const override {
        const auto it = facts.find(path);
        if (it == facts.end()) return std::nullopt;
        return it->second;
    }
    std::map<std::string, WorkspaceFileFacts> facts;
};

class WorkspaceFileRowDisk : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/lq-rows-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    void touch(const std::string& name) const { std::ofstream(path(name)) << "x"; }
    void setModification(const std::string& name, RuleDate date) const {
        const auto ms = date.time_since_epoch().count();
        const struct timespec times[2] = {{UTIME_OMIT, UTIME_OMIT}, {ms / 1000, (ms % 1000) * 1000000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path(name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    std::string dir;
};

TEST_F(WorkspaceFileRowDisk, RowFromAFileReadsItsNameParentAndModificationDate)
{
    touch("archive.tar.gz");
    setModification("archive.tar.gz", workspaceFileRowAt(2001, 2, 3, 4, 5, 6));
    const WorkspaceFileRow row("id-1", path("archive.tar.gz"));
    EXPECT_EQ(row.id(), "id-1");
    EXPECT_FALSE(row.isDirectory());
    EXPECT_EQ(row.sourceURL(), path("archive.tar.gz"));
    EXPECT_EQ(row.originalName, "archive.tar.gz");
    EXPECT_EQ(row.previewName, "archive.tar.gz");
    EXPECT_EQ(row.parentPath, dir);
    EXPECT_EQ(row.modifiedAt, workspaceFileRowAt(2001, 2, 3, 4, 5, 6));
    EXPECT_EQ(row.status, WorkspaceRowStatus::awaitingPreview());
    EXPECT_FALSE(row.isSelected);

    const auto input = row.ruleInput("导入名");
    EXPECT_EQ(input.baseName, "archive.tar");
    EXPECT_EQ(input.extensionName, "gz");
    EXPECT_FALSE(input.isDirectory);
    EXPECT_EQ(input.importedBaseName, "导入名");
    EXPECT_EQ(input.modificationDate, row.modifiedAt);
    EXPECT_EQ(input.creationDate, row.createdAt);
}

TEST_F(WorkspaceFileRowDisk, FoldersKeepTheirDotsAndLinksAreItems)
{
    std::filesystem::create_directory(path("release.2"));
    const WorkspaceFileRow folder("f", path("release.2"));
    EXPECT_TRUE(folder.isDirectory());
    EXPECT_EQ(folder.ruleInput().baseName, "release.2");
    EXPECT_EQ(folder.ruleInput().extensionName, "");

    // A link to a folder is renamed as the link: a file row, split like a file's name.
    std::filesystem::create_directory_symlink(path("release.2"), path("link.d"));
    const WorkspaceFileRow link("l", path("link.d"));
    EXPECT_FALSE(link.isDirectory());
    EXPECT_EQ(link.ruleInput().baseName, "link");
    EXPECT_EQ(link.ruleInput().extensionName, "d");

    touch("README");
    EXPECT_EQ(WorkspaceFileRow("r", path("README")).ruleInput().extensionName, "");
    EXPECT_EQ(WorkspaceFileRow("r", path("README")).ruleInput().baseName, "README");
    touch(".profile");
    EXPECT_EQ(WorkspaceFileRow("p", path(".profile")).ruleInput().baseName, ".profile");
}

TEST_F(WorkspaceFileRowDisk, MissingItemsStillGetRows)
{
    const WorkspaceFileRow missing("m", path("gone.txt"));
    EXPECT_FALSE(missing.isDirectory());
    EXPECT_EQ(missing.createdAt, std::nullopt);
    EXPECT_EQ(missing.modifiedAt, std::nullopt);
    EXPECT_EQ(missing.createdAtLabel(), "—");
    const WorkspaceFileRow directoryURL("d", path("gone.dir/"));
    EXPECT_TRUE(directoryURL.isDirectory());
    EXPECT_EQ(directoryURL.originalName, "gone.dir");
    EXPECT_FALSE(WorkspaceFileImportMetadata::discover(path("gone.txt")).has_value());
}

TEST_F(WorkspaceFileRowDisk, CommittedTimestampsComeFromDiskAndAGoneItemChangesNothing)
{
    touch("a.txt");
    WorkspaceFileRow row("a", path("a.txt"));
    setModification("a.txt", workspaceFileRowAt(2010, 1, 1, 0, 0, 0));
    row.applyCommittedTimestampsFromDisk();
    EXPECT_EQ(row.modifiedAt, workspaceFileRowAt(2010, 1, 1, 0, 0, 0));
    std::filesystem::remove(path("a.txt"));
    const WorkspaceFileRow before = row;
    row.applyCommittedTimestampsFromDisk();
    EXPECT_EQ(row, before);
}

TEST(WorkspaceFileRow, CommittedLocationIsStandardisedAndKeepsUnreadableDates)
{
    FakeFacts disk;
    disk.facts["/data/a.txt"] = {false, workspaceFileRowAt(2000, 1, 1, 0, 0, 0), workspaceFileRowAt(2000, 1, 2, 0, 0, 0)};
    WorkspaceFileRow row("a", "/data/a.txt", disk);
    row.status = WorkspaceRowStatus::succeeded();
    row.isSelected = true;

    disk.facts["/data/b.txt"] = {false, std::nullopt, workspaceFileRowAt(2020, 5, 5, 5, 5, 5)};
    row.applyCommittedLocation("/data/sub/../b.txt", disk);
    EXPECT_EQ(row.sourceURL(), "/data/b.txt");
    EXPECT_EQ(row.originalName, "b.txt");
    EXPECT_EQ(row.previewName, "b.txt");
    EXPECT_EQ(row.parentPath, "/data");
    EXPECT_EQ(row.createdAt, workspaceFileRowAt(2000, 1, 1, 0, 0, 0)); // not reported: kept
    EXPECT_EQ(row.modifiedAt, workspaceFileRowAt(2020, 5, 5, 5, 5, 5));
    EXPECT_EQ(row.id(), "a");
    EXPECT_EQ(row.status, WorkspaceRowStatus::succeeded());
    EXPECT_TRUE(row.isSelected);

    row.applyCommittedLocation("/elsewhere/c.txt", disk); // moved away again: nothing readable
    EXPECT_EQ(row.originalName, "c.txt");
    EXPECT_EQ(row.modifiedAt, workspaceFileRowAt(2020, 5, 5, 5, 5, 5));
}

// Rows made in turn from several folders, on several threads, copied and moved: each keeps its
// own folder, and moving one row leaves the others (and the copies made before) where they were.
TEST(WorkspaceFileRow, RowsFromManyFoldersEachKeepTheirOwnFolder)
{
    FakeFacts disk;
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/a/1.txt", "/a"}, {"/a/2.txt", "/a"}, {"/b/1.txt", "/b"}, {"/a/3.txt", "/a"},
        {"/a/b/1.txt", "/a/b"}, {"/b/2.txt", "/b"}, {"/top.txt", "/"}, {"/b/c/", "/b"},
    };
    std::vector<WorkspaceFileRow> rows;
    for (std::size_t i = 0; i < cases.size(); ++i) rows.emplace_back(std::to_string(i), cases[i].first, disk);
    // The same items made on another thread, whose rows were made in another order.
    std::vector<WorkspaceFileRow> elsewhere;
    std::thread([&] {
        for (auto it = cases.rbegin(); it != cases.rend(); ++it) elsewhere.emplace_back("t", it->first, disk);
    }).join();
    std::reverse(elsewhere.begin(), elsewhere.end());
    const std::vector<WorkspaceFileRow> before = rows;

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        EXPECT_EQ(rows[i].sourceURL(), cases[i].first);
        EXPECT_EQ(rows[i].parentPath, cases[i].second);
        EXPECT_EQ(elsewhere[i].parentPath, cases[i].second);
    }
    rows[1].applyCommittedLocation("/b/moved.txt", disk);
    rows[2].parentPath = "/renamed";
    EXPECT_EQ(rows[1].parentPath, "/b");
    EXPECT_EQ(rows[2].parentPath, "/renamed");
    for (std::size_t i : {0, 3, 5}) EXPECT_EQ(rows[i].parentPath, cases[i].second) << cases[i].first;
    EXPECT_EQ(before[1].parentPath, "/a");
    EXPECT_EQ(before[2].parentPath, "/b");
    EXPECT_NE(rows[1], before[1]);
    rows[1].applyCommittedLocation("/a/2.txt", disk);
    EXPECT_EQ(rows[1], before[1]); // back where it was: equal to the row before, folder and all
}

// A row's path is made from its folder and its name: every form of path a row is given comes back
// as given, follows a rename, a move and a folder change, and a row that compares equal lies
// where the other does.
TEST(WorkspaceFileRow, ThePathFollowsTheFolderAndTheNameInEveryForm)
{
    FakeFacts disk;
    // Each path, and where the row lies once its item was renamed "renamed.txt" where it lies.
    const std::vector<std::pair<std::string, std::string>> given{
        {"/a/1.txt", "/a/renamed.txt"},
        {"/top.txt", "/renamed.txt"},
        {"/b/c/", "/b/renamed.txt"},
        {"/", "/renamed.txt"},
        {"//double/x.txt", "/double/renamed.txt"},
        {"/a/./b.txt", "/a/renamed.txt"},
        {"/a/../c.txt", "/renamed.txt"},
        {"/trailing-dot.", "/renamed.txt"},
        {"/a b/空 格.txt", "/a b/renamed.txt"},
        {"/x//y/", "/x/renamed.txt"},
    };
    for (const auto& [url, renamed] : given) {
        SCOPED_TRACE(url);
        WorkspaceFileRow row("r", url, disk);
        EXPECT_EQ(row.sourceURL(), url);
        EXPECT_TRUE(row.liesAt(url));
        EXPECT_FALSE(row.liesAt(url + "x"));
        EXPECT_FALSE(row.liesAt("/elsewhere" + url));
        const WorkspaceFileRow copy = row;
        EXPECT_EQ(copy, row);
        EXPECT_EQ(copy.sourceURL(), url);

        // Renamed where it lies, then moved to another folder: the path is the new one.
        row.applyCommittedLocation(row.parentPath.str() + "/renamed.txt", disk);
        EXPECT_EQ(row.sourceURL(), renamed);
        EXPECT_TRUE(row.liesAt(renamed));
        EXPECT_FALSE(row.liesAt(url));
        EXPECT_NE(row, copy);
        row.setSourceURL("/moved/to/here.txt");
        EXPECT_EQ(row.sourceURL(), "/moved/to/here.txt");
        EXPECT_EQ(row.parentPath, "/moved/to");
        EXPECT_EQ(row.originalName, "here.txt");
        EXPECT_EQ(row.previewName, "renamed.txt"); // the move leaves the preview name
        row.setSourceURL(url);
        EXPECT_EQ(row.sourceURL(), url);
    }

    // A path given in another form no longer stands once the name or the folder is changed.
    WorkspaceFileRow row("r", "//double/x.txt", disk);
    row.originalName = "y.txt";
    EXPECT_EQ(row.sourceURL(), "/double/y.txt");
    row.parentPath = "/other";
    row.originalName = "x.txt";
    EXPECT_EQ(row.sourceURL(), "/other/x.txt");
    EXPECT_TRUE(row.liesAt("/other/x.txt"));
    EXPECT_NE(row, WorkspaceFileRow("r", "//double/x.txt", disk));
    // Two rows of one folder and name differ when one was given the path in another form.
    EXPECT_NE(WorkspaceFileRow("r", "/a/./b.txt", disk), WorkspaceFileRow("r", "/a/b.txt", disk));
    EXPECT_NE(WorkspaceFileRow("r", "/b/c/", disk), WorkspaceFileRow("r", "/b/c", disk));
}

TEST(WorkspaceFileRow, BirthTimeOnlyWhenReported)
{
    FakeFacts disk;
    disk.facts["/d/x"] = {false, std::nullopt, workspaceFileRowAt(2000, 1, 1, 0, 0, 0)};
    disk.facts["/d/y"] = {true, workspaceFileRowAt(1999, 12, 31, 23, 59, 59), std::nullopt};
    const WorkspaceFileRow x("x", "/d/x", disk);
    EXPECT_EQ(x.createdAt, std::nullopt);
    EXPECT_EQ(x.createdAtLabel(), "—");
    const auto y = WorkspaceFileImportMetadata::discover("/d/y", disk);
    ASSERT_TRUE(y.has_value());
    EXPECT_TRUE(y->isDirectory);
    const WorkspaceFileRow row("y", *y);
    EXPECT_EQ(row.createdAt, workspaceFileRowAt(1999, 12, 31, 23, 59, 59));
    EXPECT_EQ(row.modifiedAt, std::nullopt);
    EXPECT_TRUE(row.isDirectory());
}

TEST(WorkspaceFileRow, DateLabels)
{
    const RuleDate date = workspaceFileRowAt(2000, 1, 1, 16, 0, 5);
    EXPECT_EQ(WorkspaceFileRow::timestampLabel(date, RuleTimeZone{"UTC"}), "2000-01-01 16:00:05");
    EXPECT_EQ(WorkspaceFileRow::timestampLabel(date, RuleTimeZone{"Asia/Shanghai"}), "2000-01-02 00:00:05");
    EXPECT_EQ(WorkspaceFileRow::timestampLabel(std::nullopt, RuleTimeZone{"UTC"}), "—");
    EXPECT_EQ(WorkspaceFileRow::timestampLabel(std::nullopt), "—");
}

TEST(WorkspaceFileRow, PlannedRowsReadNothing)
{
    const auto folder = WorkspaceFileRow::planned("p1", "1新建文件", "/out", true);
    EXPECT_EQ(folder.sourceURL(), "/out/1新建文件/");
    EXPECT_EQ(folder.originalName, "1新建文件");
    EXPECT_EQ(folder.previewName, "1新建文件");
    EXPECT_EQ(folder.parentPath, "/out");
    EXPECT_TRUE(folder.isDirectory());
    EXPECT_EQ(folder.createdAt, std::nullopt);
    EXPECT_EQ(folder.status, WorkspaceRowStatus::awaitingPreview());
    const auto file = WorkspaceFileRow::planned("p2", "a.docx", "/out/", false);
    EXPECT_EQ(file.sourceURL(), "/out/a.docx");
    EXPECT_EQ(file.ruleInput().extensionName, "docx");
}

// A row's rule input is its name split at the last dot (a folder's whole), its kind and its two
// dates; a kept input serves while the row would give the same one. Every part counts, the split
// itself too, and the folder does not (no rule reads it).
TEST(WorkspaceFileRow, ARuleInputIsCheckedAgainstTheRowPartByPart)
{
    const RuleDate created = workspaceFileRowAt(2001, 1, 1, 0, 0, 0);
    const RuleDate modified = workspaceFileRowAt(2002, 2, 2, 0, 0, 0);
    struct NameCase {
        const char* url;
        bool isDirectory;
        const char* baseName;
        const char* extensionName;
    };
    const NameCase names[] = {
        {"/d/archive.tar.gz", false, "archive.tar", "gz"},
        {"/d/README", false, "README", ""},
        {"/d/.profile", false, ".profile", ""},
        {"/d/notes.", false, "notes.", ""},
        {"/d/release.2", true, "release.2", ""},
        {"/d/item-000001ab.txt", false, "item-000001ab", "txt"},
    };
    using Input = BatchRenameCore::RuleInput;
    const std::pair<const char*, std::function<void(Input&)>> changes[] = {
        {"another base name", [](Input& input) { input.baseName += "x"; }},
        {"another extension", [](Input& input) { input.extensionName = "md"; }},
        {"the same name split elsewhere",
         [](Input& input) {
             const std::string whole = input.extensionName.empty() ? input.baseName
                                                                    : input.baseName + "." + input.extensionName;
             const auto dot = whole.find('.');
             input.baseName = dot == std::string::npos ? whole : whole.substr(0, dot);
             input.extensionName = dot == std::string::npos ? "" : whole.substr(dot + 1);
         }},
        {"the other kind", [](Input& input) { input.isDirectory = !input.isDirectory; }},
        {"no creation date", [](Input& input) { input.creationDate.reset(); }},
        {"another modification date", [&](Input& input) { input.modificationDate = created; }},
        {"an imported name", [](Input& input) { input.importedBaseName = "导入"; }},
    };
    for (const auto& name : names) {
        WorkspaceFileRow row("r", WorkspaceFileImportMetadata{name.url, name.isDirectory, created, modified});
        const Input input = row.ruleInput();
        EXPECT_EQ(input.baseName, name.baseName) << name.url;
        EXPECT_EQ(input.extensionName, name.extensionName) << name.url;
        EXPECT_TRUE(row.ruleInputIs(input)) << name.url;
        for (const auto& [what, change] : changes) {
            Input changed = input;
            change(changed);
            if (changed == input) continue; // this name has no other split
            EXPECT_FALSE(row.ruleInputIs(changed)) << name.url << ": " << what;
        }
        // The row moves: to another folder under the same name its input is the same.
        WorkspaceFileRow moved = row;
        moved.moveToCommittedLocation(std::string("/elsewhere/") + (std::string(name.url).substr(3)));
        EXPECT_TRUE(moved.ruleInputIs(input)) << name.url;
        moved.moveToCommittedLocation("/d/renamed.txt");
        EXPECT_FALSE(moved.ruleInputIs(input)) << name.url;
        // Its dates are read again after a batch.
        WorkspaceFileRow touched = row;
        EXPECT_TRUE(touched.applyCommittedFacts({name.isDirectory, created, workspaceFileRowAt(2003, 3, 3, 0, 0, 0)}));
        EXPECT_FALSE(touched.ruleInputIs(input)) << name.url;
    }
}

// A batch lengthens names past what a string holds in itself ("file-12345.txt" became
// "file-12345-x.txt"), while the base name alone still fits: the rule input's base name is then held
// inside its string, not in a heap block the size of the whole name.
TEST(WorkspaceFileRow, ARuleInputsBaseNameHoldsNoRoomForTheWholeName)
{
    const WorkspaceFileRow row("r", WorkspaceFileImportMetadata{"/d/file-12345-x.txt", false});
    const std::size_t inPlace = std::string().capacity();
    ASSERT_GT(row.originalName.size(), inPlace);
    const auto input = row.ruleInput();
    EXPECT_EQ(input.baseName, "file-12345-x");
    EXPECT_EQ(input.baseName.capacity(), inPlace);
}

TEST(WorkspaceFileRow, EqualityCoversSelection)
{
    auto a = WorkspaceFileRow::planned("p", "n", "/o", false);
    auto b = a;
    EXPECT_EQ(a, b);
    b.isSelected = true;
    EXPECT_NE(a, b);
    EXPECT_NE(WorkspaceFileRow::makeID(), WorkspaceFileRow::makeID());
    EXPECT_EQ(WorkspaceFileRow::makeID().size(), 36U);
}

} // namespace
} // namespace LQBatchRename
