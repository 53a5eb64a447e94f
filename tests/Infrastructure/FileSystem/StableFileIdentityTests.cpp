/*
 * Checks how file identities are compared, written as JSON and read from disk. The first half is
 * pure: identities are put together from hashed letters, run through a table of comparisons under
 * two policies, then through token and JSON parsing. The second half makes real files in a
 * temporary folder, reads them through the Linux reader, changes one thing at a time (name, mode,
 * content, mount) and compares the later reading with the earlier one. Tests that mount or change
 * user need root, and the fixture's folder undoes their mounts when the test ends.
 */
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Infrastructure/FileSystem/StableFileIdentity.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONErrors.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"
#include "support/RealFileSystemFixtures.h"
#include "support/RequiredEnvironment.h"
#include "support/UnprivilegedIdentityRead.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

namespace LQBatchRename::Infrastructure {
namespace {

using BatchRenameCore::DecodingError;
using BatchRenameCore::JSONValue;
using Testing::TemporaryFolder;

// Equal seeds hash to equal tokens, so single letters can stand for evidence in the tests: "r"
// against "r" agrees, "r" against "s" does not.
StableIdentityToken stableFileIdentityToken(std::string_view seed) { return StableIdentityToken::hashing(seed); }

// An argument written as {} is an absent optional and leaves that token unset. An empty string
// would not do the same, because it would be hashed into a token like other text.
StableFileIdentity id(std::optional<std::string_view> volume, std::optional<std::string_view> resource,
                      std::optional<std::string_view> document, std::optional<std::string_view> generation,
                      FileObjectKind kind = FileObjectKind::file) {
    StableFileIdentity identity;
    if (volume) identity.volume = stableFileIdentityToken(*volume);
    if (resource) identity.resource = stableFileIdentityToken(*resource);
    if (document) identity.document = stableFileIdentityToken(*document);
    if (generation) identity.generation = stableFileIdentityToken(*generation);
    identity.kind = kind;
    return identity;
}

// One row of the table: two identities and the answer expected under each policy. The two answers
// part only in rows where a generation is missing or differs.
struct ComparisonCase {
    const char* name;
    StableFileIdentity expected;
    StableFileIdentity observed;
    FileIdentityComparison sameResource;
    FileIdentityComparison unchangedSnapshot;
};

class IdentityComparison : public ::testing::TestWithParam<ComparisonCase> {};

// Each pair is also compared with its sides swapped, so a comparison that looks for missing
// evidence on one side only fails here.
TEST_P(IdentityComparison, AnswersUnderBothPoliciesInEitherOrder) {
    const ComparisonCase& c = GetParam();
    EXPECT_EQ(c.expected.compare(c.observed, IdentityComparisonPolicy::sameResource), c.sameResource);
    EXPECT_EQ(c.observed.compare(c.expected, IdentityComparisonPolicy::sameResource), c.sameResource);
    EXPECT_EQ(c.expected.compare(c.observed, IdentityComparisonPolicy::unchangedSnapshot), c.unchangedSnapshot);
    EXPECT_EQ(c.observed.compare(c.expected, IdentityComparisonPolicy::unchangedSnapshot), c.unchangedSnapshot);
}

constexpr auto kSame = FileIdentityComparison::same;
constexpr auto kDifferent = FileIdentityComparison::different;
constexpr auto kUnverifiable = FileIdentityComparison::unverifiable;
constexpr auto kFile = FileObjectKind::file;
constexpr auto kFolder = FileObjectKind::directory;
constexpr auto kUnknown = FileObjectKind::unknown;

// The rows fix which evidence outranks which. Two known kinds that differ decide at once, even
// without volumes. After that a volume missing on either side, or on both, leaves the answer
// unverifiable, since resource "r" alone does not say on which volume. Documents that differ
// decide although the resources agree, and equal documents make up for a missing resource. The
// generation counts only for unchangedSnapshot: with v and r equal, "g" against "h" is the same
// resource but a different snapshot. The final lambda turns the row name into the test name, so
// names must be unique and hold no spaces or hyphens.
INSTANTIATE_TEST_SUITE_P(
    Table, IdentityComparison,
    ::testing::Values(
        ComparisonCase{"KindsDifferWithoutVolumes", id({}, {}, {}, {}, kFile), id({}, {}, {}, {}, kFolder), kDifferent,
                       kDifferent},
        ComparisonCase{"UnknownKindNeverDecides", id("v", "r", {}, "g", kUnknown), id("v", "r", {}, "g", kFile), kSame,
                       kSame},
        ComparisonCase{"OneVolumeAbsent", id({}, "r", {}, "g"), id("v", "r", {}, "g"), kUnverifiable, kUnverifiable},
        ComparisonCase{"BothVolumesAbsent", id({}, "r", {}, "g"), id({}, "r", {}, "g"), kUnverifiable, kUnverifiable},
        ComparisonCase{"VolumesDiffer", id("v", "r", {}, "g"), id("w", "r", {}, "g"), kDifferent, kDifferent},
        ComparisonCase{"DocumentSuffices", id("v", {}, "d", {}), id("v", "r", "d", {}), kSame, kUnverifiable},
        ComparisonCase{"DocumentsDiffer", id("v", "r", "d", "g"), id("v", "r", "e", "g"), kDifferent, kDifferent},
        ComparisonCase{"ResourcesDiffer", id("v", "r", {}, "g"), id("v", "s", {}, "g"), kDifferent, kDifferent},
        ComparisonCase{"NoResourceEvidence", id("v", {}, {}, "g"), id("v", {}, {}, "g"), kUnverifiable, kUnverifiable},
        ComparisonCase{"GenerationAbsent", id("v", "r", {}, {}), id("v", "r", {}, "g"), kSame, kUnverifiable},
        ComparisonCase{"GenerationsDiffer", id("v", "r", {}, "g"), id("v", "r", {}, "h"), kSame, kDifferent},
        ComparisonCase{"GenerationsEqual", id("v", "r", {}, "g"), id("v", "r", {}, "g"), kSame, kSame}),
    [](const auto& info) { return std::string(info.param.name); });

// Each refused text breaks a single rule: case, one digit short, one digit over, or the right
// length with a "g" in it. fromRawValue reports this through an empty answer, fromJSON by
// throwing.
TEST(StableIdentityTokenTest, AcceptsOnlySixtyFourLowerCaseHexDigits) {
    const std::string good(64, 'a');
    EXPECT_TRUE(StableIdentityToken::fromRawValue(good));
    EXPECT_FALSE(StableIdentityToken::fromRawValue(std::string(64, 'A')));
    EXPECT_FALSE(StableIdentityToken::fromRawValue(std::string(63, 'a')));
    EXPECT_FALSE(StableIdentityToken::fromRawValue(std::string(65, 'a')));
    EXPECT_FALSE(StableIdentityToken::fromRawValue(std::string(63, 'a') + "g"));
    EXPECT_THROW(StableIdentityToken::fromJSON(JSONValue(std::string(64, 'A'))), DecodingError);
    EXPECT_THROW(StableIdentityToken::fromJSON(JSONValue(std::int64_t{42})), DecodingError);
    // The integer 42 renders as its decimal digits before hashing.
    EXPECT_EQ(StableIdentityToken::hashing("42").rawValue(),
              "73475cb40a568e8da8a045ced110137e159f890ac4da883b6b17dc651b3a8049");
}

TEST(StableFileIdentityJSON, LeavesAbsentTokensOutAndRoundTrips) {
    const StableFileIdentity volumeOnly = id("v", {}, {}, {});
    // The comparison is on the exact text, so it also fixes the key order and shows that an absent
    // token has no key at all, not a null.
    EXPECT_EQ(BatchRenameCore::encodeCanonicalJSON(volumeOnly.toJSON()),
              R"({"kind":"file","volume":")" + stableFileIdentityToken("v").rawValue() + R"("})");
    EXPECT_FALSE(volumeOnly.hasStableResourceEvidence());
    // A generation tells states of a resource apart but does not name the resource, so with a
    // volume alone it is still no evidence.
    EXPECT_FALSE(id("v", {}, {}, "g").hasStableResourceEvidence());

    // All four tokens are set, and the kind is not the helper's default, so a field lost in either
    // direction breaks the round trip.
    const StableFileIdentity full = id("v", "r", "d", "g", FileObjectKind::symbolicLink);
    EXPECT_TRUE(full.hasStableResourceEvidence());
    EXPECT_EQ(StableFileIdentity::fromJSON(full.toJSON()), full);
}

TEST(StableFileIdentityJSON, RefusesMissingOrUnknownKindAndBadTokensIgnoresOtherKeys) {
    const auto parse = [](std::string_view text) {
        return StableFileIdentity::fromJSON(BatchRenameCore::parseJSON(text, {}));
    };
    EXPECT_THROW(parse(R"({"volume":")" + stableFileIdentityToken("v").rawValue() + R"("})"), DecodingError);
    EXPECT_THROW(parse(R"({"kind":"package-folder"})"), DecodingError);
    EXPECT_THROW(parse(R"({"kind":"file","resource":")" + std::string(64, 'F') + R"("})"), DecodingError);
    // A null generation reads as an absent one, while the wrong text in a token above is an error.
    const StableFileIdentity parsed = parse(R"({"kind":"other","extra":1,"generation":null})");
    EXPECT_EQ(parsed, id({}, {}, {}, {}, FileObjectKind::other));
}

// --- The Linux reader, on real file systems -----------------------------------------------

class LinuxIdentityReaderTest : public ::testing::Test {
protected:
    // googletest builds a new fixture object for each test, so no test sees the files or mounts of
    // another.
    TemporaryFolder folder;
    LinuxFileIdentityReader reader;
};

TEST_F(LinuxIdentityReaderTest, ReadsKindsWithoutFollowingLinks) {
    Testing::writeFile(folder / "file");
    Testing::makeFolder(folder / "folder");
    // The link points at a folder, so a reader that followed it would answer directory and be
    // caught.
    ASSERT_EQ(::symlink((folder / "folder").c_str(), (folder / "link").c_str()), 0);
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);

