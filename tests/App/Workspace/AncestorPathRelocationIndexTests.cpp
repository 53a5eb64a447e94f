/*
 * These tests check how a path is rewritten when folders above it have been renamed. A table fixes
 * the rule for chosen cases such as nested, swapped and duplicate renames. A randomised test then
 * compares the index, and the function that takes a plain list of pairs, with the rule written out
 * as a loop.
 */
#include "App/Workspace/AncestorPathRelocationV1.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

namespace Relocation = AncestorPathRelocationV1;

struct Case {
    const char* name;
    std::vector<Relocation::Pair> pairs;
    std::string item;
    std::string expected;
    // False when just the item's own folder is in the pairs, since a folder does not count as its
    // own ancestor.
    bool hasRenamedAncestor;
};

class AncestorPathRelocationIndex : public ::testing::TestWithParam<Case> {};

TEST_P(AncestorPathRelocationIndex, RelocatesUnderTheRenamedAncestorsOfTheItem) {
    const Case& c = GetParam();
    const Relocation::Index index(c.pairs);
    EXPECT_EQ(index.relocating(c.item), c.expected);
    EXPECT_EQ(index.hasRenamedAncestor(c.item), c.hasRenamedAncestor);
}

// In the case recorded under the old parent, /r/a/c/x.txt first becomes /r/a/d/x.txt and then
// /r/b/d/x.txt. Under the new parent the first step already gives /r/b/d/x.txt, which /r/a no
// longer holds, so it stops there. The last argument turns each case name into the test name, so
// names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, AncestorPathRelocationIndex,
    ::testing::Values(
        Case{"Child", {{"/r/a", "/r/b"}}, "/r/a/x.txt", "/r/b/x.txt", true},
        Case{"SiblingSharingAPrefixStays", {{"/r/a", "/r/z"}}, "/r/ab/x.txt", "/r/ab/x.txt", false},
        Case{"PrefixOfTheLongerSibling", {{"/r/ab", "/r/z"}}, "/r/a/x.txt", "/r/a/x.txt", false},
        Case{"TheFolderItselfDoesNotMove", {{"/r/a", "/r/b"}}, "/r/a/", "/r/a/", false},
        Case{"FolderKeepsItsSlash", {{"/r/a", "/r/b"}}, "/r/a/c/", "/r/b/c/", true},
        // A folder renamed inside a renamed folder, its committed location already under the new
        // parent: the deepest renamed ancestor wins.
        Case{"NestedRenameCommittedUnderTheNewParent",
             {{"/r/a", "/r/b"}, {"/r/a/c", "/r/b/d"}},
             "/r/a/c/x.txt",
             "/r/b/d/x.txt",
             true},
        // The same batch recorded with parents as they were before the batch: composed inner first.
        Case{"NestedRenameRecordedUnderTheOldParent",
             {{"/r/a", "/r/b"}, {"/r/a/c", "/r/a/d"}},
             "/r/a/c/x.txt",
             "/r/b/d/x.txt",
             true},
        Case{"SwappedNamesDoNotChase", {{"/r/a", "/r/b"}, {"/r/b", "/r/a"}}, "/r/b/x", "/r/a/x", true},
        Case{"OfTwoPairsForOneFolderTheEarlierWins", {{"/r/a", "/r/b"}, {"/r/a", "/r/c"}}, "/r/a/x", "/r/b/x", true},
        Case{"UnstandardizedInput", {{"/r/./a/", "/r/b//"}}, "/r/a/../a/x", "/r/b/x", true},
        Case{"Root", {{"/", "/s"}}, "/x", "/s/x", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The index answers what the plain list of pairs answers, on random nested trees.
TEST(AncestorPathRelocationIndexAgreement, MatchesTheRuleOverTheWholeListOfPairs) {
    // The fixed seed gives the same trees on every run, so a failure can be repeated.
    std::mt19937 random(21);
    // The names a, ab and "a b" share a prefix, which exposes matching by characters instead of by
    // whole path components.
    const std::vector<std::string> names{"a", "ab", "b", "a b", "c"};
    auto pathOfDepth = [&](int depth) {
        std::string path = "/t";
        for (int i = 0; i < depth; ++i) path += "/" + names[random() % names.size()];
        return path;
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<Relocation::Pair> pairs;
        const int count = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < count; ++i) {
            const std::string from = pathOfDepth(1 + static_cast<int>(random() % 3));
            // Just the last component changes, so the parent is recorded as it was before the
            // batch. With i = 2, /t/a/b becomes /t/a/renamed2. Two pairs may share a source.
            pairs.emplace_back(from, from.substr(0, from.rfind('/')) + "/renamed" + std::to_string(i));
        }
        const Relocation::Index index(pairs);
        for (int probe = 0; probe < 20; ++probe) {
            const std::string item = pathOfDepth(1 + static_cast<int>(random() % 4));
            // The rule written out: the pairs that hold the item, innermost first.
            std::string expected = item;
            // Ancestors of one item have different lengths, so counting down visits the innermost
            // first.
            for (std::size_t length = item.size(); length > 0; --length) {
                for (const auto& [from, to] : pairs) {
                    if (from.size() != length || !Relocation::isAncestor(from, item)) continue;
                    // The second check uses the path rewritten so far. After one pair has renamed
                    // a folder, a later duplicate no longer matches, so the earlier one wins.
                    if (Relocation::isAncestor(from, expected)) expected = to + expected.substr(from.size());
                }
            }
            EXPECT_EQ(index.relocating(item), expected) << item;
            EXPECT_EQ(Relocation::relocating(item, pairs), expected) << item;
        }
    }
}

} // namespace
} // namespace LQBatchRename
