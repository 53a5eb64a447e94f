#include "Infrastructure/FileAccess/FileAccessPaths.h"
#include "Infrastructure/FileAccess/LinuxFileBookmarks.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Packages/Support/CanonicalJSON.h"
#include "support/RealFileSystemFixtures.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"
#include "tests/Packages/Support/NULByteDocuments.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace LQBatchRename::Infrastructure {
namespace {

using Testing::TemporaryFolder;
using Testing::makeFolder;
using Testing::writeFile;

LinuxFileBookmarks bookmarks;

std::string bookmarkOf(const std::string& path) { return bookmarks.bookmarkData(path, BookmarkCreationOption::securityScope); }

BookmarkResolution resolve(const std::string& data) {
    return bookmarks.resolveBookmarkData(data, BookmarkResolutionOption::withoutUIWithSecurityScope);
}

// The error and errno a resolution fails with.
std::pair<FileBookmarkError::Case, std::optional<std::int32_t>> resolutionFailure(const std::string& data) {
    try {
        resolve(data);
    } catch (const FileBookmarkError& error) {
        return {error.kind, BatchRenameCore::RenameDiagnosticEventV1::nativeErrno(error)};
    }
    ADD_FAILURE() << "resolution succeeded";
    return {FileBookmarkError::Case::itemNotFound, std::nullopt};
}

TEST(LinuxFileBookmarks, ResolvesEveryKindOfItemAtItsPathAsFresh) {
    TemporaryFolder dir;
    writeFile(dir / "file.txt");
    makeFolder(dir / "folder");
    ASSERT_EQ(::symlink("folder", (dir / "link").c_str()), 0);

    for (const char* name : {"file.txt", "folder", "link"}) {
        SCOPED_TRACE(name);
        std::string path = dir / name;
        EXPECT_EQ(resolve(bookmarkOf(path)), (BookmarkResolution{path, false, LinuxFileIdentityReader().identity(path)}));
    }
    // A link in the last component is bookmarked as the link itself, not its target.
    EXPECT_EQ(resolve(bookmarkOf(dir / "link")).url, dir / "link");
}

// A bookmark opened on the thread that made it, moments later, is not parsed again; it resolves
// exactly as its bytes do when read anywhere else, and bytes other than those just made are read
// as they are.
TEST(LinuxFileBookmarks, ABookmarkOpenedWhereItWasMadeResolvesAsItsBytesSay) {
    TemporaryFolder dir;
    writeFile(dir / "a.txt", "a");
    writeFile(dir / "b.txt", "b");
    makeFolder(dir / "folder");
    ASSERT_EQ(::symlink("folder", (dir / "link").c_str()), 0);

    for (const char* name : {"a.txt", "folder", "link"}) {
        SCOPED_TRACE(name);
        const std::string data = bookmarkOf(dir / name);
        BookmarkResolution elsewhere;
        std::thread([&] { elsewhere = resolve(data); }).join();
        EXPECT_EQ(resolve(data), elsewhere);
        EXPECT_EQ(resolve(data), elsewhere); // and again, once it was opened
    }

    // The record of a.txt with b.txt's path: b.txt is not the item recorded, and a.txt is found in
    // the folder by its inode, moved, however recently this thread made a.txt's own bookmark.
    std::string edited = bookmarkOf(dir / "a.txt");
    const std::size_t at = edited.find("a.txt");
    ASSERT_NE(at, std::string::npos);
    edited.replace(at, 5, "b.txt");
    ASSERT_EQ(edited.find("a.txt"), std::string::npos);
    (void)bookmarkOf(dir / "a.txt");
    EXPECT_EQ(resolve(edited), (BookmarkResolution{dir / "a.txt", true, LinuxFileIdentityReader().identity(dir / "a.txt")}));
}

TEST(LinuxFileBookmarks, RecordsTheRealPathOfTheItemsFolder) {
    TemporaryFolder dir;
    makeFolder(dir / "real");
    writeFile(dir / "real/a.txt");
    ASSERT_EQ(::symlink("real", (dir / "alias").c_str()), 0);

    EXPECT_EQ(resolve(bookmarkOf(dir / "alias/./a.txt")).url, dir / "real/a.txt");
}

// Made with the folder's real path handed in, a bookmark is the one made from the path alone, and
// the identity handed back is the item's own.
TEST(LinuxFileBookmarks, ABookmarkMadeWithItsCanonicalPathIsTheSameAndHandsBackItsIdentity) {
    TemporaryFolder dir;
    makeFolder(dir / "real");
    writeFile(dir / "real/a.txt");
    ASSERT_EQ(::symlink("real", (dir / "alias").c_str()), 0);
    const std::string canonical = dir / "real/a.txt";

    const MadeBookmark made = bookmarks.bookmarkWithIdentity(dir / "alias/a.txt", BookmarkCreationOption::securityScope,
                                                             &canonical);
    EXPECT_EQ(made.data, bookmarkOf(dir / "alias/a.txt"));
    ASSERT_TRUE(made.identity.has_value());
    EXPECT_EQ(*made.identity, LinuxFileIdentityReader().identity(canonical));
    EXPECT_EQ(bookmarks.bookmarkWithIdentity(dir / "alias/a.txt", BookmarkCreationOption::none, nullptr).data,
              bookmarks.bookmarkData(dir / "alias/a.txt", BookmarkCreationOption::none));
}

// The record the general JSON encoder makes of an item's values: every bookmark made so far was
// written this way, and the maker's own writer must give the very same bytes.
std::string recordByTheJSONEncoder(const std::string& path, bool securityScope) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    BatchRenameCore::JSONObject object;
    object.emplace("format", std::string("lqbatchrename.bookmark.v1"));
    object.emplace("path", path);
    object.emplace("identity", LinuxFileIdentityReader().identity(path).toJSON());
    object.emplace("inode", std::to_string(status.st_ino));
    object.emplace("securityScope", securityScope);
    return BatchRenameCore::encodeCanonicalJSON(BatchRenameCore::JSONValue(std::move(object)));
}

