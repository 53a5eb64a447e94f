/*
 * Writes timestamps through LinuxAttributeTimestampWriter to items in temporary folders and reads
 * the disk back to see which times moved. A test makes a file, takes its identity with resourceAt,
 * writes through an AttributeHeldItem and then checks diskTimes or the error thrown. The identity
 * has to be taken before the test deletes, moves or replaces the file, because it stands for what
 * was authorized. Where a failure or a change of the disk must land right at the system call,
 * FakeFileSystemCalls replaces the shared calls and acts at setTimesAt.
 */
#include "AttributeTestSupport.h"
#include "support/FakeFileSystemCalls.h"
#include "support/RequiredEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace LQBatchRename::Infrastructure::Testing {
namespace {

using Kind = AttributeTimestampKind;
using WriteCase = AttributeTimestampWriteError::Case;

// Distinct starting times, so a write that touched the wrong one shows.
const AttributeTimestampValue kAttributeTimestampWriterStartAccess = ts(1'100'000'000, 111'111'111);
const AttributeTimestampValue kAttributeTimestampWriterStartModification = ts(1'200'000'000, 222'222'222);

struct ValueCase {
    // Becomes part of the test's name through the generator below, so it must be unique in the
    // table and hold only letters, digits and underscores.
    const char* name;
    Kind kind;
    // Nanoseconds count forward from the second, before 1970 too: ts(-1, 999'999'999) is one
    // nanosecond before the epoch, not almost two seconds before it.
    AttributeTimestampValue value;
};

class AttributeTimestampWriterValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(AttributeTimestampWriterValues, SetsExactlyTheTargetAndLeavesTheOtherTimeAsItWas) {
    const ValueCase& c = GetParam();
    TemporaryFolder folder;
    const std::string path = folder / "f";
    writeFile(path);
    setDiskTimes(path, kAttributeTimestampWriterStartAccess, kAttributeTimestampWriterStartModification);
    // Read before the write, so that a birth time moved by the write would show. Where the file
    // system reports none, both sides of the later comparison are nullopt and still agree.
    const std::optional<AttributeTimestampValue> birth = diskTimes(path).birth;

    writeOnce(LinuxAttributeTimestampWriter(LinuxFileSystemCalls::shared()), mutation(c.kind, c.value), resourceAt(path));

    const DiskTimes after = diskTimes(path);
    // Just the time named by the kind takes the new value. In the case AccessToTheNanosecond the
    // access time becomes 1'700'000'000 s and 987'654'321 ns, while the modification time stays at
    // 1'200'000'000 s and 222'222'222 ns.
    const AttributeTimestampValue expectedAccess = c.kind == Kind::access ? c.value : kAttributeTimestampWriterStartAccess;
    const AttributeTimestampValue expectedModification = c.kind == Kind::modification ? c.value : kAttributeTimestampWriterStartModification;
    EXPECT_EQ(after.access, expectedAccess);
    EXPECT_EQ(after.modification, expectedModification);
    EXPECT_EQ(after.birth, birth);

    const std::optional<GnuStat> gnu = gnuStat(path);
    // The value is dereferenced below, so the test has to stop here when there is no answer.
    ASSERT_TRUE(gnu) << "GNU stat did not answer";
    // Whole seconds are expected rounded down, also before 1970: for LastNanosecondBefore1970 the
    // modification time must read -1, not 0.
    EXPECT_EQ(gnu->accessSeconds, expectedAccess.secondsSince1970);
    EXPECT_EQ(gnu->modificationSeconds, expectedModification.secondsSince1970);
    EXPECT_EQ(gnu->access, expectedAccess);
    EXPECT_EQ(gnu->modification, expectedModification);
}

// Every value lies within what ext4 and tmpfs hold (1901-12-13 to 2446-05-10).
INSTANTIATE_TEST_SUITE_P(
    Table, AttributeTimestampWriterValues,
    ::testing::Values(ValueCase{"ModificationToTheNanosecond", Kind::modification, ts(1'700'000'000, 123'456'789)},
                      ValueCase{"AccessToTheNanosecond", Kind::access, ts(1'700'000'000, 987'654'321)},
                      ValueCase{"LastNanosecondBefore1970", Kind::modification, ts(-1, 999'999'999)},
                      ValueCase{"Before1970WithFraction", Kind::access, ts(-315'619'200, 123'456'789)},
                      ValueCase{"Year1902", Kind::modification, ts(-2'147'483'647, 1)},
                      ValueCase{"TheEpochItself", Kind::access, ts(0, 0)},
                      ValueCase{"Year2400", Kind::modification, ts(13'569'465'600, 999'999'999)}),
    [](const auto& info) { return std::string(info.param.name); });

// The fake is handed to the writer alone. resourceAt and diskTimes reach the kernel by other ways,
// so a count of zero means that the writer turned the request down before it used its port at all.
TEST(AttributeTimestampWriter, RefusesBeforeAnySystemCall) {
    TemporaryFolder folder;
    const std::string path = folder / "f";
    writeFile(path);
    ASSERT_EQ(::symlink("f", (folder / "link").c_str()), 0);

    struct Row {
        const char* name;
        AttributeTimestampMutation mutation;
        std::string path;
        WriteCase expected;
    };
    // Nanoseconds must lie from 0 to 999'999'999, and the first two rows stand just outside either
    // end. The last two rows carry a valid value and are refused for the item or for the kind of
    // time.
    const std::vector<Row> rows = {
        {"negative nanoseconds", mutation(Kind::modification, ts(10, -1)), path, WriteCase::failed},
        {"a whole second of nanoseconds", mutation(Kind::access, ts(10, 1'000'000'000)), path, WriteCase::failed},
        {"a symbolic link", mutation(Kind::modification, ts(10)), folder / "link", WriteCase::unsupported},
        {"the birth time", mutation(Kind::creation, ts(10)), path, WriteCase::unsupported},
    };
    for (const Row& row : rows) {
        FakeFileSystemCalls calls;
        const DiskTimes before = diskTimes(path);
        try {
            writeOnce(LinuxAttributeTimestampWriter(calls), row.mutation, resourceAt(row.path));
            ADD_FAILURE() << row.name << ": no error";
        } catch (const AttributeTimestampWriteError& error) {
            EXPECT_EQ(error.kind, row.expected) << row.name;
        }
        EXPECT_EQ(calls.calls(), 0) << row.name;
        // The path is also the target of the link, so in the link row this shows that nothing was
        // written through the link.
        EXPECT_EQ(diskTimes(path).modification, before.modification) << row.name;
    }
}

TEST(AttributeTimestampWriter, ClassifiesAFailedCallByItsErrno) {
    TemporaryFolder folder;
    const std::string path = folder / "f";
    writeFile(path);
    struct Row {
        int error;
        WriteCase mapped;
        const char* label;
    };
    // An errno without a name of its own in the classification is labelled by its number, as with
    // 20 and 28 here. EOPNOTSUPP comes back as ENOTSUP because the two share one number on Linux.
    // ENOTDIR counts as a stale source: a part of the path that was a folder no longer is one.
    const std::vector<Row> rows = {
        {EACCES, WriteCase::permissionDenied, "EACCES"}, {EPERM, WriteCase::permissionDenied, "EPERM"},
        {ENOENT, WriteCase::staleSource, "ENOENT"},      {ESTALE, WriteCase::staleSource, "ESTALE"},
        {ENOTDIR, WriteCase::staleSource, "errno=20"},   {EROFS, WriteCase::unsupported, "EROFS"},
        {EOPNOTSUPP, WriteCase::unsupported, "ENOTSUP"}, {EIO, WriteCase::failed, "EIO"},
        {ENOSPC, WriteCase::failed, "errno=28"},
    };
    for (const Row& row : rows) {
        FakeFileSystemCalls calls;
        // The file is real and unchanged, so the checks before the write have nothing to object to
        // and the error seen below is the one injected here.
        calls.failEvery("setTimesAt", row.error);
        try {
            writeOnce(LinuxAttributeTimestampWriter(calls), mutation(Kind::modification, ts(5)), resourceAt(path));
            ADD_FAILURE() << row.label << ": no error";
        } catch (const AttributeClassifiedWriteError& error) {
            // Compares the whole error, so the original errno and its label must survive next to
            // the case they were mapped to.
            EXPECT_EQ(error, AttributeClassifiedWriteError(row.mapped, "POSIX", row.error, row.label)) << row.label;
        }
    }
}

// The real refusals of the kernel, each through the same classification.
TEST(AttributeTimestampWriter, ReadOnlyVolumeIsUnsupported) {
    LQ_REQUIRE_ROOT("bind mounts need root");
    TemporaryFolder folder;
    makeFolder(folder / "data");
    makeFolder(folder / "ro");
    // The file is made through the writable folder before the mount. The bind mount then shows the
    // same file under "ro".
    writeFile(folder / "data/f");
    LQ_REQUIRE_DONE(folder.bindMount(folder / "data", folder / "ro", true));

    try {
        // Goes through "ro" and not "data", since being read-only belongs to the mount and not to
        // the file: the same file can still be written by its other path.
        writeOnce(LinuxAttributeTimestampWriter(LinuxFileSystemCalls::shared()), mutation(Kind::modification, ts(5)), resourceAt(folder / "ro/f"));
        FAIL() << "a read-only volume took the write";
    } catch (const AttributeClassifiedWriteError& error) {
        EXPECT_EQ(error, AttributeClassifiedWriteError(WriteCase::unsupported, "POSIX", EROFS, "EROFS"));
    }
}

TEST(AttributeTimestampWriter, ImmutableFileAndForeignOwnerArePermissionDenied) {
    LQ_REQUIRE_ROOT("needs root to own a file another user may not change");
    TemporaryFolder folder;
    const std::string owned = folder / "owned";
    writeFile(owned);
    // Taken while still root, so that the part run as another user does nothing but the write.
    const AuthorizedFileResource ownedResource = resourceAt(owned);
    // The outcome comes back as a number: 0 for the expected error, 1 when the write went through,
    // 2 for a classified error with other contents.
    const int code = runAsUnprivilegedUser([&] {
        try {
            writeOnce(LinuxAttributeTimestampWriter(LinuxFileSystemCalls::shared()), mutation(Kind::modification, ts(5)), ownedResource);
            return 1;
        } catch (const AttributeClassifiedWriteError& error) {
            // Linux answers EPERM, not EACCES, when someone other than the owner sets explicit
            // times. EACCES is for setting the times to now.
            return error == AttributeClassifiedWriteError(WriteCase::permissionDenied, "POSIX", EPERM, "EPERM") ? 0 : 2;
        }
    });
    EXPECT_EQ(code, 0);

    const std::string locked = folder / "locked";
    // The file has to be made before the attribute is set, as an immutable file can no longer be
    // written.
    writeFile(locked);
    LQ_REQUIRE_ROOT("setting the immutable attribute needs root");
    if (const int error = folder.makeImmutable(locked); error != 0) {
        LQ_CANNOT_RUN("the immutable attribute cannot be set here: " << std::strerror(error));
    }
    const DiskTimes before = diskTimes(locked);
    try {
        // Runs as root on purpose: the immutable attribute holds against the owner and root alike,
        // so this refusal does not come from ownership.
        writeOnce(LinuxAttributeTimestampWriter(LinuxFileSystemCalls::shared()), mutation(Kind::access, ts(5)), resourceAt(locked));
        FAIL() << "an immutable file took the write";
    } catch (const AttributeClassifiedWriteError& error) {
        EXPECT_EQ(error, AttributeClassifiedWriteError(WriteCase::permissionDenied, "POSIX", EPERM, "EPERM"));
    }
    EXPECT_EQ(diskTimes(locked).access, before.access);
}

// Whatever stands at the item's name when the write comes is compared with the authorized item
// first: a link put there is refused, and neither the link nor its target changes.
TEST(AttributeTimestampWriter, ALinkSwappedInForTheItemIsRefusedAndNeitherItNorItsTargetChanges) {
    TemporaryFolder folder;
    const std::string path = folder / "f";
    const std::string target = folder / "target";
    writeFile(path);
    writeFile(target);
    // Known times on the target make a write that followed the link visible.
    setDiskTimes(target, kAttributeTimestampWriterStartAccess, kAttributeTimestampWriterStartModification);
    const AuthorizedFileResource resource = resourceAt(path); // a regular file when opened
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::symlink("target", path.c_str()), 0);
    // Read after the link is made. diskTimes does not follow links, so these are the link's own
    // times.
    const DiskTimes link = diskTimes(path);

    try {
        writeOnce(LinuxAttributeTimestampWriter(LinuxFileSystemCalls::shared()), mutation(Kind::modification, ts(42, 42)), resource);
        FAIL() << "the link took the write";
    } catch (const AttributeTimestampWriteError& error) {
        // The case is staleSource, not the unsupported given for a link that was itself the
        // authorized item. Here the identity on record is that of the regular file, and the link
        // does not match it.
        EXPECT_EQ(error.kind, WriteCase::staleSource);
    }

    EXPECT_EQ(diskTimes(path).modification, link.modification);
    EXPECT_EQ(diskTimes(target).modification, kAttributeTimestampWriterStartModification);
    EXPECT_EQ(diskTimes(target).access, kAttributeTimestampWriterStartAccess);
}

// The folder is held from before the check to the write: a link put in its place on the path
// just before the system call leads nowhere, and only the planned item changes.
TEST(AttributeTimestampWriter, AFolderSwappedForALinkAfterItIsHeldLeavesTheOtherFolderAlone) {
    TemporaryFolder folder;
    makeFolder(folder / "dir");
    makeFolder(folder / "elsewhere");
    writeFile(folder / "dir/a.txt");
    writeFile(folder / "elsewhere/a.txt");
    // Both files share a name and starting times, so the checks at the end can tell which of the
    // two was written only by the new value.
    setDiskTimes(folder / "dir/a.txt", kAttributeTimestampWriterStartAccess, kAttributeTimestampWriterStartModification);
    setDiskTimes(folder / "elsewhere/a.txt", kAttributeTimestampWriterStartAccess, kAttributeTimestampWriterStartModification);
    const AuthorizedFileResource resource = resourceAt(folder / "dir/a.txt");

    FakeFileSystemCalls calls;
    // Runs when the writer has finished its checks and is about to set the times. A failed ASSERT
    // in here leaves just this lambda, and the write still goes on.
    calls.beforeNext("setTimesAt", [&] {
        ASSERT_EQ(::rename((folder / "dir").c_str(), (folder / "dir.moved").c_str()), 0);
        ASSERT_EQ(::symlink("elsewhere", (folder / "dir").c_str()), 0);
    });
    writeOnce(LinuxAttributeTimestampWriter(calls), mutation(Kind::modification, ts(42, 42)), resource);

    EXPECT_EQ(diskTimes(folder / "elsewhere/a.txt").modification, kAttributeTimestampWriterStartModification);
    // This is the planned file under its new path, reached through the held folder although "dir"
    // now leads elsewhere.
    EXPECT_EQ(diskTimes(folder / "dir.moved/a.txt").modification, ts(42, 42));
}

// The write goes to the held item itself: another object put at its name after the check, just
// before the system call, is not written; the planned item, moved aside, is.
TEST(AttributeTimestampWriter, AnObjectSwappedInAtTheNameJustBeforeTheCallIsNotWritten) {
    TemporaryFolder folder;
    const std::string path = folder / "a.txt";
    writeFile(path);
    setDiskTimes(path, kAttributeTimestampWriterStartAccess, kAttributeTimestampWriterStartModification);
    const AuthorizedFileResource resource = resourceAt(path);

    FakeFileSystemCalls calls;
    calls.beforeNext("setTimesAt", [&] {
        // The rename comes first, so that writeFile makes a new object at the free name instead of
        // changing the planned one.
        ASSERT_EQ(::rename(path.c_str(), (folder / "moved.txt").c_str()), 0);
        writeFile(path);
        setDiskTimes(path, kAttributeTimestampWriterStartAccess, kAttributeTimestampWriterStartModification);
    });
    // No error is expected: the change comes after the check, and the write still reaches the item
    // it was meant for.
    writeOnce(LinuxAttributeTimestampWriter(calls), mutation(Kind::modification, ts(42, 42)), resource);

    EXPECT_EQ(diskTimes(path).modification, kAttributeTimestampWriterStartModification);
    EXPECT_EQ(diskTimes(path).access, kAttributeTimestampWriterStartAccess);
    EXPECT_EQ(diskTimes(folder / "moved.txt").modification, ts(42, 42));
}

// A later write of a held item first checks that the item's path still leads to it: an item
// renamed, or moved into another folder, since the first write is not written again.
TEST(AttributeTimestampWriter, AHeldItemRenamedOrMovedAwaySinceTheLastWriteIsStale) {
    struct Row {
        const char* name;
        // Relative to the temporary folder. Both rows leave the old name empty, which is why one
        // expected error serves for both.
        const char* movedTo;
    };
    for (const Row& row : {Row{"renamed", "renamed.txt"}, Row{"moved into another folder", "other/a.txt"}}) {
        SCOPED_TRACE(row.name);
        TemporaryFolder folder;
        makeFolder(folder / "other");
        const std::string path = folder / "a.txt";
        writeFile(path);
        setDiskTimes(path, kAttributeTimestampWriterStartAccess, kAttributeTimestampWriterStartModification);
        const LinuxAttributeTimestampWriter writer{LinuxFileSystemCalls::shared()};
        // Kept across both writes, unlike in writeOnce, which holds the item for one call. A fresh
        // item for the second write would not test the check on an item already held.
        AttributeHeldItem item(resourceAt(path));
        writer.write(mutation(Kind::modification, ts(42, 42)), item);
        ASSERT_EQ(::rename(path.c_str(), (folder / row.movedTo).c_str()), 0);

        try {
            // Sets the other kind of time, so the two writes can be told apart afterwards:
            // modification must show 42 from the first, and access must still be the starting
            // value.
            writer.write(mutation(Kind::access, ts(7, 7)), item);
            FAIL() << "the moved item took the second write";
        } catch (const AttributeClassifiedWriteError& error) {
            EXPECT_EQ(error, AttributeClassifiedWriteError(WriteCase::staleSource, "POSIX", ENOENT, "ENOENT"));
        }
        EXPECT_EQ(diskTimes(folder / row.movedTo).modification, ts(42, 42));
        EXPECT_EQ(diskTimes(folder / row.movedTo).access, kAttributeTimestampWriterStartAccess);
    }
}

TEST(AttributeTimestampWriter, AnItemDeletedAfterOpeningIsStale) {
    TemporaryFolder folder;
    const std::string path = folder / "f";
    writeFile(path);
    const AuthorizedFileResource resource = resourceAt(path);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    try {
        writeOnce(LinuxAttributeTimestampWriter(LinuxFileSystemCalls::shared()), mutation(Kind::access, ts(5)), resource);
        FAIL() << "a deleted item took the write";
    } catch (const AttributeClassifiedWriteError& error) {
        EXPECT_EQ(error, AttributeClassifiedWriteError(WriteCase::staleSource, "POSIX", ENOENT, "ENOENT"));
    }
    // A refused write must not bring the file back under its old name.
    EXPECT_FALSE(exists(path));
}

} // namespace
} // namespace LQBatchRename::Infrastructure::Testing
