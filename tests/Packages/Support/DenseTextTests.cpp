#include "Packages/Support/DenseText.h"

#include <gtest/gtest.h>

#include <string>

namespace BatchRenameCore {
namespace {

using DenseText::UUIDTail;

constexpr const char* kUpper = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
constexpr const char* kLower = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";

struct Case {
    const char* name;
    std::string text;
    std::string previous;
    UUIDTail tail;
    std::size_t shared;
    std::size_t storedSize;
};

class DenseTextEntry : public ::testing::TestWithParam<Case> {};

// Every text decodes to exactly its bytes after the text before it, holding only what differs
// from that one and a UUID in one case as its 16 bytes.
TEST_P(DenseTextEntry, DecodesToExactlyTheTextAndHoldsOnlyWhatDiffers) {
    const Case& c = GetParam();
    const DenseText::Entry entry = DenseText::entryOf(c.text, c.previous);
    EXPECT_EQ(entry.tail, c.tail);
    EXPECT_EQ(entry.shared, c.shared);
    EXPECT_EQ(entry.storedSize(), c.storedSize);
    std::string store = "xyz"; // what came before in the store is left alone
    DenseText::append(store, c.text, entry);
    ASSERT_EQ(store.size(), 3 + entry.storedSize());
    std::string decoded = c.previous;
    DenseText::decode(decoded, entry, store.data() + 3);
    EXPECT_EQ(decoded, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DenseTextEntry,
    ::testing::Values(
        Case{"EmptyAfterNothing", "", "", UUIDTail::none, 0, 0},
        Case{"EmptyAfterAText", "", "/a/b", UUIDTail::none, 0, 0},
        Case{"SharesEverything", "/a/b", "/a/b", UUIDTail::none, 4, 0},
        Case{"SharesNothing", "/a/b", "x/a", UUIDTail::none, 0, 4},
        Case{"PrefixOfThePrevious", "/a", "/a/b", UUIDTail::none, 2, 0},
        Case{"LongerThanThePrevious", "/a/b/c", "/a/b", UUIDTail::none, 4, 2},
        // The shared bytes end inside a character; the character is whole again when decoded.
        Case{"SplitsACharacter", "/\xe6\x96\x87", "/\xe6\x96\x88", UUIDTail::none, 3, 1},
        Case{"UpperCaseUUID", kUpper, "", UUIDTail::upperCase, 0, 16},
        Case{"LowerCaseUUID", kLower, "", UUIDTail::lowerCase, 0, 16},
        Case{"UUIDAfterAPrefix", std::string("source:") + kLower, "source:ffff", UUIDTail::lowerCase, 7, 16},
        Case{"UUIDEqualToThePrevious", kUpper, kUpper, UUIDTail::upperCase, 0, 16},
        Case{"DigitsOnlyUUID", "01234567-8901-2345-6789-012345678901", "", UUIDTail::upperCase, 0, 16},
        // Forms the UUID type would not write again are held as text.
        Case{"MixedCaseUUID", "0F1E2D3C-4B5A-6978-8796-a5b4c3d2e1f0", "", UUIDTail::none, 0, 36},
        Case{"UUIDWithoutDashes", "0F1E2D3C4B5A69788796A5B4C3D2E1F00000", "", UUIDTail::none, 0, 36},
        Case{"UUIDFollowedByText", std::string(kUpper) + ".txt", "", UUIDTail::none, 0, 40},
        Case{"NonASCIIBeforeAUUID", std::string("\xe6\x96\x87/") + kUpper, "\xe6\x96\x87", UUIDTail::upperCase, 3, 17}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace BatchRenameCore
