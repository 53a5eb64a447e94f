/*
 * Checks isForbiddenFileNameCharacter on single code points: U+0000 to U+001F, U+007F and nine
 * ASCII punctuation marks are refused, while the space, the dot, U+0080, U+0085 and the full-width
 * look-alikes of colon and slash pass.
 */
#include "Packages/BatchRenameCore/OperationContracts/FileNameCharacters.h"

#include <gtest/gtest.h>

namespace BatchRenameCore {
namespace {

TEST(FileNameCharacters, RefusesControlsDeleteAndTheNinePunctuationMarksOnly) {
    for (char32_t c = 0; c <= 0x1F; ++c) EXPECT_TRUE(isForbiddenFileNameCharacter(c)) << static_cast<unsigned>(c);
    for (const char32_t c : {U'<', U'>', U':', U'"', U'/', U'\\', U'|', U'?', U'*', U'\x7F'})
        EXPECT_TRUE(isForbiddenFileNameCharacter(c)) << static_cast<unsigned>(c);
    for (const char32_t c : {U' ', U'.', U'-', U'_', U'a', U'Z', U'0', U'\'', U'~', U'\x80', U'\x85', U'：', U'／', U'文', U'\U0001F600'})
        EXPECT_FALSE(isForbiddenFileNameCharacter(c)) << static_cast<unsigned>(c);
}

} // namespace
} // namespace BatchRenameCore