    EXPECT_EQ(reader.identity(folder / "file").kind, FileObjectKind::file);
    EXPECT_EQ(reader.identity(folder / "folder").kind, FileObjectKind::directory);
    EXPECT_EQ(reader.identity(folder / "link").kind, FileObjectKind::symbolicLink);
    // With a trailing slash the kernel resolves the link even for lstat, so the reader has to deal
    // with the slash itself to answer symbolicLink.
    EXPECT_EQ(reader.identity(folder / "link/").kind, FileObjectKind::symbolicLink);
    // Opening a FIFO for reading normally waits for a writer. There is none here, so a reader that
    // did so would hang.
    EXPECT_EQ(reader.identity(folder / "fifo").kind, FileObjectKind::other);

    const StableFileIdentity link = reader.identity(folder / "link");
    const StableFileIdentity target = reader.identity(folder / "folder");
    EXPECT_EQ(link.compare(target, IdentityComparisonPolicy::sameResource), FileIdentityComparison::different);
    EXPECT_TRUE(link.volume && link.resource && link.generation);
    // The reader fills volume, resource and generation here but no document token, so comparisons
    // of such identities rest on the resource.
    EXPECT_FALSE(link.document);
}

TEST_F(LinuxIdentityReaderTest, PathAndDescriptorReadsAgree) {
    Testing::writeFile(folder / "file");
    // O_PATH gives a descriptor that only marks the folder's place. That is enough as the base of
    // a relative lookup and needs no read right on the folder.
    const int fd = ::open(folder.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(reader.identityAt(fd, "file"), reader.identity(folder / "file"));
    // The port's fallback reaches the same object through the descriptor's magic link.
    EXPECT_EQ(reader.FileIdentityReading::identityAt(fd, "file"), reader.identity(folder / "file"));
    ::close(fd);
}

// Read by an unprivileged user, for whom the mode change takes the read right away (root would
// read past it, and the mode would prove nothing).
TEST_F(LinuxIdentityReaderTest, SurvivesRenameAndAttributeChangesButNotReplacement) {
    LQ_REQUIRE_ROOT("dropping to an unprivileged user needs root");
    Testing::writeFile(folder / "a");
    // Set explicitly because the umask could otherwise keep the unprivileged user from the first
    // reading, the one made while the file is still readable.
    ASSERT_EQ(::chmod((folder / "a").c_str(), 0644), 0);
    Testing::makeFolder(folder / "sub");
    const std::optional<StableFileIdentity> before = Testing::identityReadUnprivileged(reader, folder / "a");
    ASSERT_TRUE(before);

    // A rename within one file system keeps the inode, so the new name and the new parent folder
    // must not show in the identity.
    ASSERT_EQ(::rename((folder / "a").c_str(), (folder / "sub/b").c_str()), 0);
    ASSERT_EQ(::chmod((folder / "sub/b").c_str(), 0000), 0);
    const struct timespec times[2] = {{1, 0}, {2, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "sub/b").c_str(), times, 0), 0);
    // writeFile truncates the existing file and does not replace it, so the inode stays. Root can
    // write to it despite mode 0000.
    Testing::writeFile(folder / "sub/b", "changed content");
    const std::optional<StableFileIdentity> after = Testing::identityReadUnprivileged(reader, folder / "sub/b");
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, *before); // times, mode and content are not part of the identity
    EXPECT_EQ(reader.identity(folder / "sub/b"), *before) << "root reads the same identity";

