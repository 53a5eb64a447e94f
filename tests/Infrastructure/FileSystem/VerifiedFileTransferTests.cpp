/*
 * Tests copying a file or folder tree to a new name, the codes its failures are given, and the
 * content digests the copy relies on. A copy goes from checks on the destination through a staging
 * item to an exclusive rename, and is checked again afterwards; the progress object and the log
 * lines show how far it got. The fixture's copy helper records identity and digest just before
 * copying, while tests that need a mismatch or a counted reader pass their own. Log sinks are
 * shared state, so a replaced sink must be put back before the variables it captured go away.
 */
#include "Infrastructure/FileSystem/VerifiedFileTransferV1.h"

#include "Infrastructure/FileSystem/ContentDigestV1.h"
#include "Infrastructure/FileSystem/FileTreeRemoval.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "Infrastructure/FileSystem/RenameFailureContextV1.h"
#include "Packages/Support/SHA256.h"
#include "support/FakeFileIdentityReader.h"
#include "support/FakeFileSystemCalls.h"
#include "support/RealFileSystemFixtures.h"
#include "support/RequiredEnvironment.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/xattr.h>

#include <algorithm>

namespace LQBatchRename::Infrastructure {
namespace {

using BatchRenameCore::DigestV1;
using BatchRenameCore::UUID;
using Testing::exists;
using Testing::FakeFileIdentityReader;
using Testing::FakeFileSystemCalls;
using Testing::makeFolder;
using Testing::namesIn;
using Testing::readFile;
using Testing::TemporaryFolder;
using Testing::writeFile;

// readlink adds no terminator, so the string is built from the returned length. A failed call
// gives an empty string, and a target longer than 4096 bytes would come back cut.
std::string linkTextAt(const std::string& path) {
    char buffer[4096];
    ssize_t got = ::readlink(path.c_str(), buffer, sizeof buffer);
    return got < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(got));
}

struct stat lstatOf(const std::string& path) {
    // Zeroed first, so a failed lstat leaves mode 0 and the type and permission checks on it fail
    // instead of reading leftovers.
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

// Swallows failure-context lines for the test's lifetime and keeps them.
class CapturedFailureLines {
public:
    // installSink hands back the sink it replaces, which is kept for the destructor. The lambda
    // holds this, so the object must stay at one address while installed.
    CapturedFailureLines() {
        m_previous = RenameFailureContextV1::installSink(
            [this](std::string_view, std::string_view, const std::string& line) { lines.push_back(line); });
    }
    // Runs before the members are destroyed, so no line can reach a vector that is gone.
    ~CapturedFailureLines() { RenameFailureContextV1::installSink(m_previous); }
    std::vector<std::string> lines;

private:
    RenameFailureContextV1::Sink m_previous;
};

class VerifiedFileTransfer : public ::testing::Test {
protected:
    TemporaryFolder tmp;
    std::shared_ptr<LinuxFileIdentityReader> reader = std::make_shared<LinuxFileIdentityReader>();
    CapturedFailureLines failureLines;

    std::string source = tmp / "src";
    std::string destination = tmp / "dst";
    void SetUp() override {
        makeFolder(source);
        makeFolder(destination);
    }