TEST(LinuxFileBookmarks, WritesTheRecordByteForByteAsTheJSONEncoderDoes) {
    TemporaryFolder dir;
    makeFolder(dir / "目录");
    for (const char* name : {"plain.txt", "名字 带空格.txt", "quote\"d", "back\\slash", "tab\tand\nnewline",
                             "ctl\x01\x1f\x7f", "emoji 😀 é", "目录"}) {
        SCOPED_TRACE(name);
        const std::string path = dir / name;
        if (std::string_view(name) != "目录") writeFile(path);
        for (const auto option : {BookmarkCreationOption::securityScope, BookmarkCreationOption::none}) {
            const std::string old = recordByTheJSONEncoder(path, option == BookmarkCreationOption::securityScope);
            EXPECT_EQ(bookmarks.bookmarkData(path, option), old);
            // A bookmark written by the general encoder still resolves to its item.
            EXPECT_EQ(resolve(old).url, path);
        }
    }
    // Folders and links too.
    ASSERT_EQ(::symlink("目录", (dir / "链接\"").c_str()), 0);
    EXPECT_EQ(bookmarkOf(dir / "链接\""), recordByTheJSONEncoder(dir / "链接\"", true));
}

// What a folder walk read of a file stands in for a second reading only while the file there is
// the one it found: the bookmark is then the one made by reading afresh.
TEST(LinuxFileBookmarks, ABookmarkMadeFromAWalksReadingIsTheOneMadeByReadingAfresh) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> afterWalk;
    };
    const std::vector<Case> cases{
        {"unchanged", [](const std::string&) {}},
        {"replaced by another file", [](const std::string& path) {
             const std::string other = path + ".new";
             writeFile(other);
             ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
         }},
        {"replaced by a folder", [](const std::string& path) {
             ASSERT_EQ(::unlink(path.c_str()), 0);
             makeFolder(path);
         }},
        {"replaced by a link", [](const std::string& path) {
             ASSERT_EQ(::unlink(path.c_str()), 0);
             ASSERT_EQ(::symlink("elsewhere", path.c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder dir;
        const std::string path = dir / "a.txt";
        writeFile(path);
        struct statx status {};
        struct statfs folder {};
        ASSERT_EQ(::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW,
                          STATX_TYPE | STATX_MTIME | STATX_BTIME | STATX_INO | STATX_MNT_ID, &status),
                  0);
        ASSERT_EQ(::statfs((dir / "").c_str(), &folder), 0);
        const DiscoveredEntryStatus walked = DiscoveredEntryStatus::of(status, folder);
        c.afterWalk(path);

        DiscoveredVolumeCache volumes;
        const MadeBookmark made =
            bookmarks.bookmarkWithIdentity(path, BookmarkCreationOption::securityScope, &path, &walked, &volumes);
        EXPECT_EQ(made.data, bookmarkOf(path));
        ASSERT_TRUE(made.identity.has_value());
        EXPECT_EQ(*made.identity, LinuxFileIdentityReader().identity(path));
        EXPECT_EQ(resolve(made.data), (BookmarkResolution{path, false, LinuxFileIdentityReader().identity(path)}));
    }
}

struct StaleCase {
    const char* name;
    std::function<void(const TemporaryFolder&)> change; // acts on dir/"sub/item.txt"
    std::optional<std::string> foundAt;                 // relative path; nothing = no longer resolves
};

class LinuxFileBookmarkChanges : public ::testing::TestWithParam<StaleCase> {};

TEST_P(LinuxFileBookmarkChanges, FollowTheItemOnlyWithinItsFolder) {
    TemporaryFolder dir;
    makeFolder(dir / "sub");
    makeFolder(dir / "other");
    writeFile(dir / "sub/item.txt", "original");
    writeFile(dir / "sub/neighbour.txt", "neighbour");
    std::string data = bookmarkOf(dir / "sub/item.txt");

    GetParam().change(dir);

    if (GetParam().foundAt) {
        const std::string found = dir / *GetParam().foundAt;
        EXPECT_EQ(resolve(data), (BookmarkResolution{found, true, LinuxFileIdentityReader().identity(found)}));
    } else {
        auto [kind, error] = resolutionFailure(data);
        EXPECT_EQ(kind, FileBookmarkError::Case::itemNotFound);
        EXPECT_EQ(error, ENOENT);
    }
}

void move(const TemporaryFolder& dir, const char* from, const char* to) {
    ASSERT_EQ(std::rename((dir / from).c_str(), (dir / to).c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LinuxFileBookmarkChanges,
    ::testing::Values(
        StaleCase{"MovedWithinItsFolder", [](const TemporaryFolder& d) { move(d, "sub/item.txt", "sub/renamed.txt"); },
                  "sub/renamed.txt"},
        StaleCase{"Deleted", [](const TemporaryFolder& d) { ::unlink((d / "sub/item.txt").c_str()); }, std::nullopt},
        StaleCase{"ReplacedByAnotherFileOfTheSameName",
                  [](const TemporaryFolder& d) {
                      ::unlink((d / "sub/item.txt").c_str());
                      writeFile(d / "sub/item.txt", "impostor");
                  },
                  std::nullopt},
        StaleCase{"ReplacedAfterBeingMovedAside",
                  [](const TemporaryFolder& d) {
                      move(d, "sub/item.txt", "sub/item.txt~");
                      writeFile(d / "sub/item.txt", "new content");
                  },
                  "sub/item.txt~"},
        StaleCase{"ReplacedByRenamingANeighbourOverIt",
                  [](const TemporaryFolder& d) { move(d, "sub/neighbour.txt", "sub/item.txt"); }, std::nullopt},
        StaleCase{"MovedToAnotherFolder", [](const TemporaryFolder& d) { move(d, "sub/item.txt", "other/item.txt"); },
                  std::nullopt},
        StaleCase{"ItsFolderRenamed", [](const TemporaryFolder& d) { move(d, "sub", "sub2"); }, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinuxFileBookmarks, RefusesPathsThatAreNotUTF8) {
    TemporaryFolder dir;
    std::string bad = dir / "bad\xff.txt";
    writeFile(bad);
    try {
        bookmarkOf(bad);
        FAIL() << "made a bookmark";
    } catch (const FileBookmarkError& error) {
        EXPECT_EQ(error.kind, FileBookmarkError::Case::pathNotValidUTF8);
        EXPECT_EQ(error.code(), "path-not-valid-utf8");
        EXPECT_EQ(BatchRenameCore::RenameDiagnosticEventV1::nativeErrno(error), EILSEQ);
    }
}

TEST(LinuxFileBookmarks, RefusesMissingItemsAndForeignData) {
    TemporaryFolder dir;
    try {
        bookmarkOf(dir / "missing");
        FAIL() << "made a bookmark";
    } catch (const FileBookmarkError& error) {
        EXPECT_EQ(error.kind, FileBookmarkError::Case::itemUnreadable);
        EXPECT_EQ(BatchRenameCore::RenameDiagnosticEventV1::nativeErrno(error), ENOENT);
    }

    writeFile(dir / "a");
    std::string good = bookmarkOf(dir / "a");
    for (std::string data : {std::string("not json"), std::string("{}"), good.substr(0, good.size() - 2),
                             std::string(R"({"format":"other","path":"/x","identity":{"kind":"file"},"inode":"1","securityScope":true})")}) {
        SCOPED_TRACE(data);
        EXPECT_EQ(resolutionFailure(data).first, FileBookmarkError::Case::malformedBookmark);
    }
}

TEST(LinuxFileBookmarks, ANULByteMakesTheBookmarkMalformed) {
    TemporaryFolder dir;
    writeFile(dir / "a");
    const std::string good = bookmarkOf(dir / "a");
    ASSERT_EQ(resolve(good).url, dir / "a");
    for (const auto& placement : BatchRenameCore::Testing::withNULBytes(good)) {
        SCOPED_TRACE(placement.name);
        EXPECT_EQ(resolutionFailure(placement.bytes).first, FileBookmarkError::Case::malformedBookmark);
    }
    // Escaped, a NUL is text for the reader, but no path holds one: the part before it must not be
    // taken for the item.
    std::string escaped = good;
    const std::string path = "\"path\":\"" + (dir / "a") + "\"";
    ASSERT_NE(escaped.find(path), std::string::npos);
    escaped.replace(escaped.find(path), path.size(), "\"path\":\"" + (dir / "a") + "\\u0000/other\"");
    EXPECT_EQ(resolutionFailure(escaped).first, FileBookmarkError::Case::malformedBookmark);
}

} // namespace
} // namespace LQBatchRename::Infrastructure