    // Another file under the old name, even where the file system hands out the same inode.
    ASSERT_EQ(::unlink((folder / "sub/b").c_str()), 0);
    Testing::writeFile(folder / "sub/b");
    // In the table above, generations that differ still answer same under this policy. A reused
    // inode number must therefore be told apart by the resource or document evidence, not by the
    // generation alone.
    EXPECT_EQ(before->compare(reader.identity(folder / "sub/b"), IdentityComparisonPolicy::sameResource),
              FileIdentityComparison::different);
}

TEST_F(LinuxIdentityReaderTest, MissingItemThrowsThePlatformError) {
    try {
        reader.identity(folder / "missing");
        // Reached only when the read returns without throwing. An exception of another type is not
        // caught below and fails the test as well.
        FAIL() << "no error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(BatchRenameCore::RenameDiagnosticEventV1::nativeErrno(error), ENOENT);
    }
}

// An image of each file system: the identity of a file and a folder survives unmounting and
// mounting it again (on whatever loop device), and a file that replaces another under its name is
// another object although ext4 tends to hand the freed inode number straight out again.
struct RemountCase {
    const char* name;
    // A plain function pointer, which lambdas without captures convert to. It answers an empty
    // string on success, else the reason.
    std::string (*mount)(TemporaryFolder& folder, const std::string& image, const std::string& at);
};
// googletest finds this by argument-dependent lookup and prints the row's name instead of the raw
// bytes of the struct.
void PrintTo(const RemountCase& c, std::ostream* out) { *out << c.name; }

