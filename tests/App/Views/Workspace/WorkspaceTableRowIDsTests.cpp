#include "App/Views/Workspace/WorkspaceTableRowIDs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename {
namespace {

std::vector<std::string_view> viewsOf(const std::vector<std::string>& ids) {
    return std::vector<std::string_view>(ids.begin(), ids.end());
}

void expectHolds(const WorkspaceTableRowIDs& list, const std::vector<std::string>& expected) {
    ASSERT_EQ(list.size(), expected.size());
    EXPECT_EQ(list.empty(), expected.empty());
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(list[i], expected[i]) << "at " << i;
    const auto views = list.views();
    EXPECT_TRUE(std::equal(views.begin(), views.end(), expected.begin(), expected.end()));
}

// Inserts at the front, in the middle and at the end, erasures of every kind and reassignments,
// chosen at random, leave the list holding what a plain list of strings holds after the same
// steps; ids of different lengths (an empty one too) and ids that are prefixes of one another
// are told apart by `find`.
TEST(WorkspaceTableRowIDs, HoldsWhatAListOfStringsHoldsAfterTheSameEdits) {
    std::mt19937 random(49);
    int made = 0;
    const auto makeIDs = [&](std::size_t count) {
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < count; ++i) {
            const int n = made++;
            // Lengths 0 to 40: "", "1", "2-2", … and a 36-character form like the rows' own.
            switch (n % 4) {
            case 0: ids.push_back(std::string(static_cast<std::size_t>(n % 41), 'a') + std::to_string(n)); break;
            case 1: ids.push_back("ID-" + std::to_string(n)); break;
            case 2: ids.push_back("ID-" + std::to_string(n) + "-0000-0000-0000-000000000000"); break;
            default: ids.push_back(n == 3 ? std::string() : std::to_string(n)); break;
            }
        }
        return ids;
    };
    WorkspaceTableRowIDs list;
    std::vector<std::string> oracle;
    for (int step = 0; step < 400; ++step) {
        const int kind = static_cast<int>(random() % 10);
        if (kind < 5) {
            const auto ids = makeIDs(random() % 40);
            const std::size_t at = oracle.empty() ? 0 : random() % (oracle.size() + 1);
            const std::size_t first = kind == 0 ? oracle.size() : at; // at the end often
            list.insert(first, viewsOf(ids));
            oracle.insert(oracle.begin() + static_cast<std::ptrdiff_t>(first), ids.begin(), ids.end());
        } else if (kind < 9) {
            if (oracle.empty()) continue;
            const std::size_t first = random() % oracle.size();
            const std::size_t count = 1 + random() % std::min<std::size_t>(oracle.size() - first, 30);
            list.erase(first, count);
            oracle.erase(oracle.begin() + static_cast<std::ptrdiff_t>(first),
                         oracle.begin() + static_cast<std::ptrdiff_t>(first + count));
        } else {
            oracle = makeIDs(random() % 60);
            list.assign(viewsOf(oracle));
        }
        expectHolds(list, oracle);
        if (!oracle.empty()) {
            const std::size_t probe = random() % oracle.size();
            const auto expected = static_cast<std::size_t>(
                std::find(oracle.begin(), oracle.end(), oracle[probe]) - oracle.begin());
            EXPECT_EQ(list.find(oracle[probe]), expected);
        }
        EXPECT_EQ(list.find("not listed"), WorkspaceTableRowIDs::npos);
    }
}

// The ids are copied: the strings they were read from may change or go away.
TEST(WorkspaceTableRowIDs, KeepsItsOwnCopyOfTheIds) {
    WorkspaceTableRowIDs list;
    {
        std::vector<std::string> ids{"first-row-id-long-enough-to-live-on-the-heap", "b"};
        list.insert(0, 2, [&](std::size_t i) { return std::string_view(ids[i]); });
        ids[0].assign(ids[0].size(), 'x');
    }
    expectHolds(list, {"first-row-id-long-enough-to-live-on-the-heap", "b"});
    list.erase(0, 2);
    expectHolds(list, {});
    list.erase(0, 1); // nothing to erase
    expectHolds(list, {});
}

} // namespace
} // namespace LQBatchRename
