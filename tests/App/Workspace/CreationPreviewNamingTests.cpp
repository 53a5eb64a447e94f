/*
 * Checks the naming helpers behind creation previews: random tokens, letter tokens and formatted
 * dates. Random tests pass a scripted source, so a token can be worked out by hand from its 64-bit
 * draws; one test leaves the source out and can check only the alphabet. Date tests build fixed
 * UTC moments and name the time zone, so the results do not depend on the machine's zone.
 */
#include "App/Workspace/CreationPreviewNaming.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <limits>
#include <string>

namespace LQBatchRename {
namespace {

using namespace BatchRenameCore;
using namespace std::chrono;

// Hands out the scripted values in order, then repeats the last one.
class ScriptedRandom final : public WorkspaceRandomSource {
public:
    // The list must not be empty, since front() on an empty deque is undefined. One value is
    // enough for any number of draws.
    explicit ScriptedRandom(std::deque<std::uint64_t> values) : m_values(std::move(values)) {}
    std::uint64_t nextUInt64() override {
        // Counts repeats of the last value too, so a test can tell how many draws were rejected.
        ++draws;
        if (m_values.size() > 1) {
            const auto v = m_values.front();
            m_values.pop_front();
            return v;
        }
        return m_values.front();
    }
    int draws = 0;

private:
    std::deque<std::uint64_t> m_values;
};

TEST(CreationPreviewNaming, RandomTokenWidthIsClampedToOneThroughTwelve)
{
    // The single value repeats, so it has to be one the digit alphabet accepts; a lone 0 to 5
    // would be rejected on every repeat.
    ScriptedRandom random({42});
    EXPECT_EQ(CreationPreviewNaming::makeRandomToken(0, WorkspaceRandomRule::digits, random).size(), 1U);
    EXPECT_EQ(CreationPreviewNaming::makeRandomToken(-3, WorkspaceRandomRule::digits, random).size(), 1U);
    EXPECT_EQ(CreationPreviewNaming::makeRandomToken(12, WorkspaceRandomRule::digits, random).size(), 12U);
    EXPECT_EQ(CreationPreviewNaming::makeRandomToken(20, WorkspaceRandomRule::digits, random).size(), 12U);
}

TEST(CreationPreviewNaming, RandomTokenIndexesTheLowerCaseAlphabets)
{
    // Draws above the rejected stretch (2^64 mod size) index the alphabet by draw mod size.
    ScriptedRandom digits({1000, 1001, 1009});
    EXPECT_EQ(CreationPreviewNaming::makeRandomToken(3, WorkspaceRandomRule::digits, digits), "019");
    // 100 mod 26 = 22 gives "w", 25 gives "z", and 26 wraps to 0, "a".
    ScriptedRandom letters({100, 25, 26});
    EXPECT_EQ(CreationPreviewNaming::makeRandomToken(3, WorkspaceRandomRule::letters, letters), "wza");
    // The multiples of 36 vanish in the modulo and only lift the draws over the rejected stretch,
    // leaving indexes 0, 9, 10 and 35: digits come first, then letters.
    ScriptedRandom mixed({0 + 36 * 1000, 9 + 36 * 1000, 10 + 36 * 1000, 35 + 36 * 1000});
    EXPECT_EQ(CreationPreviewNaming::makeRandomToken(4, WorkspaceRandomRule::digitsAndLetters, mixed), "09az");
}

TEST(CreationPreviewNaming, RandomDrawRejectsTheBiasedStretchInsteadOfFoldingIt)
{
    // 2^64 mod 10 = 6: the draws 0 to 5 would make the digits 0 to 5 more likely, so they are
    // drawn again; a plain modulo would have written "3".
    ScriptedRandom random({3, 5, 17});
    EXPECT_EQ(CreationPreviewNaming::makeRandomToken(1, WorkspaceRandomRule::digits, random), "7");
    EXPECT_EQ(random.draws, 3);
    // 2^64 mod 36 = 16.
    ScriptedRandom mixed({15, 16});
    // 15 is rejected and 16 is the first draw accepted; index 16 is the seventh letter after the
    // ten digits.
    EXPECT_EQ(CreationPreviewNaming::makeRandomToken(1, WorkspaceRandomRule::digitsAndLetters, mixed), "g");
    EXPECT_EQ(mixed.draws, 2);
    // The rejected stretch lies at the bottom of the range, so the largest draw is used at once.
    ScriptedRandom top({std::numeric_limits<std::uint64_t>::max()});
    // 2^64 - 1 mod 26 = 15 -> "p".
    EXPECT_EQ(CreationPreviewNaming::makeRandomToken(1, WorkspaceRandomRule::letters, top), "p");
}

TEST(CreationPreviewNaming, SystemRandomTokensStayInTheirAlphabets)
{
    for (int i = 0; i < 50; ++i) {
        const std::string letters = CreationPreviewNaming::makeRandomToken(12, WorkspaceRandomRule::letters);
        EXPECT_EQ(letters.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << letters;
        const std::string mixed = CreationPreviewNaming::makeRandomToken(12, WorkspaceRandomRule::digitsAndLetters);
        EXPECT_EQ(mixed.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos) << mixed;
    }
}

TEST(CreationPreviewNaming, LetterTokens)
{
    // There is no zero digit: 26 is "z", 27 carries to "aa", and 703 = 26*26 + 26 + 1 is "aaa".
    // Values below one count as one, and the largest integer must come through without overflow.
    const std::pair<std::int64_t, const char*> table[] = {
        {1, "a"},   {26, "z"},   {27, "aa"},   {28, "ab"}, {52, "az"}, {53, "ba"}, {702, "zz"},
        {703, "aaa"}, {0, "a"}, {-9, "a"}, {std::numeric_limits<std::int64_t>::max(), "crpxnlskvljfhg"},
    };
    for (const auto& [value, token] : table) EXPECT_EQ(CreationPreviewNaming::letterToken(value), token) << value;
}

RuleDate at(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
    return time_point_cast<milliseconds>(sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} +
                                         seconds{ss});
}

TEST(CreationPreviewNaming, DatesInEveryFormat)
{
    const RuleTimeZone utc{"UTC"};
    const RuleDate date = at(2000, 1, 1, 16, 0, 0);
    const std::pair<WindowsDateFormat, const char*> table[] = {
        {WindowsDateFormat::dashedDate, "2000-01-01"},
        {WindowsDateFormat::chineseDate, "2000年1月1日"},
        {WindowsDateFormat::compactDate, "20000101"},
        {WindowsDateFormat::quotedTime, "2000-01-01 16'00'00"},
        {WindowsDateFormat::dashedDateTime, "2000-01-01-16-00-00"},
        {WindowsDateFormat::chineseDateTime, "2000年01月01日 16时00分00秒"},
        {WindowsDateFormat::compactDateTime, "20000101160000"},
    };
    for (const auto& [format, text] : table) EXPECT_EQ(CreationPreviewNaming::formatDate(date, format, utc), text);

    // Single-digit fields show the difference in padding: chineseDate writes 3月5日, chineseDateTime
    // writes 03月05日.
    const RuleDate march = at(2024, 3, 5, 7, 8, 9);
    EXPECT_EQ(CreationPreviewNaming::formatDate(march, WindowsDateFormat::chineseDate, utc), "2024年3月5日");
    EXPECT_EQ(CreationPreviewNaming::formatDate(march, WindowsDateFormat::chineseDateTime, utc),
              "2024年03月05日 07时08分09秒");
}

TEST(CreationPreviewNaming, DatesFollowTheTimeZone)
{
    // 16:00 UTC is midnight of the next day in Shanghai (UTC+8), so both the day and the hour must
    // change.
    const RuleDate date = at(2000, 1, 1, 16, 0, 0);
    EXPECT_EQ(CreationPreviewNaming::formatDate(date, WindowsDateFormat::dashedDateTime, RuleTimeZone{"Asia/Shanghai"}),
              "2000-01-02-00-00-00");
}

} // namespace
} // namespace LQBatchRename