class IdentityAcrossRemount : public ::testing::TestWithParam<RemountCase> {
protected:
    TemporaryFolder folder;
    LinuxFileIdentityReader reader;
};

TEST_P(IdentityAcrossRemount, KeepsIdentitiesAndTellsReplacementsApart) {
    LQ_REQUIRE_ROOT("mounting a loop image needs root");
    const std::string image = folder / "image";
    const std::string mountPoint = folder / "mnt";
    Testing::makeFolder(mountPoint);
    LQ_REQUIRE_DONE(GetParam().mount(folder, image, mountPoint));

    Testing::makeFolder(mountPoint + "/dir");
    Testing::writeFile(mountPoint + "/dir/file");
    const StableFileIdentity file = reader.identity(mountPoint + "/dir/file");
    const StableFileIdentity dir = reader.identity(mountPoint + "/dir");

    // This also takes the mount off the folder's list; the second mount below puts it back for
    // teardown.
    ASSERT_TRUE(folder.unmountNow(mountPoint));
    // The image exists by now, so the mount helper skips formatting and the files written above
    // are still there. The machine has already mounted this image once, so a failure here fails
    // the test.
    ASSERT_EQ(GetParam().mount(folder, image, mountPoint), "");
    EXPECT_EQ(reader.identity(mountPoint + "/dir/file"), file);
    EXPECT_EQ(reader.identity(mountPoint + "/dir"), dir);

    // Both stat results feed only the failure message. Whether the inode number is reused is up to
    // the file system, so no expectation depends on it.
    struct stat old {};
    ASSERT_EQ(::stat((mountPoint + "/dir/file").c_str(), &old), 0);
    ASSERT_EQ(::unlink((mountPoint + "/dir/file").c_str()), 0);
    Testing::writeFile(mountPoint + "/dir/file");
    struct stat replacement {};
    ASSERT_EQ(::stat((mountPoint + "/dir/file").c_str(), &replacement), 0);
    const StableFileIdentity replaced = reader.identity(mountPoint + "/dir/file");
    EXPECT_EQ(file.compare(replaced, IdentityComparisonPolicy::sameResource), FileIdentityComparison::different)
        << "inode reused: " << (old.st_ino == replacement.st_ino);
    // The replacement must differ through the object's own evidence, with the volume token
    // unchanged.
    EXPECT_EQ(replaced.volume, file.volume);
}

