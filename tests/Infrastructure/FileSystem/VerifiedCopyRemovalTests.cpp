/*
 * Tests the removal of a copied file or tree that must first be shown to be what a batch left
 * behind. The fixture builds a small copy, records its identity and digest, and hands both to the
 * removal. Evidence has to be taken before a test alters the tree, swaps the name or makes a
 * system call fail, because it stands for the copy as it was. A removal ends in a deletion, a
 * typed refusal or a system error, and the tests then look at what lies on disk.
 */
#include "Infrastructure/FileSystem/VerifiedCopyRemovalV1.h"

#include "Infrastructure/FileSystem/ContentDigestV1.h"
#include "Infrastructure/FileSystem/FileTreeRemoval.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"
#include "support/FakeFileSystemCalls.h"
#include "support/RealFileSystemFixtures.h"
#include "support/RequiredEnvironment.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <system_error>

namespace LQBatchRename::Infrastructure {
namespace {

using BatchRenameCore::DigestV1;
using Testing::exists;
using Testing::FakeFileSystemCalls;
using Testing::makeFolder;
using Testing::namesIn;
using Testing::readFile;
using Testing::TemporaryFolder;
using Testing::writeFile;
using Refusal = CopyRemovalRefusalV1::Case;

class VerifiedCopyRemoval : public ::testing::Test {
protected:
    TemporaryFolder tmp;
    LinuxFileIdentityReader reader;
    std::string folder = tmp / "dst";

    VerifiedCopyRemoval() {
        makeFolder(folder);
        makeFolder(folder + "/copy");
        makeFolder(folder + "/copy/sub");
        writeFile(folder + "/copy/sub/ch1.txt", "chapter");
        EXPECT_EQ(::symlink("sub/ch1.txt", (folder + "/copy/link").c_str()), 0);
        writeFile(folder + "/single.txt", "single");
    }

    struct Evidence {
        StableFileIdentity identity;
        DigestV1 digest;
        bool isDirectory;
    };
    // What the copy was when the batch committed it.
    Evidence evidence(const std::string& name) {
        const std::string path = folder + "/" + name;
        // The kind decides between the tree digest and the file digest. Call this while the copy
        // is intact; a later call would record the altered state as the one to match.
        const bool isDirectory = reader.identity(path).kind == FileObjectKind::directory;
        return {reader.identity(path),
                isDirectory ? LinuxDirectoryContentDigestV1::digest(path, LinuxFileSystemCalls::shared()) : LinuxFileContentDigestV1::digest(path, LinuxFileSystemCalls::shared()),
                isDirectory};
    }

