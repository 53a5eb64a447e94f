/*
 * Tests the rule for file names at two levels: single code points through
 * isForbiddenFileNameCharacter, and whole names through fileNameProblems, whose result is asked
 * about one problem at a time with has.
 */
#include "Packages/BatchRenameCore/OperationContracts/FileNameRule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace BatchRenameCore {
namespace {

TEST(FileNameCharacters, RefusesControlsDeleteTheNinePunctuationMarksAndDirectionControlsOnly) {
    for (char32_t c = 0; c <= 0x1F; ++c) EXPECT_TRUE(isForbiddenFileNameCharacter(c)) << static_cast<unsigned>(c);
    for (const char32_t c : {U'<', U'>', U':', U'"', U'/', U'\\', U'|', U'?', U'*', U'\x7F'})
        EXPECT_TRUE(isForbiddenFileNameCharacter(c)) << static_cast<unsigned>(c);
    for (const char32_t c : {U' ', U'.', U'-', U'_', U'a', U'Z', U'0', U'\'', U'~', U'\x80', U'\x85', U'：', U'／', U'文', U'\U0001F600'})
        EXPECT_FALSE(isForbiddenFileNameCharacter(c)) << static_cast<unsigned>(c);
    // The controls of writing direction, which make a name show as another.
    for (const char32_t c : {U'\u061C', U'\u200E', U'\u200F', U'\u202A', U'\u202B', U'\u202C', U'\u202D', U'\u202E',
                             U'\u2066', U'\u2067', U'\u2068', U'\u2069'})
        EXPECT_TRUE(isForbiddenFileNameCharacter(c)) << static_cast<unsigned>(c);
    // Each of these sits just below a refused range (U+200D before U+200E, U+2029 before U+202A,
    // U+2065 before U+2066), so a range that starts one too early fails here.
    for (const char32_t c : {U'\u200D', U'\u2029', U'\u2065'}) EXPECT_FALSE(isForbiddenFileNameCharacter(c)) << static_cast<unsigned>(c);
}

// Callers report the first problem in their own order, so every problem of a name is reported.
TEST(FileNameRule, ReportsEveryProblemOfAName) {
    using P = FileNameProblem;
    struct Row {
        std::string name;
        std::vector<P> problems;
    };
    // The third row is 257 bytes long. In the fourth, the literal is split so that the letter a is
    // not read as part of the hex escape.
    const std::vector<Row> rows = {
        {"", {P::empty}},
        {". a:\xFF.", {P::leadingDot, P::forbiddenCharacter, P::notUTF8, P::trailingDot}},
        {" " + std::string(255, 'a') + "\t", {P::surroundingWhiteSpace, P::forbiddenCharacter, P::tooLong}},
        {"\xE3\x80\x80" "a", {P::surroundingWhiteSpace}},
        {"a\xE3\x80", {P::notUTF8}}, // a cut sequence at the end is not white space
    };
    const std::vector<P> all = {P::empty, P::leadingDot, P::forbiddenCharacter, P::notUTF8,
                                P::surroundingWhiteSpace, P::trailingDot, P::tooLong};
    for (const Row& row : rows) {
        const FileNameProblems problems = fileNameProblems(row.name);
        // Goes through all problems, not just the row's own, so a problem reported without cause
        // fails as well as a missing one.
        for (const P p : all) {
            const bool expected = std::find(row.problems.begin(), row.problems.end(), p) != row.problems.end();
            EXPECT_EQ(problems.has(p), expected) << row.name.substr(0, 12) << " problem " << static_cast<unsigned>(p);
        }
    }
}

} // namespace
} // namespace BatchRenameCore
