#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Infrastructure/FileSystem/LinuxFileSystemUUID.h"
#include "Infrastructure/FileSystem/StableFileIdentity.h"
#include "Packages/Support/CanonicalJSON.h"
#include "support/RealFileSystemFixtures.h"
#include "support/RequiredEnvironment.h"
#include "support/UnprivilegedIdentityRead.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <system_error>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

// The identity reader on real file systems mounted from images: what an identity may not depend
// on (who may read the item, which device the volume sits on) and the renderings stored
// identities were hashed from.

namespace LQBatchRename::Infrastructure {

void PrintTo(const StableFileIdentity& identity, std::ostream* out) {
    *out << BatchRenameCore::encodeCanonicalJSON(identity.toJSON());
}

namespace {

using Testing::TemporaryFolder;

using Testing::identityReadUnprivileged;

struct ImageCase {
    const char* name;
    std::string (*mount)(TemporaryFolder& folder, const std::string& at);
    // Whether the file system hands a freed inode number straight out again. XFS does so only
    // once its background inode clean-up has run, btrfs never.
    bool reusesInodeNumbers;
};
void PrintTo(const ImageCase& c, std::ostream* out) { *out << c.name; }

const ImageCase kImages[] = {
    {"Ext4", [](TemporaryFolder& f, const std::string& at) { return f.mountExt4Image(f / "image", at); }, true},
    {"Xfs", [](TemporaryFolder& f, const std::string& at) { return f.mountXfsImage(f / "image", at); }, false},
    {"Btrfs", [](TemporaryFolder& f, const std::string& at) { return f.mountBtrfsImage(f / "image", at); }, false},
};

class IdentityOnImage : public ::testing::TestWithParam<ImageCase> {
protected:
    void SetUp() override {
        LQ_REQUIRE_ROOT("mounting a loop image needs root");
        Testing::makeFolder(mountPoint);
        if (std::string why = GetParam().mount(folder, mountPoint); !why.empty()) GTEST_FAIL() << why;
    }
    TemporaryFolder folder;
    std::string mountPoint = folder / "mnt";
    LinuxFileIdentityReader reader;
};

// Who may read an item is no part of its identity: a file and a folder read by an unprivileged
// user keep one identity while their mode goes from readable to write-only to nothing. A file
// that takes over the freed inode number under the same name is still another object.
TEST_P(IdentityOnImage, DoesNotDependOnPermissionBitsAndTellsAReusedInodeApart) {
    const std::string dir = mountPoint + "/dir";
    const std::string file = dir + "/file";
    Testing::makeFolder(dir, 0755);
    Testing::writeFile(file);
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);

    for (const auto& [path, readable] : {std::pair{file, mode_t{0644}}, std::pair{dir, mode_t{0755}}}) {
        const std::optional<StableFileIdentity> baseline = identityReadUnprivileged(reader, path);
        ASSERT_TRUE(baseline) << path;
        EXPECT_TRUE(baseline->resource && baseline->generation) << path;
        for (const mode_t mode : {mode_t{0200}, mode_t{0000}}) {
            ASSERT_EQ(::chmod(path.c_str(), mode), 0);
            EXPECT_EQ(identityReadUnprivileged(reader, path), baseline) << path << " mode " << std::oct << mode;
        }
        ASSERT_EQ(::chmod(path.c_str(), readable), 0);
    }