    // Runs the removal; the refusal it threw, if any.
    std::optional<CopyRemovalRefusalV1> remove(const std::string& name, const Evidence& e,
                                               FileSystemCalling& calls = LinuxFileSystemCalls::shared()) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        // A refusal becomes a return value the tests can inspect; other exceptions, such as
        // std::system_error, pass through to the caller.
        try {
            VerifiedCopyRemovalV1::remove(calls, reader, fd, name, e.identity, e.digest, e.isDirectory);
        } catch (const CopyRemovalRefusalV1& refusal) {
            ::close(fd);
            return refusal;
        }
        ::close(fd);
        return std::nullopt;
    }
};

TEST_F(VerifiedCopyRemoval, RemovesAnUntouchedCopyAndLeavesNothingAside) {
    const Evidence tree = evidence("copy");
    const Evidence file = evidence("single.txt");
    EXPECT_EQ(remove("copy", tree), std::nullopt);
    EXPECT_EQ(remove("single.txt", file), std::nullopt);
    EXPECT_TRUE(namesIn(folder).empty());
}

// A copy that changed since the batch is refused and stays where it is, exactly as it was.
TEST_F(VerifiedCopyRemoval, RefusesWhatTheDigestCannotVouchForAndPutsItBack) {
    struct Case {
        const char* name;
        std::function<void(const std::string& copy)> change;
        Refusal expected;
        const char* code;
    };
    // In the first three rows the digest still equals the recorded one, so the refusal has to come
    // from finding the entries themselves. The last two rows change the digest and get
    // contentChanged.
    const std::vector<Case> cases{
        // Left out of the tree digest, yet on Linux an ordinary file of the user.
        {"AppleDoubleNamedFolder", [](const std::string& c) { makeFolder(c + "/._drafts"); writeFile(c + "/._drafts/mine.txt", "user"); },
         Refusal::unverifiedEntries, "target-holds-unverified-entries"},
        {"DesktopStoreFile", [](const std::string& c) { writeFile(c + "/sub/.DS_Store", "user"); },
         Refusal::unverifiedEntries, "target-holds-unverified-entries"},
        {"LocalizedFile", [](const std::string& c) { writeFile(c + "/.localized", "user"); },
         Refusal::unverifiedEntries, "target-holds-unverified-entries"},
        {"EditedFile", [](const std::string& c) { writeFile(c + "/sub/ch1.txt", "edited"); },
         Refusal::contentChanged, "target-content-changed"},
        {"AddedFile", [](const std::string& c) { writeFile(c + "/mine.txt", "user"); },
         Refusal::contentChanged, "target-content-changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per row keeps the rows apart. The fixture's folder is pointed at it
        // because evidence() and remove() look names up there.
        TemporaryFolder scratch;
        folder = scratch / "dst";
        makeFolder(folder);
        makeFolder(folder + "/copy");
        makeFolder(folder + "/copy/sub");
        writeFile(folder + "/copy/sub/ch1.txt", "chapter");
        const Evidence e = evidence("copy");
        c.change(folder + "/copy");
        const std::vector<std::string> before = namesIn(folder + "/copy");

        const auto refusal = remove("copy", e);
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->kind, c.expected);
        EXPECT_EQ(refusal->code(), c.code);
        // No stranded name means the object got its own name back instead of staying under the
        // hidden one.
        EXPECT_EQ(refusal->strandedName, std::nullopt);
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"copy"});
        EXPECT_EQ(namesIn(folder + "/copy"), before);
        // Equal names could come from a rebuilt folder; comparing the identity shows that it is
        // the same folder object.
        EXPECT_EQ(reader.identity(folder + "/copy").compare(e.identity, IdentityComparisonPolicy::sameResource),
                  FileIdentityComparison::same);
    }
}

TEST_F(VerifiedCopyRemoval, AnotherObjectAtTheNameIsNeitherMovedNorRemoved) {
    const Evidence e = evidence("copy");
    // Renaming the real copy instead of deleting it keeps its inode in use, so the new folder
    // cannot be given the same inode number and pass for it.
    ASSERT_EQ(::rename((folder + "/copy").c_str(), (folder + "/elsewhere").c_str()), 0);
    makeFolder(folder + "/copy");
    writeFile(folder + "/copy/mine.txt", "user");
    FakeFileSystemCalls calls;

    const auto refusal = remove("copy", e, calls);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->kind, Refusal::identityChanged);
    // The log names the calls made. No rename among them shows that the refusal came from the
    // check at the name, before the step that moves the object aside.
    for (const std::string& call : calls.log()) EXPECT_NE(call, "renameAt2");
    EXPECT_EQ(readFile(folder + "/copy/mine.txt"), "user");
}

// The name is checked, then someone swaps their own folder in before the copy is taken aside:
// what was taken aside is proven not to be the copy, and it goes back untouched.
TEST_F(VerifiedCopyRemoval, WhatWasTakenAsideIsVerifiedNotWhatWasCheckedBefore) {
    const Evidence e = evidence("copy");
    FakeFileSystemCalls calls;
    // The hook runs right before the rename that takes the copy aside, so the earlier check at the
    // name has already passed on the real copy.
    calls.beforeNext("renameAt2", [&] {
        ASSERT_EQ(::rename((folder + "/copy").c_str(), (folder + "/moved-copy").c_str()), 0);
        makeFolder(folder + "/copy");
        makeFolder(folder + "/copy/sub");
        writeFile(folder + "/copy/sub/ch1.txt", "chapter"); // the same content, another folder
    });

    const auto refusal = remove("copy", e, calls);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->kind, Refusal::identityChanged);
    EXPECT_EQ(readFile(folder + "/copy/sub/ch1.txt"), "chapter");
    // The real copy stays under the name the hook gave it, the swapped-in folder is back at its
    // own, and no aside entry is left in the listing.
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"copy", "moved-copy", "single.txt"}));
}