    // Copies `from` to `to` expecting the item as it is now.
    void copy(const std::string& from, const std::string& to, bool isDirectory, FileSystemCalling& calls,
              FileTransferProgressV1* progress = nullptr, const FileIdentityReading* otherReader = nullptr) {
        const StableFileIdentity expected = reader->identity(from);
        // Hashed through the real calls, so faults set on calls hit the copy alone and its log
        // holds nothing from this preparation.
        const DigestV1 digest = isDirectory ? LinuxDirectoryContentDigestV1::digest(from, LinuxFileSystemCalls::shared())
                                            : LinuxFileContentDigestV1::digest(from, LinuxFileSystemCalls::shared());
        std::shared_ptr<const FileIdentityReading> used = reader;
        // The aliasing constructor points at otherReader while sharing ownership of the default
        // reader, so otherReader is not deleted here and has to outlive the copy.
        if (otherReader != nullptr) used = std::shared_ptr<const FileIdentityReading>(used, otherReader);
        VerifiedFileTransferV1(used, calls).copy(from, to, expected, digest, isDirectory, UUID::random(), "item",
                                                 progress);
    }
    void copy(const std::string& from, const std::string& to, bool isDirectory) {
        copy(from, to, isDirectory, LinuxFileSystemCalls::shared());
    }
};

TEST_F(VerifiedFileTransfer, CopiesAFileWithItsMetadataAndLeavesNoStaging) {
    const std::string file = source + "/a.txt";
    // 3 MiB plus 7 is 3,145,735 bytes, so copying in blocks of whole KiB ends with a short one.
    writeFile(file, std::string(3 * 1024 * 1024 + 7, 'q'));
    ::chmod(file.c_str(), 0640);
    ASSERT_EQ(::setxattr(file.c_str(), "user.tag", "blue", 4, 0), 0);
    // The first pair is the access time, the second the modification time. They are set last
    // because writing the file would move the modification time to now.
    const struct timespec times[2] = {{1000000, 5}, {2000000, 7}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);

    copy(file, destination + "/b.txt", false);

    EXPECT_EQ(readFile(destination + "/b.txt"), readFile(file));
    const struct stat st = lstatOf(destination + "/b.txt");
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 2000000);
    char tag[8] = {};
    EXPECT_EQ(::getxattr((destination + "/b.txt").c_str(), "user.tag", tag, sizeof tag), 4);
    EXPECT_STREQ(tag, "blue");
    EXPECT_EQ(namesIn(destination), std::vector<std::string>{"b.txt"});
    // The copy must be a new object; a hard link would hold the same bytes and still be the same
    // resource.
    EXPECT_EQ(reader->identity(file).compare(reader->identity(destination + "/b.txt"),
                                             IdentityComparisonPolicy::sameResource),
              FileIdentityComparison::different);
    EXPECT_TRUE(failureLines.lines.empty());
}

TEST_F(VerifiedFileTransfer, CopiesATreeWithoutFollowingItsLinks) {
    const std::string tree = source + "/tree";
    const std::string outside = tmp / "outside";
    makeFolder(outside);
    writeFile(outside + "/secret", "not to be copied");
    makeFolder(tree);
    makeFolder(tree + "/sub");
    writeFile(tree + "/sub/f", "nested");
    writeFile(tree + "/empty", "");
    // An absolute link out of the tree: following it would bring the outside file into the copy,
    // so the link itself has to be recreated with its text unchanged.
    ASSERT_EQ(::symlink(outside.c_str(), (tree + "/to-outside").c_str()), 0);
    ASSERT_EQ(::symlink("sub/f", (tree + "/relative").c_str()), 0);
    makeFolder(tree + "/locked", 0555);

    copy(tree, destination + "/copy", true);

    const std::string copied = destination + "/copy";
    EXPECT_EQ(LinuxDirectoryContentDigestV1::digest(copied, LinuxFileSystemCalls::shared()), LinuxDirectoryContentDigestV1::digest(tree, LinuxFileSystemCalls::shared()));
    EXPECT_TRUE(S_ISLNK(lstatOf(copied + "/to-outside").st_mode));
    EXPECT_EQ(linkTextAt(copied + "/to-outside"), outside);
    EXPECT_EQ(readFile(copied + "/sub/f"), "nested");
    EXPECT_EQ(lstatOf(copied + "/locked").st_mode & 07777, 0555u);
    EXPECT_EQ(namesIn(outside), std::vector<std::string>{"secret"});
    EXPECT_EQ(namesIn(destination), std::vector<std::string>{"copy"});

    // The tree removal takes it all away again without touching what its links point to.
    int fd = ::open(destination.c_str(), O_RDONLY | O_DIRECTORY);
    FileTreeRemoval::removeEntry(LinuxFileSystemCalls::shared(), fd, "copy");
    ::close(fd);
    EXPECT_TRUE(namesIn(destination).empty());
    EXPECT_EQ(readFile(outside + "/secret"), "not to be copied");
    EXPECT_EQ(readFile(tree + "/sub/f"), "nested");
}

// Pipes, sockets and devices cannot be copied: a tree holding one, at any depth, is refused
// while the destination is checked, before a single thing is created.
TEST_F(VerifiedFileTransfer, RefusesATreeHoldingASpecialFileBeforeWritingAnything) {
    const std::string tree = source + "/tree";
    makeFolder(tree);
    writeFile(tree + "/a", "A");
    makeFolder(tree + "/sub");
    ASSERT_EQ(::mkfifo((tree + "/sub/pipe").c_str(), 0600), 0);
    FakeFileSystemCalls calls;
    FileTransferProgressV1 progress;
    try {
        copy(tree, destination + "/copy", true, calls, &progress);
        ADD_FAILURE() << "copied";
    } catch (const FileTransferCopyErrorV1& error) {
        EXPECT_EQ(error.kind, FileTransferCopyErrorV1::Case::sourceHoldsSpecialFile);
        EXPECT_EQ(error.code(), "source-holds-special-file");
        EXPECT_EQ(FileTransferFailureCodeV1::code(error), "source-holds-special-file");
    }
    EXPECT_EQ(progress.stage, "destination-preflight");
    EXPECT_FALSE(progress.published);
    // Besides nothing being created or renamed, the lack of unlinkAt shows that there was no
    // staging item to clean up.
    for (const std::string& call : calls.log()) {
        EXPECT_NE(call, "makeDirectoryAt");
        EXPECT_NE(call, "renameAt2");
        EXPECT_NE(call, "unlinkAt");
    }
    EXPECT_TRUE(namesIn(destination).empty());
}

TEST_F(VerifiedFileTransfer, NeverReplacesAnOccupiedTargetEvenInARace) {
    const std::string file = source + "/a";
    writeFile(file, "new");
    writeFile(destination + "/taken", "old");
    EXPECT_THROW(
        {
            try {
                copy(file, destination + "/taken", false);
            } catch (const FileTransferCopyErrorV1& e) {
                EXPECT_EQ(e.kind, FileTransferCopyErrorV1::Case::targetOccupied);
                throw;
            }
        },
        FileTransferCopyErrorV1);
    EXPECT_EQ(readFile(destination + "/taken"), "old");

    // Someone takes the name after the checks: the exclusive rename refuses, the staging goes.
    FakeFileSystemCalls calls;
    // The name is free during the earlier checks and taken just before the publishing rename, so
    // that rename is what has to notice.
    calls.beforeNext("renameAt2", [&] { writeFile(destination + "/late", "theirs"); });
    FileTransferProgressV1 progress;
    try {
        copy(file, destination + "/late", false, calls, &progress);
        FAIL() << "copied over a late target";
    } catch (const FileTransferCopyErrorV1& e) {
        EXPECT_EQ(e.code(), "target-occupied");
        EXPECT_EQ(e.rawErrno, EEXIST);
    }
    EXPECT_EQ(progress.stage, "publish-exclusive-rename");
    EXPECT_FALSE(progress.published);
    EXPECT_EQ(readFile(destination + "/late"), "theirs");
    EXPECT_EQ(namesIn(destination), (std::vector<std::string>{"late", "taken"}));
    // back() on an empty vector is undefined, hence the ASSERT. EEXIST is 17 on Linux, which gives
    // raw_errno=17 in the line.
    ASSERT_FALSE(failureLines.lines.empty());
    EXPECT_NE(failureLines.lines.back().find("stage=publish-exclusive-rename code=target-occupied raw_errno=17"),
              std::string::npos)
        << failureLines.lines.back();
}

TEST_F(VerifiedFileTransfer, RefusesALinkAsTheItemAndAChangedSource) {
    writeFile(source + "/real", "data");
    ASSERT_EQ(::symlink((source + "/real").c_str(), (source + "/link").c_str()), 0);
    const StableFileIdentity linkIdentity = reader->identity(source + "/link");
    // The digest is that of the file behind the link, so following it would find matching bytes;
    // the refusal has to rest on the item being a link.
    EXPECT_THROW(VerifiedFileTransferV1(reader, LinuxFileSystemCalls::shared()).copy(source + "/link", destination + "/x", linkIdentity,
                                                     DigestV1::sha256("data"), false, UUID::random(), "i"),
                 FileTransferCopyErrorV1);

    // Expected digest no longer matches the source's bytes: nothing is published.
    const StableFileIdentity realIdentity = reader->identity(source + "/real");
    try {
        VerifiedFileTransferV1(reader, LinuxFileSystemCalls::shared()).copy(source + "/real", destination + "/x", realIdentity,
                                            DigestV1::sha256("other"), false, UUID::random(), "i");
        FAIL();
    } catch (const FileTransferCopyErrorV1& e) {
        EXPECT_EQ(e.kind, FileTransferCopyErrorV1::Case::sourceContentChanged);
    }
    EXPECT_TRUE(namesIn(destination).empty());
}

TEST_F(VerifiedFileTransfer, FallsBackWhenDataCannotBeSharedOrRangeCopied) {
    writeFile(source + "/a", std::string(2 * 1024 * 1024 + 3, 'z'));
    FakeFileSystemCalls calls;
    // Cloning and range copying both fail, so the copy has to fall back to plain reads and writes;
    // the write in the log proves that it did.
    calls.failEvery("cloneFile", EOPNOTSUPP);
    calls.failEvery("copyFileRange", EXDEV);
    copy(source + "/a", destination + "/a", false, calls);
    EXPECT_EQ(readFile(destination + "/a"), readFile(source + "/a"));
    const auto log = calls.log();
    EXPECT_NE(std::find(log.begin(), log.end(), "write"), log.end());
}

TEST_F(VerifiedFileTransfer, CopiesBetweenTwoMemoryFileSystems) {
    LQ_REQUIRE_ROOT("mounting tmpfs needs root");
    const std::string a = tmp / "volume-a";
    const std::string b = tmp / "volume-b";
    makeFolder(a);
    makeFolder(b);
    // Mounted before the trees are created, since a mount hides what its folder held. A rename
    // cannot cross file systems, so the staging item has to be on the target's volume for the last
    // step to work.
    LQ_REQUIRE_DONE(tmp.mountTmpfs(a));
    LQ_REQUIRE_DONE(tmp.mountTmpfs(b));
    makeFolder(a + "/tree");
    writeFile(a + "/tree/f", std::string(1024 * 1024 + 1, 'x'));
    ASSERT_EQ(::symlink("f", (a + "/tree/l").c_str()), 0);
    writeFile(a + "/single", "single");

    FakeFileSystemCalls calls;
    copy(a + "/tree", b + "/tree-copy", true, calls);
    copy(a + "/single", b + "/single-copy", false, calls);

    EXPECT_EQ(readFile(b + "/tree-copy/f"), readFile(a + "/tree/f"));
    EXPECT_EQ(linkTextAt(b + "/tree-copy/l"), "f");
    EXPECT_EQ(readFile(b + "/single-copy"), "single");
    // Confirms the premise that the two paths are on different volumes.
    EXPECT_NE(reader->identity(a + "/single").volume, reader->identity(b + "/single-copy").volume);
    EXPECT_EQ(namesIn(b), (std::vector<std::string>{"single-copy", "tree-copy"}));
}

TEST_F(VerifiedFileTransfer, APublishedCopyStaysWhenLaterChecksFail) {
    writeFile(source + "/a", "payload");
    // The copy reads the parent, the source, the staging copy, then the published copy.
    FakeFileIdentityReader failing;
    // Calls count from 0: parent 0, source 1, staging 2, published copy 3. The fourth read
    // therefore fails, after the rename has given the copy its name.
    failing.failAt(3, EIO);
    FileTransferProgressV1 progress;
    // Read with the real reader, so it does not use up one of the counted calls.
    const StableFileIdentity expected = reader->identity(source + "/a");
    // An empty owner with a raw pointer makes a shared_ptr that owns nothing, so the local object
    // is not deleted and must outlive the copy.
    std::shared_ptr<const FileIdentityReading> used(std::shared_ptr<void>(), &failing);
    EXPECT_THROW(VerifiedFileTransferV1(used, LinuxFileSystemCalls::shared()).copy(source + "/a", destination + "/a", expected,
                                                   DigestV1::sha256("payload"), false, UUID::random(), "i", &progress),
                 std::system_error);
    // From the rename on, the copy is reported as published and is kept: a failed later check
    // raises an error but does not delete it.
    EXPECT_TRUE(progress.published);
    EXPECT_EQ(progress.stage, "verify-final-volume");
    EXPECT_EQ(readFile(destination + "/a"), "payload");
    EXPECT_EQ(readFile(source + "/a"), "payload");
    ASSERT_FALSE(failureLines.lines.empty());
    EXPECT_NE(failureLines.lines.back().find("published=true"), std::string::npos) << failureLines.lines.back();
}

TEST_F(VerifiedFileTransfer, LogsEveryStageByItemHashAndTheFailureAfterItsCleanup) {
    std::vector<std::string> lines;
    const auto previous = VerifiedFileTransferV1::installLogSink(
        [&](VerifiedFileTransferV1::LogLevel level, const std::string& line) {
            lines.push_back((level == VerifiedFileTransferV1::LogLevel::error ? "E " : "- ") + line);
        });
    writeFile(source + "/a", "payload");
    const StableFileIdentity expected = reader->identity(source + "/a");
    const UUID request = UUID::random();
    const std::string tag = " request=" + request.lowercaseString() + " item=" + RenameFailureContextV1::itemHash("secret-item");
    const StableFileIdentity copied = VerifiedFileTransferV1(reader, LinuxFileSystemCalls::shared()).copy(
        source + "/a", destination + "/b", expected, DigestV1::sha256("payload"), false, request, "secret-item");
    EXPECT_EQ(copied, reader->identity(destination + "/b"));
    // A changed source: refused before publication, the staging copy removed.
    EXPECT_THROW(VerifiedFileTransferV1(reader, LinuxFileSystemCalls::shared()).copy(source + "/a", destination + "/c", expected,
                                                     DigestV1::sha256("other"), false, request, "secret-item"),
                 FileTransferCopyErrorV1);
    // Put back before the ASSERT below, which can leave the function early; the sink writes to a
    // local vector that would then be gone.
    VerifiedFileTransferV1::installLogSink(previous);

    // The fixed indexes reach 12 and two lines are read from the end, so the size is checked
    // before the vector is accessed.
    ASSERT_GE(lines.size(), 14u);
    EXPECT_EQ(lines[0], "- copy requested" + tag + " mode=copy-to-folder");
    EXPECT_TRUE(lines[1].starts_with("- copy started" + tag + " directory=false cross-volume=false")) << lines[1];
    EXPECT_EQ(lines[2], "- copy phase" + tag + " stage=coordinate-read-and-copy-staging");
    EXPECT_EQ(lines[11], "- copy phase" + tag + " stage=verify-final-content");
    EXPECT_EQ(lines[12], "- copy committed" + tag);
    // The failed second copy ends the log: cleanup second to last, failure last, so the failure is
    // reported when the staging copy is already gone.
    EXPECT_EQ(lines[lines.size() - 2], "- copy cleanup succeeded" + tag);
    EXPECT_EQ(lines.back(), "E copy failed" + tag +
                                " stage=verify-source-content published=false code=source-content-changed raw_errno=none");
    for (const std::string& line : lines) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    EXPECT_EQ(namesIn(destination), std::vector<std::string>{"b"});
}

TEST(FileTransferFailureCode, NamesARefusedMoveIntoAFolder) {
    using Kind = NoOverwriteMoveOutcome::Case;
    const auto code = [](NoOverwriteMoveOutcome outcome) {
        return FileTransferFailureCodeV1::code(FileTransferEffectErrorV1(std::move(outcome)));
    };
    // An operation failure carries its own code text, which comes through unchanged.
    EXPECT_EQ(code(NoOverwriteMoveOutcome::operationFailed("rename-path-missing")), "rename-path-missing");
    // Some codes differ from the case name, as postIdentityChanged gives final-identity-changed
    // and diskFull gives insufficient-space. capabilityLimited has no code of its own and gets the
    // general one.
    const std::vector<std::pair<Kind, std::string>> rows{
        {Kind::targetOccupied, "target-occupied"},
        {Kind::sourceIdentityChanged, "source-identity-changed"},
        {Kind::sourceIdentityUnverifiable, "source-identity-unverifiable"},
        {Kind::postIdentityChanged, "final-identity-changed"},
        {Kind::postIdentityUnverifiable, "final-identity-unverifiable"},
        {Kind::permissionDenied, "rename-permission-denied"},
        {Kind::sourceLocked, "source-locked"},
        {Kind::readOnlyVolume, "rename-read-only-volume"},
        {Kind::diskFull, "insufficient-space"},
        {Kind::crossVolumeUnsupported, "cross-volume-unsupported"},
        {Kind::capabilityLimited, "filesystem-effect-failed"},
    };
    for (const auto& [kind, expected] : rows) EXPECT_EQ(code(NoOverwriteMoveOutcome::failure(kind)), expected);
    EXPECT_EQ(code(NoOverwriteMoveOutcome::moved({})), "filesystem-effect-failed");
}

TEST(ContentDigests, AreTheDocumentedHashes) {
    TemporaryFolder tmp;
    const std::string root = tmp / "root";
    makeFolder(root);
    // An empty folder hashes the text d|0| alone; the file added next appends a NUL byte, f|1|a|
    // and the hash of its bytes.
    EXPECT_EQ(LinuxDirectoryContentDigestV1::digest(root, LinuxFileSystemCalls::shared()).rawValue(), BatchRenameCore::sha256Hex("d|0|"));
    writeFile(root + "/a", "");
    // The length is given because the literal holds a NUL byte, at which a plain C string would
    // end: 4 bytes before it, the NUL, and 6 after make 11.
    EXPECT_EQ(LinuxDirectoryContentDigestV1::digest(root, LinuxFileSystemCalls::shared()).rawValue(),
              BatchRenameCore::sha256Hex(std::string("d|0|\0f|1|a|", 11) + BatchRenameCore::sha256Hex("")));

    const DigestV1 before = LinuxDirectoryContentDigestV1::digest(root, LinuxFileSystemCalls::shared());
    // These names are skipped, a ._ folder along with what it holds, so the digest stays the same.
    // That is why the removal of a copy has to look for such entries separately.
    writeFile(root + "/.DS_Store", "noise");
    makeFolder(root + "/._meta");
    writeFile(root + "/._meta/x", "noise");
    EXPECT_EQ(LinuxDirectoryContentDigestV1::digest(root, LinuxFileSystemCalls::shared()), before);
    ASSERT_EQ(::symlink("/etc", (root + "/link").c_str()), 0);
    const DigestV1 withLink = LinuxDirectoryContentDigestV1::digest(root, LinuxFileSystemCalls::shared());
    EXPECT_NE(withLink, before);
    ::unlink((root + "/link").c_str());
    ASSERT_EQ(::symlink("/usr", (root + "/link").c_str()), 0);
    EXPECT_NE(LinuxDirectoryContentDigestV1::digest(root, LinuxFileSystemCalls::shared()), withLink);

    // 1,048,577 bytes, one more than 1 MiB, so hashing in pieces of 1 MiB has to handle a last
    // piece of a single byte.
    const std::string big(1024 * 1024 + 1, 'b');
    writeFile(tmp / "big", big);
    EXPECT_EQ(LinuxFileContentDigestV1::digest(tmp / "big", LinuxFileSystemCalls::shared()), DigestV1::sha256(big));

    EXPECT_THROW(LinuxDirectoryContentDigestV1::digest(tmp / "big", LinuxFileSystemCalls::shared()), std::system_error);
    // The link points to a real folder by now, so this shows that the root is not followed when it
    // is a link.
    EXPECT_THROW(LinuxDirectoryContentDigestV1::digest(root + "/link", LinuxFileSystemCalls::shared()), std::system_error);
    // The byte 0xff does not occur in valid UTF-8, so the name is refused instead of hashed. This
    // comes last because the folder cannot be digested from here on.
    const std::string oddName = root + "/bad\xff";
    writeFile(oddName, "");
    EXPECT_THROW(LinuxDirectoryContentDigestV1::digest(root, LinuxFileSystemCalls::shared()), FileNameEncodingError);
}

} // namespace
} // namespace LQBatchRename::Infrastructure