    const std::optional<StableFileIdentity> before = identityReadUnprivileged(reader, file);
    ASSERT_TRUE(before);
    struct stat old {};
    ASSERT_EQ(::stat(file.c_str(), &old), 0);
    ASSERT_EQ(::unlink(file.c_str()), 0);
    Testing::writeFile(file);
    ASSERT_EQ(::chmod(file.c_str(), 0200), 0);
    struct stat replacement {};
    ASSERT_EQ(::stat(file.c_str(), &replacement), 0);
    if (GetParam().reusesInodeNumbers) {
        ASSERT_EQ(replacement.st_ino, old.st_ino) << "the file system did not hand the inode number out again";
    }
    const std::optional<StableFileIdentity> after = identityReadUnprivileged(reader, file);
    ASSERT_TRUE(after);
    EXPECT_EQ(before->compare(*after, IdentityComparisonPolicy::sameResource), FileIdentityComparison::different);
}

// The inode generation in an identity is the one the file system reports through FS_IOC_GETVERSION
// to whoever may open the item, so identities stored while an item was readable still compare
// equal: the generation token is the SHA-256 of the rendering spelled out here.
TEST_P(IdentityOnImage, TakesTheInodeGenerationTheFileSystemReports) {
    Testing::makeFolder(mountPoint + "/dir");
    Testing::writeFile(mountPoint + "/dir/file");
    for (const std::string& path : {mountPoint + "/dir", mountPoint + "/dir/file"}) {
        struct statx sx {};
        ASSERT_EQ(::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &sx), 0);
        ASSERT_TRUE(sx.stx_mask & STATX_BTIME);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        int generation = 0;
        const int answered = ::ioctl(fd, FS_IOC_GETVERSION, &generation);
        ::close(fd);
        ASSERT_EQ(answered, 0) << path;
        char incarnation[128];
        std::snprintf(incarnation, sizeof incarnation, "linux-generation ino=%llu btime=%lld.%09u gen=%u",
                      static_cast<unsigned long long>(sx.stx_ino), static_cast<long long>(sx.stx_btime.tv_sec),
                      sx.stx_btime.tv_nsec, static_cast<unsigned>(generation));
        EXPECT_EQ(reader.identity(path).generation, StableIdentityToken::hashing(incarnation)) << path;
    }
}

// What a folder walk reads of an entry (its statx and its folder's statfs), as the walk reads it.
DiscoveredEntryStatus walkedStatus(const std::string& folder, const std::string& name) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << folder;
    struct statx entry {};
    struct statfs fileSystem {};
    EXPECT_EQ(::statx(fd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT,
                      STATX_TYPE | STATX_MTIME | STATX_BTIME | STATX_INO | STATX_MNT_ID, &entry), 0) << name;
    EXPECT_EQ(::fstatfs(fd, &fileSystem), 0);
    ::close(fd);
    return DiscoveredEntryStatus::of(entry, fileSystem);
}

// The identity of an entry taken from what the walk read equals the one read afresh, for files, a
// folder, a symbolic link (dangling or not) and a mount's root, through one volume cache; an entry
// replaced after the walk is read afresh, as the object now there.
void expectDiscoveredIdentitiesMatch(const LinuxFileIdentityReader& reader, const std::string& root) {
    Testing::makeFolder(root + "/walked");
    Testing::makeFolder(root + "/walked/sub");
    Testing::writeFile(root + "/walked/a.txt");
    Testing::writeFile(root + "/walked/b.txt");
    ASSERT_EQ(::symlink("a.txt", (root + "/walked/link").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (root + "/walked/dangling").c_str()), 0);
    DiscoveredVolumeCache volumes;
    for (const char* name : {"a.txt", "b.txt", "sub", "link", "dangling"}) {
        const std::string path = root + "/walked/" + name;
        const auto status = walkedStatus(root + "/walked", name);
        EXPECT_FALSE(status.isMountRoot) << path;
        const StableFileIdentity discovered = reader.discoveredIdentity(path, status, volumes);
        EXPECT_EQ(discovered, reader.identity(path)) << path;
        EXPECT_TRUE(discovered.resource.has_value()) << path;
    }
    // The mount's root, found in the folder above it.
    const std::size_t slash = root.rfind('/');
    const auto rootStatus = walkedStatus(root.substr(0, slash), root.substr(slash + 1));
    EXPECT_EQ(reader.discoveredIdentity(root, rootStatus, volumes), reader.identity(root));

    // Replaced after the walk, under the same name: the object there now.
    const auto before = walkedStatus(root + "/walked", "a.txt");
    const StableFileIdentity old = reader.identity(root + "/walked/a.txt");
    ASSERT_EQ(::rename((root + "/walked/b.txt").c_str(), (root + "/walked/a.txt").c_str()), 0);
    const StableFileIdentity now = reader.identity(root + "/walked/a.txt");
    ASSERT_NE(old, now);
    EXPECT_EQ(reader.discoveredIdentity(root + "/walked/a.txt", before, volumes), now);
    // Gone after the walk: the error identity() gives.
    ASSERT_EQ(::unlink((root + "/walked/a.txt").c_str()), 0);
    EXPECT_THROW(reader.discoveredIdentity(root + "/walked/a.txt", before, volumes), std::system_error);
}

TEST_P(IdentityOnImage, TakesAWalkedEntrysIdentityFromWhatTheWalkRead) {
    expectDiscoveredIdentitiesMatch(reader, mountPoint);
}

