#include "Packages/Support/PartsInOrder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

using BatchRenameCore::writePartsInOrder;

namespace {

// Part i's text: its number and a length that varies, so that a block out of place or a part
// written twice shows in the joined text.
void appendPart(std::string& out, std::size_t i) {
    out += std::to_string(i);
    out.append(i % 7, 'x');
    out += ';';
}

std::string partsInTurn(std::size_t count) {
    std::string whole;
    for (std::size_t i = 0; i < count; ++i) appendPart(whole, i);
    return whole;
}

} // namespace

// Short texts are written on the calling thread, long ones on several threads; both join, block by
// block in order, to what writing every part in turn gives.
TEST(PartsInOrder, TakesTheBlocksInPartOrder) {
    struct Case {
        std::size_t count;
        std::size_t perBlock;
    };
    for (const Case& c : {Case{0, 8}, Case{1, 8}, Case{8, 8}, Case{9, 8}, Case{31, 8}, Case{20'000, 16},
                          Case{20'001, 7}, Case{5, 0}}) {
        SCOPED_TRACE(std::to_string(c.count) + " parts by " + std::to_string(c.perBlock));
        std::string joined;
        std::vector<std::size_t> blockSizes;
        writePartsInOrder(
            c.count, c.perBlock,
            [](std::size_t first, std::size_t last, std::string& out) {
                EXPECT_TRUE(out.empty());
                for (std::size_t i = first; i < last; ++i) appendPart(out, i);
            },
            [&](std::string_view text) {
                joined += text;
                blockSizes.push_back(text.size());
            });
        EXPECT_EQ(joined, partsInTurn(c.count));
        const std::size_t perBlock = c.perBlock == 0 ? 1 : c.perBlock;
        EXPECT_EQ(blockSizes.size(), (c.count + perBlock - 1) / perBlock);
    }
}

// A write that throws ends the text at its block: the blocks before it are taken, none after,
// and its error is the one the caller gets. A take that throws ends the writing as well.
TEST(PartsInOrder, AFailureEndsTheTextAtItsBlock) {
    for (const std::size_t failing : {std::size_t{0}, std::size_t{3}, std::size_t{400}}) {
        SCOPED_TRACE(failing);
        std::string joined;
        EXPECT_THROW(writePartsInOrder(
                         10'000, 10,
                         [&](std::size_t first, std::size_t last, std::string& out) {
                             if (first / 10 == failing) throw std::runtime_error("block");
                             for (std::size_t i = first; i < last; ++i) appendPart(out, i);
                         },
                         [&](std::string_view text) { joined += text; }),
                     std::runtime_error);
        EXPECT_EQ(joined, partsInTurn(failing * 10));
    }

    std::atomic<std::size_t> written{0};
    std::size_t taken = 0;
    EXPECT_THROW(writePartsInOrder(
                     100'000, 10,
                     [&](std::size_t first, std::size_t last, std::string& out) {
                         written += last - first;
                         for (std::size_t i = first; i < last; ++i) appendPart(out, i);
                     },
                     [&](std::string_view) {
                         if (++taken == 5) throw std::logic_error("take");
                     }),
                 std::logic_error);
    EXPECT_EQ(taken, 5U);
    // Only a few blocks are written ahead of the one taken last.
    EXPECT_LT(written.load(), std::size_t{1'000});
}
