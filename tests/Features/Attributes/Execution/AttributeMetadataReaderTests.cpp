#include "AttributeTestSupport.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/RequiredEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace LQBatchRename::Infrastructure::Testing {
namespace {

using Case = AttributeMetadataReadError::Case;

TEST(AttributeMetadataReader, ReadsTimesToTheNanosecondAndAgreesWithGnuStat) {
    TemporaryFolder folder;
    const std::string path = folder / "a.txt";
    writeFile(path, "seven b");
    setDiskTimes(path, ts(-315619200, 987654321), ts(1'700'000'000, 123'456'789));

    const AuthorizedFileResource resource = resourceAt(path);
    const AttributeObservedState state = readOnce(LinuxAttributeMetadataReader(std::make_shared<LinuxFileIdentityReader>(), LinuxFileSystemCalls::shared()), resource);

    EXPECT_EQ(state.metadata.timestamps.access, ts(-315619200, 987654321));
    EXPECT_EQ(state.metadata.timestamps.modification, ts(1'700'000'000, 123'456'789));
    EXPECT_EQ(state.metadata.timestamps.creation, diskTimes(path).birth);
    EXPECT_EQ(state.identity, resource.identity);

    const std::optional<GnuStat> gnu = gnuStat(path);
    ASSERT_TRUE(gnu) << "GNU stat did not answer";
    EXPECT_EQ(gnu->accessSeconds, -315619200);
    EXPECT_EQ(gnu->modificationSeconds, 1'700'000'000);
    EXPECT_EQ(gnu->access, *state.metadata.timestamps.access);
    EXPECT_EQ(gnu->modification, *state.metadata.timestamps.modification);
    // GNU stat writes 0 for an unknown birth time.
    EXPECT_EQ(gnu->birthSeconds,
              state.metadata.timestamps.creation ? state.metadata.timestamps.creation->secondsSince1970 : 0);

    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    const AttributeNonTargetMetadata& nonTarget = state.metadata.nonTarget;
    EXPECT_EQ(nonTarget.byteSize, 7);
    EXPECT_EQ(nonTarget.permissions, static_cast<std::uint32_t>(st.st_mode));
    EXPECT_TRUE(S_ISREG(nonTarget.permissions));
    EXPECT_EQ(nonTarget.ownerID, st.st_uid);
    EXPECT_EQ(nonTarget.groupID, st.st_gid);
    EXPECT_EQ(nonTarget.flags, 0u);
    EXPECT_EQ(nonTarget.linkCount, 1u);

    ASSERT_EQ(::link(path.c_str(), (folder / "hard").c_str()), 0);
    EXPECT_EQ(readOnce(LinuxAttributeMetadataReader(std::make_shared<LinuxFileIdentityReader>(), LinuxFileSystemCalls::shared()), resource).metadata.nonTarget.linkCount, 2u);
}

TEST(AttributeMetadataReader, ReadsASymbolicLinkAsItselfNeverItsTarget) {
    TemporaryFolder folder;
    const std::string target = folder / "target";
    const std::string link = folder / "link";
    writeFile(target);
    setDiskTimes(target, ts(1'000'000'000), ts(1'000'000'000));
    ASSERT_EQ(::symlink("target", link.c_str()), 0);
    setDiskTimes(link, ts(1'200'000'000, 5), ts(1'300'000'000, 7));

    const AttributeObservedState state = readOnce(LinuxAttributeMetadataReader(std::make_shared<LinuxFileIdentityReader>(), LinuxFileSystemCalls::shared()), resourceAt(link + "/"));

    EXPECT_EQ(state.identity.kind, FileObjectKind::symbolicLink);
    EXPECT_TRUE(S_ISLNK(state.metadata.nonTarget.permissions));
    EXPECT_EQ(state.metadata.timestamps.access, ts(1'200'000'000, 5));
    EXPECT_EQ(state.metadata.timestamps.modification, ts(1'300'000'000, 7));
}

TEST(AttributeMetadataReader, ReportsTheImmutableAttributeAmongTheFlags) {
    TemporaryFolder folder;
    const std::string path = folder / "locked";
    writeFile(path);
    LQ_REQUIRE_ROOT("setting the immutable attribute needs root");
    if (const int error = folder.makeImmutable(path); error != 0) {
        LQ_CANNOT_RUN("the immutable attribute cannot be set here: " << std::strerror(error));
    }
    const AttributeObservedState state = readOnce(LinuxAttributeMetadataReader(std::make_shared<LinuxFileIdentityReader>(), LinuxFileSystemCalls::shared()), resourceAt(path));
    EXPECT_EQ(state.metadata.nonTarget.flags, static_cast<std::uint32_t>(STATX_ATTR_IMMUTABLE));
}

TEST(AttributeMetadataReader, ClassifiesAFailedStatusReadAndKeepsTheErrno) {
    TemporaryFolder folder;
    const std::string file = folder / "file";
    writeFile(file);
    const AuthorizedFileResource gone = resourceAt(file);
    ASSERT_EQ(::unlink(file.c_str()), 0);
    writeFile(folder / "plain");
    // The item is reached through its folder held by a descriptor, never through a link.
    makeFolder(folder / "real");
    writeFile(folder / "real/file");
    ASSERT_EQ(::symlink("real", (folder / "via").c_str()), 0);

    struct Row {
        const char* name;
        std::string path;
        Case expected;
        int errnoValue;
    };
    const std::vector<Row> rows = {
        {"deleted", gone.url, Case::staleSource, ENOENT},
        {"parent is a file", folder / "plain/child", Case::staleSource, ENOTDIR},
        {"a folder on the path is a link", folder / "via/file", Case::staleSource, ENOTDIR},
        {"no path", "", Case::unavailable, EINVAL},
    };
    for (const Row& row : rows) {
        AuthorizedFileResource resource = gone;
        resource.url = row.path;
        try {
            readOnce(LinuxAttributeMetadataReader(std::make_shared<LinuxFileIdentityReader>(), LinuxFileSystemCalls::shared()), resource);
            ADD_FAILURE() << row.name << ": no error";
        } catch (const AttributeMetadataReadError& error) {
            EXPECT_EQ(error, AttributeMetadataReadError(row.expected, row.errnoValue)) << row.name;
        }
    }
}

// A later reading of a held item reads the disk again by the item's name: a change made since
// shows, another object at the name is reported with its own identity, and a folder whose path
// now leads elsewhere is stale.
TEST(AttributeMetadataReader, ALaterReadingOfAHeldItemReadsTheDiskAgain) {
    TemporaryFolder folder;
    makeFolder(folder / "dir");
    const std::string path = folder / "dir/a.txt";
    writeFile(path, "seven b");
    setDiskTimes(path, ts(1'000'000'000), ts(1'000'000'000));
    const LinuxAttributeMetadataReader reader{std::make_shared<LinuxFileIdentityReader>(), LinuxFileSystemCalls::shared()};
    AttributeHeldItem item(resourceAt(path));
    const AttributeObservedState first = reader.read(item);
    EXPECT_EQ(first.identity, item.resource().identity);

    setDiskTimes(path, ts(1'000'000'000), ts(1'200'000'000, 5));
    writeFile(path, "longer content");
    const AttributeObservedState changed = reader.read(item);
    EXPECT_EQ(changed.metadata.timestamps.modification, diskTimes(path).modification);
    EXPECT_EQ(changed.metadata.nonTarget.byteSize, 14);
    EXPECT_EQ(changed.identity, first.identity);

    ASSERT_EQ(::rename(path.c_str(), (folder / "dir/moved.txt").c_str()), 0);
    writeFile(path, "another");
    const AttributeObservedState replaced = reader.read(item);
    EXPECT_EQ(replaced.identity, LinuxFileIdentityReader().identity(path));
    EXPECT_NE(replaced.identity.compare(first.identity, IdentityComparisonPolicy::sameResource),
              FileIdentityComparison::same);
    EXPECT_EQ(replaced.metadata.nonTarget.byteSize, 7);

    ASSERT_EQ(::rename((folder / "dir").c_str(), (folder / "dir.moved").c_str()), 0);
    makeFolder(folder / "dir");
    writeFile(path, "another");
    try {
        reader.read(item);
        FAIL() << "a folder moved away was read";
    } catch (const AttributeMetadataReadError& error) {
        EXPECT_EQ(error, AttributeMetadataReadError(Case::staleSource, ESTALE));
    }
}

TEST(AttributeMetadataReader, AFolderWithoutSearchPermissionIsPermissionDenied) {
    LQ_REQUIRE_ROOT("needs root to prepare a folder another user cannot search");
    TemporaryFolder folder;
    makeFolder(folder / "private", 0700);
    writeFile(folder / "private/file");
    const AuthorizedFileResource resource = resourceAt(folder / "private/file");

    const int code = runAsUnprivilegedUser([&] {
        try {
            readOnce(LinuxAttributeMetadataReader(std::make_shared<LinuxFileIdentityReader>(), LinuxFileSystemCalls::shared()), resource);
            return 1;
        } catch (const AttributeMetadataReadError& error) {
            return error == AttributeMetadataReadError(Case::permissionDenied, EACCES) ? 0 : 2;
        }
    });
    EXPECT_EQ(code, 0);
}

} // namespace
} // namespace LQBatchRename::Infrastructure::Testing