INSTANTIATE_TEST_SUITE_P(Images, IdentityOnImage, ::testing::ValuesIn(kImages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LinuxIdentityOfDiscovered, TakesAWalkedEntrysIdentityFromWhatTheWalkRead) {
    TemporaryFolder folder;
    Testing::makeFolder(folder / "here");
    expectDiscoveredIdentitiesMatch(LinuxFileIdentityReader(), folder / "here");
}

// An open descriptor is read as the object it holds, whatever its name is now, and a symbolic
// link opened as itself is read as the link; the base class reads the path the kernel gives. Given
// the status just read from the descriptor, the reading is the same.
TEST(LinuxIdentityOfOpen, ReadsTheObjectTheDescriptorHolds) {
    TemporaryFolder folder;
    const std::string file = folder / "file";
    Testing::writeFile(file);
    ASSERT_EQ(::symlink("file", (folder / "link").c_str()), 0);
    const LinuxFileIdentityReader reader;
    const StableFileIdentity fileIdentity = reader.identity(file);
    const StableFileIdentity linkIdentity = reader.identity(folder / "link");
    ASSERT_EQ(linkIdentity.kind, FileObjectKind::symbolicLink);

    const int fileFD = ::open(file.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    const int linkFD = ::open((folder / "link").c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    ASSERT_GE(fileFD, 0);
    ASSERT_GE(linkFD, 0);
    ASSERT_EQ(::rename(file.c_str(), (folder / "moved").c_str()), 0);
    Testing::writeFile(file);

    struct PathOnly final : FileIdentityReading {
        StableFileIdentity identity(const std::string& path) const override { return LinuxFileIdentityReader().identity(path); }
    };
    const PathOnly pathOnly;
    const auto status = [](int fd) {
        struct statx sx {};
        EXPECT_EQ(::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx), 0);
        return sx;
    };
    for (const FileIdentityReading* each : std::initializer_list<const FileIdentityReading*>{&reader, &pathOnly}) {
        EXPECT_EQ(each->identityOfOpen(fileFD), fileIdentity);
        EXPECT_EQ(each->identityOfOpen(linkFD), linkIdentity);
        EXPECT_EQ(each->identityOfOpenWithStatus(fileFD, status(fileFD)), fileIdentity);
        EXPECT_EQ(each->identityOfOpenWithStatus(linkFD, status(linkFD)), linkIdentity);
    }
    EXPECT_NE(reader.identity(file), fileIdentity);
    ::close(fileFD);
    ::close(linkFD);
}

// The reading that keeps its descriptor reads what identity() reads, and its descriptor holds the
// object that was read, also once another object has taken its name; a link is held as itself. The
// base class reads identity() and opens nothing.
TEST(LinuxOpenedIdentity, KeepsOpenTheObjectWhoseIdentityItRead) {
    TemporaryFolder folder;
    Testing::writeFile(folder / "file");
    Testing::makeFolder(folder / "folder");
    ASSERT_EQ(::symlink("file", (folder / "link").c_str()), 0);
    const LinuxFileIdentityReader reader;
    const auto numbers = [](int fd, const char* name, int flags) {
        struct stat status {};
        EXPECT_EQ(::fstatat(fd, name, &status, flags), 0);
        return std::pair{status.st_dev, status.st_ino};
    };
    for (const char* name : {"file", "folder", "link"}) {
        SCOPED_TRACE(name);
        const std::string path = folder / name;
        const auto before = numbers(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW);
        const StableFileIdentity expected = reader.identity(path);
        const OpenedFileItem opened = reader.openedIdentity(path + (std::string(name) == "link" ? "" : "/"));
        ASSERT_TRUE(opened.descriptor.valid());
        EXPECT_EQ(opened.identity, expected);
        EXPECT_EQ(std::pair(::makedev(opened.deviceMajor, opened.deviceMinor), static_cast<ino_t>(opened.inode)), before);

        ASSERT_EQ(::rename(path.c_str(), (folder / "moved").c_str()), 0);
        Testing::writeFile(path);
        EXPECT_EQ(numbers(opened.descriptor.get(), "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW), before);
        EXPECT_EQ(reader.identityOfOpen(opened.descriptor.get()), expected);
        ASSERT_EQ(::unlink(path.c_str()), 0);
        ASSERT_EQ(::rename((folder / "moved").c_str(), path.c_str()), 0);
    }

    struct PathOnly final : FileIdentityReading {
        StableFileIdentity identity(const std::string& path) const override { return LinuxFileIdentityReader().identity(path); }
    };
    const OpenedFileItem byPath = PathOnly().openedIdentity(folder / "file");
    EXPECT_FALSE(byPath.descriptor.valid());
    EXPECT_EQ(byPath.identity, reader.identity(folder / "file"));
    EXPECT_THROW(reader.openedIdentity(folder / "missing"), std::system_error);
}

// Identities already stored for items on ext4 (whose fsid comes from the file system's UUID, not
// from the device) keep comparing equal: the tokens are still the SHA-256 of the renderings
// spelled out here, with the inode generation as FS_IOC_GETVERSION reports it.
TEST(LinuxIdentityRendering, Ext4TokensKeepTheRenderingStoredIdentitiesWereMadeFrom) {
    LQ_REQUIRE_ROOT("mounting a loop image needs root");
    TemporaryFolder folder;
    const std::string mountPoint = folder / "mnt";
    Testing::makeFolder(mountPoint);
    ASSERT_EQ(folder.mountExt4Image(folder / "ext4.img", mountPoint), "");
    const std::string file = mountPoint + "/file";
    Testing::writeFile(file);

    struct statx sx {};
    ASSERT_EQ(::statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &sx), 0);
    ASSERT_TRUE(sx.stx_mask & STATX_BTIME);
    struct statfs fs {};
    ASSERT_EQ(::statfs(file.c_str(), &fs), 0);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int generation = 0;
    const int answered = ::ioctl(fd, FS_IOC_GETVERSION, &generation);
    ::close(fd);
    ASSERT_EQ(answered, 0);

    char volume[128];
    std::snprintf(volume, sizeof volume, "linux-volume type=ef53 fsid=%x:%x", static_cast<unsigned>(fs.f_fsid.__val[0]),
                  static_cast<unsigned>(fs.f_fsid.__val[1]));
    char incarnation[128];
    std::snprintf(incarnation, sizeof incarnation, "ino=%llu btime=%lld.%09u gen=%u",
                  static_cast<unsigned long long>(sx.stx_ino), static_cast<long long>(sx.stx_btime.tv_sec),
                  sx.stx_btime.tv_nsec, static_cast<unsigned>(generation));

    const StableFileIdentity identity = LinuxFileIdentityReader().identity(file);
    EXPECT_EQ(identity.volume, StableIdentityToken::hashing(volume));
    EXPECT_EQ(identity.resource, StableIdentityToken::hashing(std::string("linux-resource ") + volume + " " + incarnation));
    EXPECT_EQ(identity.generation, StableIdentityToken::hashing(std::string("linux-generation ") + incarnation));
}

// One XFS volume, attached to one loop device and then to another (the first still attached, so
// the numbers differ, as after a reboot that renumbers disks). XFS derives its fsid from the
// device number; the volume token and the identities on it must not change with it.
TEST(LinuxIdentityVolume, XfsVolumeKeepsItsIdentitiesOnAnotherLoopDevice) {
    LQ_REQUIRE_ROOT("attaching loop devices needs root");
    TemporaryFolder folder;
    const std::string image = folder / "xfs.img";
    const std::string mountPoint = folder / "mnt";
    Testing::makeFolder(mountPoint);
    ASSERT_EQ(folder.makeXfsImage(image), "");
    LinuxFileIdentityReader reader;

    const std::optional<std::string> first = folder.attachLoopDevice(image);
    ASSERT_TRUE(first) << "no free loop device";
    ASSERT_EQ(folder.mountDevice(*first, mountPoint, "xfs"), "");
    Testing::makeFolder(mountPoint + "/dir");
    Testing::writeFile(mountPoint + "/dir/file");
    struct stat onFirst {};
    ASSERT_EQ(::stat(mountPoint.c_str(), &onFirst), 0);
    const StableFileIdentity dir = reader.identity(mountPoint + "/dir");
    const StableFileIdentity file = reader.identity(mountPoint + "/dir/file");
    ASSERT_TRUE(folder.unmountNow(mountPoint));

    const std::optional<std::string> second = folder.attachLoopDevice(image);
    ASSERT_TRUE(second) << "no second free loop device";
    ASSERT_EQ(folder.mountDevice(*second, mountPoint, "xfs"), "");
    struct stat onSecond {};
    ASSERT_EQ(::stat(mountPoint.c_str(), &onSecond), 0);
    ASSERT_NE(onSecond.st_dev, onFirst.st_dev) << *first << " and " << *second;

    EXPECT_EQ(reader.identity(mountPoint + "/dir").volume, dir.volume);
    EXPECT_EQ(dir.compare(reader.identity(mountPoint + "/dir"), IdentityComparisonPolicy::unchangedSnapshot),
              FileIdentityComparison::same);
    EXPECT_EQ(file.compare(reader.identity(mountPoint + "/dir/file"), IdentityComparisonPolicy::unchangedSnapshot),
              FileIdentityComparison::same);

    // A user who may not read the device learns the UUID from udev's record of it; blkid, run
    // here as root, says what that record holds on a machine where udev runs.
    FILE* blkid = ::popen(("blkid -o value -s UUID '" + *second + "'").c_str(), "r");
    ASSERT_NE(blkid, nullptr);
    char uuid[128] = {};
    const bool answered = std::fgets(uuid, sizeof uuid, blkid) != nullptr;
    ASSERT_EQ(::pclose(blkid), 0);
    ASSERT_TRUE(answered);
    uuid[std::strcspn(uuid, "\n")] = '\0';
    const std::string udev = folder / "udev";
    Testing::makeFolder(udev);
    const std::optional<StableFileIdentity> withoutRecord =
        identityReadUnprivileged(LinuxFileIdentityReader(udev), mountPoint + "/dir/file");
    ASSERT_TRUE(withoutRecord);
    EXPECT_NE(withoutRecord->volume, file.volume) << "the unprivileged user could read the device itself";
    Testing::writeFile(udev + "/b" + std::to_string(major(onSecond.st_dev)) + ":" + std::to_string(minor(onSecond.st_dev)),
                       std::string("S:disk/by-uuid/") + uuid + "\nE:ID_FS_UUID=" + uuid + "\nE:ID_FS_UUID_ENC=" + uuid +
                           "\nE:ID_FS_TYPE=xfs\nE:ID_FS_USAGE=filesystem\n");
    const std::optional<StableFileIdentity> unprivileged =
        identityReadUnprivileged(LinuxFileIdentityReader(udev), mountPoint + "/dir/file");
    ASSERT_TRUE(unprivileged);
    EXPECT_EQ(file.compare(*unprivileged, IdentityComparisonPolicy::unchangedSnapshot), FileIdentityComparison::same);
}

struct UdevRecordCase {
    const char* name;
    std::string record;
    std::optional<std::string> uuid;
};
void PrintTo(const UdevRecordCase& c, std::ostream* out) { *out << c.name; }

class UdevRecord : public ::testing::TestWithParam<UdevRecordCase> {};

// Only a usable UUID of the file system asked about: a device reformatted with another type, a
// missing or all-zero UUID (shared by every such volume) or an odd value give none.
TEST_P(UdevRecord, NamesTheUUIDOfTheFileSystemAskedAbout) {
    EXPECT_EQ(fileSystemUUIDFromUdevRecord(GetParam().record, "xfs"), GetParam().uuid);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UdevRecord,
    ::testing::Values(
        UdevRecordCase{"TypeAfterUUID", "E:ID_FS_UUID=4cb521c0-5757-486a-ab09-80a4fea1c721\nE:ID_FS_UUID_ENC=x\nE:ID_FS_TYPE=xfs\n",
                       "4cb521c0-5757-486a-ab09-80a4fea1c721"},
        UdevRecordCase{"NoFinalNewline", "E:ID_FS_TYPE=xfs\nE:ID_FS_UUID=ABCD-1234", "ABCD-1234"},
        UdevRecordCase{"OtherType", "E:ID_FS_TYPE=ext4\nE:ID_FS_UUID=4cb521c0-5757-486a-ab09-80a4fea1c721\n", std::nullopt},
        UdevRecordCase{"NoType", "E:ID_FS_UUID=4cb521c0-5757-486a-ab09-80a4fea1c721\n", std::nullopt},
        UdevRecordCase{"NoUUID", "E:ID_FS_TYPE=xfs\nE:ID_FS_UUID_ENC=4cb521c0\n", std::nullopt},
        UdevRecordCase{"NilUUID", "E:ID_FS_TYPE=xfs\nE:ID_FS_UUID=00000000-0000-0000-0000-000000000000\n", std::nullopt},
        UdevRecordCase{"OddCharacters", "E:ID_FS_TYPE=xfs\nE:ID_FS_UUID=4cb5 21c0/..\n", std::nullopt},
        UdevRecordCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace LQBatchRename::Infrastructure
