// The program's allocator as the program is linked with it (lq_link_jemalloc): this program is
// built without the sanitizers, in every build, so that the sanitizer builds check it too.
#include "Infrastructure/Scheduling/FreedMemoryReturning.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace LQBatchRename::Infrastructure {
namespace {

template <typename Value>
Value readSetting(const std::string& name) {
    Value value{};
    std::size_t length = sizeof(value);
    EXPECT_EQ(::mallctl(name.c_str(), &value, &length, nullptr, 0), 0) << name;
    return value;
}

std::size_t dirtyPagesOfArena(unsigned arena) {
    std::uint64_t epoch = 1;
    std::size_t epochLength = sizeof(epoch);
    ::mallctl("epoch", &epoch, &epochLength, &epoch, epochLength);
    return readSetting<std::size_t>("stats.arenas." + std::to_string(arena) + ".pdirty");
}

// jemalloc serves the process, with the settings built into the program rather than its defaults
// (a background thread that gives pages back, freed pages unmapped at once, a few arenas however
// many cores); the C library's tuning leaves it alone.
TEST(ProgramAllocator, IsJemallocWithTheProgramsSettings) {
    ASSERT_EQ(allocatorInUse().rfind("jemalloc ", 0), 0u) << allocatorInUse();
    EXPECT_TRUE(readSetting<bool>("opt.background_thread"));
    EXPECT_EQ(readSetting<ssize_t>("opt.muzzy_decay_ms"), 0);
    EXPECT_LE(readSetting<unsigned>("opt.narenas"), 8u);
    configureAllocatorForLongSessions();
    mergeFreedBlocksAtOnce();
    void* block = std::malloc(1 << 20);
    ASSERT_NE(block, nullptr);
    std::free(block);
}

// What the program frees goes back to the system when it asks, not only on the background
// thread's schedule, and the heap figure counts what is handed out. The test's arena keeps its
// freed pages until asked (no decay), so only the call can give them back.
TEST(ProgramAllocator, ReturningFreedMemoryPurgesEveryArenaAndTheHeapFigureCountsBlocks) {
    ASSERT_NE(&::mallctl, nullptr) << "jemalloc does not serve this program";
    const auto arena = readSetting<unsigned>("thread.arena");
    const std::string decay = "arena." + std::to_string(arena) + ".dirty_decay_ms";
    ssize_t keptDecay = readSetting<ssize_t>(decay);
    ssize_t never = -1;
    ASSERT_EQ(::mallctl(decay.c_str(), nullptr, nullptr, &never, sizeof(never)), 0);

    const std::uint64_t heapBefore = heapBytesInUse();
    constexpr std::size_t kBlock = 1 << 20;
    constexpr std::size_t kBlocks = 64;
    std::vector<void*> blocks;
    for (std::size_t i = 0; i < kBlocks; ++i) {
        blocks.push_back(std::malloc(kBlock));
        ASSERT_NE(blocks.back(), nullptr);
        std::memset(blocks.back(), 'x', kBlock);
    }
    // The figure moves by the blocks, give or take the small blocks the test's own calls make.
    EXPECT_GE(heapBytesInUse(), heapBefore + (kBlocks - 1) * kBlock);
    for (void* block : blocks) std::free(block);
    EXPECT_LT(heapBytesInUse(), heapBefore + kBlock);

    const std::size_t page = readSetting<std::size_t>("arenas.page");
    ASSERT_GE(dirtyPagesOfArena(arena) * page, kBlocks * kBlock / 2);
    returnFreedMemoryToSystem();
    EXPECT_LT(dirtyPagesOfArena(arena) * page, kBlock);

    ASSERT_EQ(::mallctl(decay.c_str(), nullptr, nullptr, &keptDecay, sizeof(keptDecay)), 0);
}

} // namespace
} // namespace LQBatchRename::Infrastructure
