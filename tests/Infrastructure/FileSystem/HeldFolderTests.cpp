#include "Infrastructure/FileSystem/HeldFolder.h"

#include "support/FakeFileSystemCalls.h"
#include "support/RealFileSystemFixtures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LQBatchRename::Infrastructure {
namespace {

using Testing::makeFolder;
using Testing::TemporaryFolder;
using Testing::writeFile;

// The one-call open (the Linux calls) and the walk one component at a time (the counting fake,
// which cannot resolve a path in one step) must give the same answers.
enum class Resolution { oneCall, walk };

struct HeldFolderCase {
    const char* name;
    std::string path; // below the temporary folder
    int expectedErrno; // 0: opens
};

class HeldFolderOpen : public ::testing::TestWithParam<std::tuple<Resolution, HeldFolderCase>> {
protected:
    void SetUp() override {
        makeFolder(tmp / "a");
        makeFolder(tmp / "a/b");
        writeFile(tmp / "a/file", "x");
        makeFolder(tmp / "elsewhere");
        makeFolder(tmp / "elsewhere/b");
        ASSERT_EQ(::symlink((tmp / "elsewhere").c_str(), (tmp / "link").c_str()), 0);
        ASSERT_EQ(::symlink((tmp / "a/b").c_str(), (tmp / "a/linkToB").c_str()), 0);
    }
    TemporaryFolder tmp;
    Testing::FakeFileSystemCalls fake;
};

TEST_P(HeldFolderOpen, OpensFoldersAndRefusesAnyLinkOnThePath) {
    const auto& [resolution, c] = GetParam();
    FileSystemCalling& calls = resolution == Resolution::oneCall ? LinuxFileSystemCalls::shared() : fake;
    errno = 0;
    const ScopedDescriptor held = HeldFolder::open(calls, tmp / c.path);
    if (c.expectedErrno == 0) {
        ASSERT_TRUE(held.valid()) << std::strerror(errno);
        struct stat viaDescriptor {}, viaPath {};
        ASSERT_EQ(::fstat(held.get(), &viaDescriptor), 0);
        ASSERT_EQ(::lstat((tmp / c.path).c_str(), &viaPath), 0);
        EXPECT_EQ(viaDescriptor.st_ino, viaPath.st_ino);
        EXPECT_EQ(viaDescriptor.st_dev, viaPath.st_dev);
    } else {
        EXPECT_FALSE(held.valid());
        EXPECT_EQ(errno, c.expectedErrno) << std::strerror(errno);
    }
    if (resolution == Resolution::walk) {
        EXPECT_GT(fake.calls(), 1) << "the fake walks the path";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeldFolderOpen,
    ::testing::Combine(::testing::Values(Resolution::oneCall, Resolution::walk),
                       ::testing::Values(HeldFolderCase{"Folder", "a/b", 0}, HeldFolderCase{"DotDotTakenLexically", "a/b/../b", 0},
                                         HeldFolderCase{"LinkOnThePath", "link/b", ENOTDIR},
                                         HeldFolderCase{"LinkAtTheEnd", "a/linkToB", ENOTDIR},
                                         HeldFolderCase{"FileOnThePath", "a/file/b", ENOTDIR},
                                         HeldFolderCase{"FileAtTheEnd", "a/file", ENOTDIR},
                                         HeldFolderCase{"Missing", "a/none", ENOENT})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) == Resolution::oneCall ? "OneCall" : "Walk") +
               std::get<1>(info.param).name;
    });

TEST(HeldFolderOpenPath, RefusesARelativePath) {
    errno = 0;
    EXPECT_FALSE(HeldFolder::open(LinuxFileSystemCalls::shared(), "relative/path").valid());
    EXPECT_EQ(errno, EINVAL);
}

} // namespace
} // namespace LQBatchRename::Infrastructure
