/*
 * Checks a store that keeps byte strings in unnamed files of a folder and reads them back on
 * demand. The tests look at it from two sides: what keep() and read() return, and which files the
 * process still holds open in the folder. Damage is done either to the real file behind the
 * store's back or through fake system calls that fail. A failed keep() shows as null, a failed
 * read() as ColdBytesUnreadable.
 */
#include "Infrastructure/FileSystem/FileColdByteStore.h"

#include "support/FakeFileSystemCalls.h"
#include "support/TemporaryFolder.h"
#include "support/UnnamedFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace LQBatchRename::Infrastructure;
using LQBatchRename::TestSupport::TemporaryFolder;
using BatchRenameCore::ColdBytesUnreadable;
using LQBatchRename::TestSupport::unnamedFilesOpenIn;

namespace {

// 131 is odd, so each full run of 256 bytes holds every value once, and i / 256 shifts each run by
// one: byte 0 is 0, byte 1 is 131, byte 256 is 1. Blocks read back in the wrong place therefore do
// not match by chance.
std::string everyByteValue(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 256) & 0xff);
    return bytes;
}

std::size_t entriesOf(const std::string& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

} // namespace

TEST(FileColdByteStore, ReadsBackExactlyWhatItKeptAndLeavesNoFileBehind) {
    TemporaryFolder folder;
    FileColdByteStore store(folder.path(), LinuxFileSystemCalls::shared());
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{3} << 20}) {
        SCOPED_TRACE(size);
        const std::string bytes = everyByteValue(size);
        auto kept = store.keep(bytes);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->size(), size);
        EXPECT_EQ(kept->read(), bytes);
        EXPECT_EQ(kept->read(), bytes) << "a second read answers the same";
        EXPECT_EQ(entriesOf(folder.path()), 0u) << "the kept file has no name in the folder";
        EXPECT_EQ(unnamedFilesOpenIn(folder.path()).size(), 1u);
        // Must come before the next check, since the file lives as long as the kept object.
        kept.reset();
        EXPECT_TRUE(unnamedFilesOpenIn(folder.path()).empty()) << "dropping the bytes frees their file";
    }
}

TEST(FileColdByteStore, RefusesToAnswerBytesThatChangedOnDisk) {
    TemporaryFolder folder;
    FileColdByteStore store(folder.path(), LinuxFileSystemCalls::shared());
    const std::string bytes = everyByteValue(10'000);

    auto changed = store.keep(bytes);
    ASSERT_NE(changed, nullptr);
    auto open = unnamedFilesOpenIn(folder.path());
    ASSERT_EQ(open.size(), 1u);
    {
        const int fd = ::open(open.front().c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // Flipping the lowest bit guarantees a different byte, here 171 becomes 170, while the
        // file's size stays the same.
        const char other = static_cast<char>(bytes[5000] ^ 1);
        ASSERT_EQ(::pwrite(fd, &other, 1, 5000), 1);
        ::close(fd);
    }
    EXPECT_THROW((void)changed->read(), ColdBytesUnreadable);
    // Frees the first file so that the listing below holds just the second one.
    changed.reset();

    auto shortened = store.keep(bytes);
    ASSERT_NE(shortened, nullptr);
    open = unnamedFilesOpenIn(folder.path());
    ASSERT_EQ(open.size(), 1u);
    ASSERT_EQ(::truncate(open.front().c_str(), 4000), 0);
    EXPECT_THROW((void)shortened->read(), ColdBytesUnreadable);
}

TEST(FileColdByteStore, KeepsNothingWhereItCannotAndSaysSo) {
    TemporaryFolder folder;
    const std::string bytes = everyByteValue(100'000);
    {
        FileColdByteStore store(folder.path() + "/missing", LinuxFileSystemCalls::shared());
        EXPECT_EQ(store.keep(bytes), nullptr);
    }
    for (const int error : {ENOSPC, EIO}) {
        SCOPED_TRACE(error);
        Testing::FakeFileSystemCalls calls;
        calls.failEvery("write", error);
        FileColdByteStore store(folder.path(), calls);
        EXPECT_EQ(store.keep(bytes), nullptr);
        EXPECT_TRUE(unnamedFilesOpenIn(folder.path()).empty()) << "a file that could not be written is let go";
    }
    {
        Testing::FakeFileSystemCalls calls;
        FileColdByteStore store(folder.path(), calls);
        auto kept = store.keep(bytes);
        ASSERT_NE(kept, nullptr);
        // Switched on only after keep() has succeeded, so the error can come from nowhere but the
        // read.
        calls.failEvery("readAt", EIO);
        EXPECT_THROW((void)kept->read(), ColdBytesUnreadable);
    }
}
