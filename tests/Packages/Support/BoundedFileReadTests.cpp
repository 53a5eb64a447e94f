/*
 * Checks that reading a small file gives back its whole content within a byte limit, and otherwise
 * a status with no bytes. Both tests work on real files in a temporary folder through the Linux
 * calls object. One reads by path with readSmallRegularFile, the other hands an already open
 * descriptor to readToEnd.
 */
#include "Packages/Support/BoundedFileRead.h"
#include "Packages/Support/FileSystemCalling.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using LQBatchRename::Infrastructure::BoundedFileRead;
using LQBatchRename::Infrastructure::LinuxFileSystemCalls;
using LQBatchRename::Infrastructure::readSmallRegularFile;
using LQBatchRename::TestSupport::TemporaryFolder;

void writeBytes(const std::string& path, std::size_t count) {
    // The stream is a temporary, so the file is closed and complete when this statement ends.
    std::ofstream(path, std::ios::binary) << std::string(count, 'x');
}

// What a small-file read answers for each kind of thing at the path, with a limit of 8 bytes.
TEST(BoundedFileRead, AnswersEachKindOfPath) {
    TemporaryFolder folder;
    LinuxFileSystemCalls calls;
    const std::string base = folder.path();
    // With a limit of 8, these two files sit on either side of the boundary: 8 bytes are read, 9
    // are refused.
    writeBytes(base + "/exact", 8);
    writeBytes(base + "/over", 9);
    writeBytes(base + "/empty", 0);
    ASSERT_EQ(::mkfifo((base + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((base + "/folder").c_str(), 0700), 0);
    // The target is relative, so it resolves inside the link's own folder.
    ASSERT_EQ(::symlink("exact", (base + "/link").c_str()), 0);

    struct Case {
        const char* name;
        int extraFlags;
        BoundedFileRead::Status status;
        std::size_t size;
    };
    const Case cases[] = {
        {"exact", 0, BoundedFileRead::Status::complete, 8},
        {"empty", 0, BoundedFileRead::Status::complete, 0},
        {"over", 0, BoundedFileRead::Status::refused, 0},
        {"fifo", 0, BoundedFileRead::Status::refused, 0}, // refused, never waited on
        {"folder", 0, BoundedFileRead::Status::refused, 0},
        {"missing", 0, BoundedFileRead::Status::missing, 0},
        {"link", 0, BoundedFileRead::Status::complete, 8},
        {"link", O_NOFOLLOW, BoundedFileRead::Status::failed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.extraFlags ? " O_NOFOLLOW" : ""));
        // With O_NOFOLLOW, opening the link itself is an error, which is reported as failed and
        // kept apart from missing.
        const BoundedFileRead read = readSmallRegularFile(calls, AT_FDCWD, base + "/" + c.name, 8, c.extraFlags);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.bytes.size(), c.size);
    }
}

// An open file holding more than the limit (one that grew after its size was checked) is refused
// and nothing of it is handed back.
TEST(BoundedFileRead, RefusesAnOpenFileHoldingMoreThanTheLimit) {
    TemporaryFolder folder;
    LinuxFileSystemCalls calls;
    const std::string path = folder.path() + "/growing";
    writeBytes(path, 64 * 1024);
    // Opening the file here skips any check made by path, leaving readToEnd alone to notice that
    // 65,536 bytes exceed 1,000.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const BoundedFileRead read = LQBatchRename::Infrastructure::readToEnd(calls, fd, 1000);
    ::close(fd);
    EXPECT_EQ(read.status, BoundedFileRead::Status::refused);
    EXPECT_TRUE(read.bytes.empty());
}

} // namespace