// When the name was taken while the refused object was aside, it stays under its hidden name
// and the refusal says which; nothing is replaced.
TEST_F(VerifiedCopyRemoval, ARefusedObjectWhoseNameWasTakenStaysAsideAndIsNamed) {
    const Evidence e = evidence("copy");
    writeFile(folder + "/copy/.DS_Store", "user");
    FakeFileSystemCalls calls;
    // By the first listing the copy is already aside, so its name is free and a plain file can be
    // created there; the way back is then blocked.
    calls.beforeNext("listDirectory", [&] { writeFile(folder + "/copy", "newcomer"); });

    const auto refusal = remove("copy", e, calls);
    ASSERT_TRUE(refusal.has_value());
    ASSERT_TRUE(refusal->strandedName.has_value());
    // rfind with position 0 tests the start alone, so a result of 0 means the name begins with the
    // prefix.
    EXPECT_EQ(refusal->strandedName->rfind(VerifiedCopyRemovalV1::asidePrefix, 0), 0u);
    EXPECT_EQ(readFile(folder + "/copy"), "newcomer");
    EXPECT_EQ(readFile(folder + "/" + *refusal->strandedName + "/.DS_Store"), "user");
}

TEST_F(VerifiedCopyRemoval, AFailedCheckPutsTheCopyBack) {
    const Evidence e = evidence("copy");
    FakeFileSystemCalls calls;
    // Set after the evidence was taken, which used the real calls. With reads failing the content
    // cannot be hashed, and that is an error, not a refusal.
    calls.failEvery("read", EIO);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    try {
        VerifiedCopyRemovalV1::remove(calls, reader, fd, "copy", e.identity, e.digest, true);
        // Records the failure without returning, so the descriptor is still closed below; FAIL
        // would leave the function here.
        ADD_FAILURE() << "no error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EIO);
    }
    ::close(fd);
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"copy", "single.txt"}));
    EXPECT_EQ(readFile(folder + "/copy/sub/ch1.txt"), "chapter");
}

// A folder of someone else mounted over a folder of the copy, with the same content, passes the
// digest; the copy is still kept, and nothing of the mounted folder is touched.
TEST_F(VerifiedCopyRemoval, KeepsACopyWithAnotherMountInside) {
    LQ_REQUIRE_ROOT("mounting needs root");
    const Evidence e = evidence("copy");
    const std::string shared = tmp / "shared";
    makeFolder(shared);
    writeFile(shared + "/ch1.txt", "chapter");
    LQ_REQUIRE_DONE(tmp.bindMount(shared, folder + "/copy/sub", false));
    // Proves the premise: with the mount in place the digest still equals the recorded one, so a
    // content mismatch cannot explain the refusal.
    ASSERT_EQ(LinuxDirectoryContentDigestV1::digest(folder + "/copy", LinuxFileSystemCalls::shared()), e.digest);

    const auto refusal = remove("copy", e);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->kind, Refusal::unverifiedEntries);
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"copy", "single.txt"}));
    EXPECT_EQ(readFile(shared + "/ch1.txt"), "chapter");
}

// The tree removal never reaches into another mount inside the tree.
TEST(FileTreeRemovalMounts, StopsAtAnotherMountWithoutTouchingIt) {
    LQ_REQUIRE_ROOT("mounting needs root");
    TemporaryFolder tmp;
    const std::string tree = tmp / "tree";
    makeFolder(tree);
    makeFolder(tree + "/tmpfs");
    makeFolder(tree + "/bound");
    const std::string outside = tmp / "outside";
    makeFolder(outside);
    writeFile(outside + "/kept", "bound");
    LQ_REQUIRE_DONE(tmp.mountTmpfs(tree + "/tmpfs"));
    LQ_REQUIRE_DONE(tmp.bindMount(outside, tree + "/bound", false));
    // Written after the mount, because a mount hides what the folder held before; written earlier,
    // the file would sit beneath it.
    writeFile(tree + "/tmpfs/kept", "tmpfs");

    // The tmpfs has its own device number, whereas the bind mount shares that of the tree, as both
    // lie under one temporary folder. Comparing device numbers alone would miss the second case.
    for (const char* mounted : {"tmpfs", "bound"}) {
        SCOPED_TRACE(mounted);
        const int fd = ::open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        try {
            FileTreeRemoval::removeEntry(LinuxFileSystemCalls::shared(), fd, mounted);
            ADD_FAILURE() << "removed a mount";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), EXDEV);
        }
        ::close(fd);
    }
    EXPECT_EQ(readFile(tree + "/tmpfs/kept"), "tmpfs");
    EXPECT_EQ(readFile(outside + "/kept"), "bound");
}

} // namespace
} // namespace LQBatchRename::Infrastructure
