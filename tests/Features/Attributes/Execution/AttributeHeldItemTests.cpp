#include "AttributeTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace LQBatchRename::Infrastructure::Testing {
namespace {

// Handed the item the access check opened, a held item keeps that descriptor only while it is the
// entry of the item's name in the held folder; otherwise it holds what the name leads to now, as
// if nothing had been handed over. Its status is read when it is held, not when it was opened.
TEST(AttributeHeldItem, HoldsTheItemTheAccessCheckOpenedOnlyWhileItIsStillAtItsName) {
    struct Row {
        const char* name;
        // Between the access check and the hold; may drop the access's hold on its item.
        std::function<void(const std::string& path, OpenedResource& handed)> meanwhile;
        bool holdsHandedItem;
        int holdError = 0;
    };
    const Row rows[] = {
        {"unchanged", [](const std::string&, OpenedResource&) {}, true},
        {"times changed", [](const std::string& path, OpenedResource&) { setDiskTimes(path, ts(1'300'000'000, 7), ts(1'400'000'000, 9)); },
         true},
        {"another file at its name",
         [](const std::string& path, OpenedResource&) {
             ASSERT_EQ(::rename(path.c_str(), (path + ".moved").c_str()), 0);
             writeFile(path, "another file");
         },
         false},
        {"gone from its name",
         [](const std::string& path, OpenedResource&) { ASSERT_EQ(::rename(path.c_str(), (path + ".moved").c_str()), 0); },
         false, ENOENT},
        {"access ended", [](const std::string&, OpenedResource& handed) { handed.opened.reset(); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TemporaryFolder folder;
        const std::string path = folder / "a.txt";
        writeFile(path, "content");
        setDiskTimes(path, ts(1'000'000'000), ts(1'100'000'000));
        OpenedResource handed = openedResourceAt(path);
        const int handedDescriptor = handed.opened->descriptor.get();
        row.meanwhile(path, handed);

        AttributeHeldItem item(handed.resource);
        ASSERT_EQ(item.hold(LinuxFileSystemCalls::shared(), LinuxFileIdentityReader()), row.holdError);
        if (row.holdError != 0) {
            EXPECT_FALSE(item.isHeld());
            continue;
        }
        EXPECT_EQ(item.item() == handedDescriptor, row.holdsHandedItem);
        EXPECT_EQ(item.identity(), LinuxFileIdentityReader().identity(path));
        struct stat atName {};
        ASSERT_EQ(::lstat(path.c_str(), &atName), 0);
        EXPECT_TRUE(item.isHeldItem(atName.st_dev, atName.st_ino));
        EXPECT_EQ(item.openStatus().stx_mtime.tv_sec, diskTimes(path).modification.secondsSince1970);
        EXPECT_EQ(item.openStatus().stx_mtime.tv_nsec, static_cast<std::uint32_t>(diskTimes(path).modification.nanoseconds));
        EXPECT_EQ(item.openStatus().stx_size, static_cast<std::uint64_t>(atName.st_size));
    }
}

} // namespace
} // namespace LQBatchRename::Infrastructure::Testing
