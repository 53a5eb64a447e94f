/*
 * Checks how a destination folder is judged before and after writing, and which of two issues is
 * reported. The overloads of issue start from a path with a required size, from a caught exception
 * or from a list of failure codes, and return nothing when neither issue applies. Real folders, a
 * small mounted volume and an unprivileged user stand behind the path checks, so part of the tests
 * needs root. A separate measurement gives the allocated bytes of a tree.
 */
#include "App/Workspace/WorkspaceDestinationCapability.h"

#include "support/RealFileSystemFixtures.h"

#include <gtest/gtest.h>

#include <system_error>

namespace LQBatchRename {
namespace {

using Infrastructure::Testing::TemporaryFolder;
namespace Capability = WorkspaceDestinationCapability;
constexpr auto cannotCreate = WorkspaceDestinationIssue::cannotCreate;
constexpr auto insufficientSpace = WorkspaceDestinationIssue::insufficientSpace;

TEST(WorkspaceDestinationIssue, MessagesNameTheirIssueExactly) {
    EXPECT_EQ(message(cannotCreate), "当前路径无法创建，请更换保存路径");
    EXPECT_EQ(message(insufficientSpace), "当前路径空间不足，请更换保存路径");
    // The text also serves as a key that is mapped back to its issue. The match is exact, so one
    // trailing space, as in the last check, already yields nothing.
    EXPECT_EQ(workspaceDestinationIssue("当前路径空间不足，请更换保存路径"), insufficientSpace);
    EXPECT_EQ(workspaceDestinationIssue("当前路径无法创建，请更换保存路径"), cannotCreate);
    EXPECT_EQ(workspaceDestinationIssue("当前路径空间不足，请更换保存路径 "), std::nullopt);
}

TEST(WorkspaceDestinationCapability, ChecksAFolderBeforeWriting) {
    TemporaryFolder dir;
    Infrastructure::Testing::writeFile(dir / "file");
    EXPECT_EQ(Capability::issue(" \n\t", 0), cannotCreate);
    EXPECT_EQ(Capability::issue(dir / "file", 0), cannotCreate);
    EXPECT_EQ(Capability::issue(dir / "missing", 0), cannotCreate);
    // Whitespace around the path is dropped before the folder is looked up.
    EXPECT_EQ(Capability::issue("  " + dir.path() + "\n", 0), std::nullopt);
    // A negative size asks for no space and is not an error.
    EXPECT_EQ(Capability::issue(dir.path(), -5), std::nullopt);

    // A folder this user may not write to (root bypasses permission bits, so the test drops to
    // an unprivileged user).
    Infrastructure::Testing::makeFolder(dir / "locked", 0755);
    const std::string locked = dir / "locked";
    // Comparison and && bind tighter than ?:, so the result is 0 only if both folders are refused
    // for this user.
    const int code = Infrastructure::Testing::runAsUnprivilegedUser([&] {
        return Capability::issue(locked, 0) == cannotCreate && Capability::issue(dir.path(), 0) == cannotCreate ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
}

TEST(WorkspaceDestinationCapability, ComparesTheRequiredBytesWithTheVolumesFreeSpace) {
    ASSERT_TRUE(Infrastructure::Testing::runningAsRoot()) << "mounting a small volume needs root (CI runs as root)";
    TemporaryFolder dir;
    Infrastructure::Testing::makeFolder(dir / "small");
    ASSERT_EQ(dir.mountTmpfs(dir / "small", "size=1m,mode=0755"), "");
    EXPECT_EQ(Capability::issue(dir / "small", 4 * 1024 * 1024), insufficientSpace);
    EXPECT_EQ(Capability::issue(dir / "small", 64 * 1024), std::nullopt);
    // This asks for 1,048,577 bytes, one more than the whole 1 MiB volume, while the 65,536 bytes
    // above fit.
    EXPECT_EQ(Capability::issue(dir / "small", 1024 * 1024 + 1), insufficientSpace);
}

TEST(WorkspaceDestinationCapability, MeasuresAllocatedBytesWithoutHiddenEntries) {
    TemporaryFolder dir;
    Infrastructure::Testing::makeFolder(dir / "tree");
    Infrastructure::Testing::makeFolder(dir / "tree/sub");
    Infrastructure::Testing::makeFolder(dir / "tree/.hidden");
    Infrastructure::Testing::writeFile(dir / "tree/a", std::string(10000, 'a'));
    Infrastructure::Testing::writeFile(dir / "tree/sub/b", std::string(20000, 'b'));
    // The hidden entries hold 500,000 bytes each against 10,000 and 20,000 in the visible files,
    // so counting one by mistake changes the sum plainly.
    Infrastructure::Testing::writeFile(dir / "tree/.hidden/c", std::string(500000, 'c'));
    Infrastructure::Testing::writeFile(dir / "tree/.dot", std::string(500000, 'd'));
    // The link points into the hidden folder. Following it would bring those bytes back in, so
    // only the link itself may count.
    ASSERT_EQ(::symlink((dir / "tree/.hidden").c_str(), (dir / "tree/link").c_str()), 0);
    // Uses lstat so that a link is measured and not its target. st_blocks counts units of 512
    // bytes whatever the block size: a 10,000-byte file in 4,096-byte blocks takes three of them,
    // 24 units or 12,288 bytes.
    auto blocks = [](const std::string& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
        return static_cast<std::int64_t>(info.st_blocks) * 512;
    };
    // The folder sub adds its own blocks, but the root folder tree does not.
    const std::int64_t expected = blocks(dir / "tree/a") + blocks(dir / "tree/sub") + blocks(dir / "tree/sub/b") +
                                  blocks(dir / "tree/link");
    // Guards the comparison: if the file system reported no blocks for a, the sums could agree
    // without measuring anything.
    EXPECT_GT(blocks(dir / "tree/a"), 0);
    EXPECT_EQ(Capability::allocatedBytes(dir / "tree"), expected);
    EXPECT_EQ(Capability::allocatedBytes(dir / "tree/a"), blocks(dir / "tree/a"));
    EXPECT_EQ(Capability::allocatedBytes(dir / "nothing"), 0);
}

// Carries a message but no error code, so the issue can only be found in the exception nested
// inside it.
struct NamedError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws a system_error, wraps it in a NamedError and captures the result as a pointer. The final
// return is never reached, because the inner block always throws.
std::exception_ptr nestedErrno(int code) {
    try {
        try {
            throw std::system_error(code, std::generic_category());
        } catch (...) {
            std::throw_with_nested(NamedError("write"));
        }
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Rethrows because an exception_ptr cannot be inspected directly, and catches by reference so that
// the nested exception is not sliced away. The pointer must not be null.
std::optional<WorkspaceDestinationIssue> issueOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return Capability::issue(e);
    }
}

TEST(WorkspaceDestinationCapability, RecognisesTheIssueBehindAFileError) {
    struct Row {
        int code;
        std::optional<WorkspaceDestinationIssue> expected;
    };
    for (Row row : {Row{ENOSPC, insufficientSpace}, Row{EDQUOT, insufficientSpace}, Row{EACCES, cannotCreate},
                    Row{EPERM, cannotCreate}, Row{EROFS, cannotCreate}, Row{ENOENT, cannotCreate},
                    Row{EEXIST, cannotCreate}, Row{EIO, std::nullopt}, Row{EBUSY, std::nullopt}}) {
        // Each code is tried directly in the system category and then nested in the generic one,
        // so both categories and the unwrapping are covered.
        EXPECT_EQ(Capability::issue(std::system_error(row.code, std::system_category())), row.expected) << row.code;
        EXPECT_EQ(issueOf(nestedErrno(row.code)), row.expected) << row.code;
    }
    EXPECT_EQ(Capability::issue(std::runtime_error("disk full")), std::nullopt);
    // The category matters as well as the number: io_errc::stream has the value 1, which is EPERM
    // on Linux, yet it must not be read as a permission error.
    EXPECT_EQ(Capability::issue(std::system_error(std::make_error_code(std::io_errc::stream))), std::nullopt);
}

TEST(WorkspaceDestinationCapability, RecognisesTheIssueInFailureCodes) {
    using Codes = std::vector<std::string>;
    // Lack of space wins over list order: disk-full stands last, after permission-denied, and
    // still decides the result.
    EXPECT_EQ(Capability::issue(Codes{"permission-denied", "x", "disk-full"}), insufficientSpace);
    EXPECT_EQ(Capability::issue(Codes{"insufficient-space"}), insufficientSpace);
    for (const char* code : {"destination-unusable", "target-parent-missing", "permission-denied", "read-only-volume",
                             "attribute.write.permission-denied"}) {
        // An unknown code in front does not stop the search.
        EXPECT_EQ(Capability::issue(Codes{"other", code}), cannotCreate) << code;
    }
    // Codes are matched exactly, so other letter case or a leading space makes them unknown.
    EXPECT_EQ(Capability::issue(Codes{"ATTRIBUTE.WRITE.PERMISSION-DENIED", " disk-full", "Disk-Full"}), std::nullopt);
    EXPECT_EQ(Capability::issue(Codes{}), std::nullopt);
    EXPECT_FALSE(Capability::isInsufficientSpaceErrorCode(std::nullopt));
    EXPECT_TRUE(Capability::isInsufficientSpaceErrorCode("disk-full"));
    EXPECT_FALSE(Capability::isInsufficientSpaceErrorCode("read-only-volume"));
}

} // namespace
} // namespace LQBatchRename