// The lambdas bring both helpers to one signature, as mountExt4Image has a further size parameter
// that keeps its default here.
INSTANTIATE_TEST_SUITE_P(
    Images, IdentityAcrossRemount,
    ::testing::Values(
        RemountCase{"Ext4", [](TemporaryFolder& f, const std::string& image, const std::string& at) {
                        return f.mountExt4Image(image, at);
                    }},
        RemountCase{"Xfs", [](TemporaryFolder& f, const std::string& image, const std::string& at) {
                        return f.mountXfsImage(image, at);
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinuxIdentityReaderTest, SeparateTmpfsMountsAreSeparateVolumes) {
    LQ_REQUIRE_ROOT("mounting tmpfs needs root");
    Testing::makeFolder(folder / "one");
    Testing::makeFolder(folder / "two");
    LQ_REQUIRE_DONE(folder.mountTmpfs(folder / "one"));
    LQ_REQUIRE_DONE(folder.mountTmpfs(folder / "two"));
    Testing::writeFile(folder / "one/f");
    Testing::writeFile(folder / "two/f");
    const StableFileIdentity one = reader.identity(folder / "one/f");
    const StableFileIdentity two = reader.identity(folder / "two/f");
    // Two fresh tmpfs mounts can hand out the same inode numbers, so the files "f" may look alike
    // in all but their volume.
    EXPECT_NE(one.volume, two.volume);
    EXPECT_EQ(one.compare(two, IdentityComparisonPolicy::sameResource), FileIdentityComparison::different);
    // Once mounted, the path of the mount point names the root of the tmpfs and not the folder
    // below it, so it shares the volume of the files inside.
    EXPECT_EQ(reader.identity(folder / "one").volume, one.volume);
}

} // namespace
} // namespace LQBatchRename::Infrastructure
