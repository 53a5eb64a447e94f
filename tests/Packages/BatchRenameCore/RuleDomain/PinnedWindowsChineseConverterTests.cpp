/*
 * Checks conversion of Chinese text to pinyin and between simplified and traditional script,
 * together with the pinned table behind the pinyin. The table tests fix the order of the rows and
 * some of their characters, then recompute each answer from the raw rows and overrides and compare
 * it with the lookup. The converter tests work on whole strings, where text that cannot be
 * converted must come through unchanged. The last test shares one converter between threads.
 */
#include "Packages/BatchRenameCore/RuleDomain/PinnedWindowsChineseConverter.h"

#include "Packages/BatchRenameCore/RuleDomain/PinnedPinyinTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace BatchRenameCore {
namespace {

// A plain UTF-8 decoder for well-formed data, independent of the code under test.
std::vector<char32_t> codePoints(std::string_view text) {
    std::vector<char32_t> out;
    // The input must be well-formed, because continuation bytes are read without a bounds check.
    // The lead byte gives their number, and the shifted mask keeps its payload bits. For 中, bytes
    // E4 B8 AD, extra is 2 and the mask 0x0F: 0x4, then 0x138, then 0x4E2D.
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        out.push_back(c);
        // Skips the lead byte and its continuation bytes, so i stands on a lead byte again.
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

struct PinyinCase {
    const char* name;
    std::string input;
    std::string expected;
};

class PinyinConversion : public ::testing::TestWithParam<PinyinCase> {};

// Syllables are joined without spaces or tone marks, and ü is written as v, so 女儿 gives "nver".
TEST_P(PinyinConversion, GivesPinnedSyllables) {
    const PinnedWindowsChineseConverter converter;
    EXPECT_EQ(converter.pinyin(GetParam().input), GetParam().expected);
}

// Each character has one fixed reading whatever its neighbours: 行 is "xing" alone and in 银行 alike.
// A character joined to a combining mark, a joiner or a prepended sign stays as it is, while its
// neighbour still converts. In the escapes, \U takes exactly eight digits, so the "b" after
// U+2A6A5 is a letter of its own; \x takes every hex digit that follows, so the next character
// must not be one.
INSTANTIATE_TEST_SUITE_P(
    Table, PinyinConversion,
    ::testing::Values(
        PinyinCase{"Zhong", "重", "zhong"}, PinyinCase{"Xing", "行", "xing"}, PinyinCase{"Chang", "长", "chang"},
        PinyinCase{"Yue", "乐", "yue"}, PinyinCase{"Liao", "了", "liao"}, PinyinCase{"Huan", "还", "huan"},
        PinyinCase{"Dou", "都", "dou"}, PinyinCase{"He", "和", "he"}, PinyinCase{"Jiao", "觉", "jiao"},
        PinyinCase{"Shuo", "说", "shuo"}, PinyinCase{"Zhuo", "着", "zhuo"}, PinyinCase{"Ya", "吖", "ya"},
        PinyinCase{"HaFromOverride", "鎺", "ha"}, PinyinCase{"HeOverFirstRow", "呵", "he"},
        PinyinCase{"UmlautAsV", "女儿", "nver"}, PinyinCase{"Lvse", "绿色", "lvse"},
        PinyinCase{"Zhongqing", "重庆", "zhongqing"}, PinyinCase{"NoContext", "银行", "yinxing"},
        PinyinCase{"NoContextChangda", "长大", "changda"}, PinyinCase{"LatinKept", "Photo 中文", "Photo zhongwen"},
        PinyinCase{"TrailingLatin", "中文abc", "zhongwenabc"}, PinyinCase{"AsciiUnchanged", "ABC 123", "ABC 123"},
        PinyinCase{"Empty", "", ""}, PinyinCase{"KanaUnchanged", "の", "の"},
        PinyinCase{"PunctuationKept", "《中文》-01.备份", "《zhongwen》-01.beifen"},
        PinyinCase{"Bopomofo", "ㄚㄝ", "yaye"},
        // Characters outside the Basic Multilingual Plane (two UTF-16 units).
        PinyinCase{"ExtensionB", "\U00020000", "he"}, PinyinCase{"ExtensionBBetweenLatin", "a\U0002A6A5b", "azheb"},
        // A compatibility ideograph reads as the unified ideograph it stands for (U+F900 -> U+8C48).
        PinyinCase{"CompatibilityIdeograph", "\uF900", "qi"},
        // Only whole user-perceived characters convert.
        PinyinCase{"CombiningMarkKeepsCharacter", "中\u0301文", "中\u0301wen"},
        PinyinCase{"JoinerKeepsCharacter", "中\u200D文", "中\u200Dwen"},
        PinyinCase{"PrependKeepsCharacter", "\u0600中文", "\u0600中wen"},
        PinyinCase{"InvalidBytesKept", "中\xFF文", "zhong\xFFwen"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PinnedWindowsChineseConverter, ReportsItsDataVersionThroughThePort) {
    const PinnedWindowsChineseConverter pinned;
    // The call goes through the interface, so it checks the version that users of the port see.
    const ChineseConverting& converter = pinned;
    EXPECT_EQ(converter.dataVersion(), "lqbr-chineseconvert-unihan15-v1");
    EXPECT_EQ(PinnedPinyinTable::unihanVersion, "15.0.0");
}

// The order is part of the data and is not alphabetical. A character without an override takes the
// first row that holds it, so moving a row could change readings.
TEST(PinnedPinyinTable, RowsAreTheSyllablesInLookupOrder) {
    // The adjacent literals are joined into one string. Each line but the last needs its trailing
    // space, or two syllables would merge into one word.
    const std::string expected =
        "a ao ang ai an bai ba ban bang bao ben bei beng bi bian biao bie bin bing bo bu ca cai can cang cao ce cen "
        "ceng cha chai chan chang che chao chen cheng chi chong chou chua chu chuan chuang chuai chui chun cong ci "
        "chuo cu cou cun cuan cui cuo da dang dan dai de dao dei deng den dia di die diao dian diu ding du dou dong "
        "dui duan duo dun e en ei eng er fa fang fan feng fen fei fou fo fu ga gai gang gan gao gei ge geng gen gu "
        "gou gong guai gua guan gui guang gun guo han hai ha hao hang hen hei he hong heng hu hua huan huai hou hun "
        "huang huo hui ji jiang jie jiao jian jia jiu ju jiong jing jin jun juan jue ka kai ken kao kan ke kang kua "
        "ku kou kong keng kuan kuai kui kuang kun kuo lan la lai lang lao leng le li lei lia lian liang liao lie lin "
        "liu ling long lou lu lv luan lue lve lun luo m mai ma man mang mao mei me men meng mi mian miao min mie "
        "ming miu mo mou mu na nai nan nao nang ne nei nen neng ng ni nian niang niao nie nin ning niu nou nong nu "
        "nv nuan nun nve nuo ou o pa pai pan pang pao pei pen pi peng pian piao pie ping pin po pou pu qi qia qian "
        "qing qie qin qiao qiang qiu qu que qiong quan qun rao rang ran re reng ren rong ri rou ru rui ruan run ruo "
        "sang san sai sa sao seng sen se sha shai shang shan she shao shei shen shou shi sheng shu shua shuang shuan "
        "shuai shui shun song shuo si sou su suan sui sun suo ta tan tai tao tang te teng tiao tian ti tie tou tu "
        "tong ting tuan tun tui tuo wa wai wei wang wen wan weng wo wu xi xia xian xiang xiao xing xin xie xiong xu "
        "xiu xue xuan xun ya yan yao yang ye yi yin ying yo yong you yue yuan yu yun za zan zao zang zai ze zeng zen "
        "zei zha zhai zhan zhao zhang zhe zhei zhong zheng zhi zhou zhua zhu zhen zhuai zhui zhuang zhuan zhun zhuo "
        "zou zong zi zu zun zui zuan zuo";
    std::istringstream words(expected);
    std::vector<std::string> syllables{std::istream_iterator<std::string>(words), {}};
    const auto rows = PinnedPinyinTable::rows();
    // Both sizes are fatal checks, because the loop indexes both sequences with the same counter.
    ASSERT_EQ(rows.size(), 411u);
    ASSERT_EQ(syllables.size(), 411u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].syllable, syllables[i]) << "row " << i;
    }
}

TEST(PinnedPinyinTable, RowsHoldTheirPinnedCharacters) {
    // These are characters a row must at least hold, not its full content. 呵 is listed for four
    // rows, "a", "ha", "he" and "ke", which makes it a test of the override: its reading is "he"
    // although "a" comes first.
    const std::map<std::string, std::string> pinned{
        {"a", "吖阿呵啊腌锕錒嗄厑"}, {"ang", "肮骯卬仰岇昂昻枊盎醠"}, {"ng", "嗯唔"}, {"m", "呒呣姆"},
        {"ei", "欸誒"}, {"shei", "谁"}, {"zhei", "这"}, {"nve", "疟虐"}, {"neng", "能"},
        {"ya", "ㄚ"}, {"ye", "ㄝ"}, {"ha", "呵"}, {"he", "呵"}, {"ke", "呵"}};
    for (const auto& row : PinnedPinyinTable::rows()) {
        const auto it = pinned.find(std::string(row.syllable));
        // Rows without an entry are not checked here.
        if (it == pinned.end()) {
            continue;
        }
        const auto held = codePoints(row.characters);
        const std::set<char32_t> set(held.begin(), held.end());
        for (char32_t c : codePoints(it->second)) {
            EXPECT_TRUE(set.count(c)) << "row " << row.syllable << " lacks U+" << std::hex << std::uppercase
                                      << static_cast<std::uint32_t>(c);
        }
    }
}

// Every character of the data must give what a plain reading of it gives: the first override
// piece of its key, else the first row (in table order) that holds it.
TEST(PinnedPinyinTable, IndexAnswersAsTheOverridesAndTheRowScan) {
    std::map<char32_t, std::string> overrides;
    std::string_view text = PinnedPinyinTable::overrideText();
    // The text is a list of key=syllable pieces separated by bars. After the last piece no bar is
    // found: substr(0, npos) takes all that is left, and the rest becomes empty, which ends the
    // loop.
    while (!text.empty()) {
        const std::size_t bar = text.find('|');
        const std::string_view piece = text.substr(0, bar);
        text = bar == std::string_view::npos ? std::string_view{} : text.substr(bar + 1);
        const std::size_t equals = piece.find('=');
        ASSERT_NE(equals, std::string_view::npos) << piece;
        const auto key = codePoints(piece.substr(0, equals));
        ASSERT_EQ(key.size(), 1u) << piece;
        // emplace() keeps an existing entry, so the first piece wins when a key occurs twice.
        overrides.emplace(key[0], std::string(piece.substr(equals + 1)));
    }

    // Rows in table order: the first row that holds a character is the one a scan meets first.
    struct Seen {
        std::string_view firstRow;
        int rows = 0;
    };
    std::map<char32_t, Seen> seen;
    for (const auto& row : PinnedPinyinTable::rows()) {
        const auto held = codePoints(row.characters);
        // Without this, a repeated character would raise its count twice in one row and look as if
        // it stood in several.
        EXPECT_EQ(std::set<char32_t>(held.begin(), held.end()).size(), held.size())
            << "a character occurs twice in row " << row.syllable;
        for (char32_t c : held) {
            Seen& s = seen[c];
            // The count is zero only at the first meeting, so firstRow is set once and later rows
            // merely add to the count.
            if (s.rows++ == 0) {
                s.firstRow = row.syllable;
            }
        }
    }

    std::size_t checked = 0;
    for (const auto& [c, s] : seen) {
        const auto override = overrides.find(c);
        // A character in several rows has more than one candidate reading, so the data must name
        // one explicitly instead of leaving it to the row order.
        if (s.rows > 1) {
            EXPECT_NE(override, overrides.end()) << "U+" << std::hex << static_cast<std::uint32_t>(c)
                                                 << " is in several rows without override";
        }
        const std::string expected = override != overrides.end() ? override->second : std::string(s.firstRow);
        const auto actual = PinnedPinyinTable::syllable(c);
        ASSERT_TRUE(actual.has_value()) << "U+" << std::hex << static_cast<std::uint32_t>(c);
        EXPECT_EQ(*actual, expected) << "U+" << std::hex << static_cast<std::uint32_t>(c);
        ++checked;
    }
    // Asks for the overrides on their own as well, so that a key found in no row is covered too.
    for (const auto& [c, value] : overrides) {
        EXPECT_EQ(PinnedPinyinTable::syllable(c), std::optional<std::string_view>(value));
    }
    // Guards against an empty or cut-down table, for which the loops above would pass with little
    // or nothing compared.
    EXPECT_GT(checked, 20000u);
}

TEST(PinnedPinyinTable, CharactersOutsideTheDataHaveNoSyllable) {
    // The last two values are the highest Unicode code point and the number just past it. No
    // character literal can express the latter, so it is written as an integer; the lookup must
    // answer it with no syllable as well.
    for (char32_t c : {U'A', U' ', U'\u306E', U'\U0001F600', U'\U0010FFFF', char32_t{0x110000}}) {
        EXPECT_FALSE(PinnedPinyinTable::syllable(c).has_value()) << std::hex << static_cast<std::uint32_t>(c);
    }
}

struct ScriptCase {
    const char* name;
    std::string simplified;
    std::string traditional;
};

class ScriptConversion : public ::testing::TestWithParam<ScriptCase> {};

// Each row is used in both directions, so it may only hold text whose characters map back to where
// they came from.
TEST_P(ScriptConversion, ConvertsBothWays) {
    const PinnedWindowsChineseConverter converter;
    EXPECT_EQ(converter.traditional(GetParam().simplified), GetParam().traditional);
    EXPECT_EQ(converter.simplified(GetParam().traditional), GetParam().simplified);
}

// Latin letters, digits and brackets stay in place around converted characters. The last row puts
// a character of two UTF-16 units before a converted one, so a conversion that loses count of
// units would show.
INSTANTIATE_TEST_SUITE_P(
    Table, ScriptConversion,
    ::testing::Values(ScriptCase{"Words", "简体中文", "簡體中文"},
                      ScriptCase{"InFileName", "IMG_2023 发展报告(终稿)", "IMG_2023 發展報告(終稿)"},
                      ScriptCase{"SharedCharacters", "中文", "中文"},
                      ScriptCase{"OutsideBasicPlane", "\U00020000简", "\U00020000簡"}),
    [](const auto& info) { return std::string(info.param.name); });

// The accented letter appears once precomposed and once as a letter with a combining mark; both
// must keep their form, so the conversion may not normalise. The bytes FF and FE are not valid
// UTF-8 and must survive unchanged.
TEST(PinnedWindowsChineseConverter, ScriptConversionLeavesOtherTextAlone) {
    const PinnedWindowsChineseConverter converter;
    for (const std::string& text : {std::string(""), std::string("Photo_01 (copy).JPG"),
                                   std::string("caf\u00E9 cafe\u0301 の 한글 😀 Ω"), std::string("bad\xFF\xFEtext")}) {
        EXPECT_EQ(converter.traditional(text), text);
        EXPECT_EQ(converter.simplified(text), text);
    }
}

TEST(PinnedWindowsChineseConverter, ConvertsFromManyThreadsAtOnce) {
    const PinnedWindowsChineseConverter converter;
    // Sized before the threads start and not resized, so each thread can write its own element
    // without a lock.
    std::vector<int> failures(6, 0);
    {
        // std::jthread joins in its destructor. The inner block therefore ends only when all
        // threads are done, and the counts can be read after it.
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < failures.size(); ++t) {
            // t is captured by value, because the loop changes it while earlier threads are
            // running. The shared converter and the counts are captured by reference.
            threads.emplace_back([&, t] {
                for (int i = 0; i < 100; ++i) {
                    // A comparison adds 1 for a wrong result and 0 otherwise, so a thread can
                    // count up to 300 failures.
                    failures[t] += converter.traditional("简体中文报告") != "簡體中文報告";
                    failures[t] += converter.simplified("簡體中文報告") != "简体中文报告";
                    failures[t] += converter.pinyin("重庆女儿") != "zhongqingnver";
                }
            });
        }
    }
    for (int f : failures) {
        EXPECT_EQ(f, 0);
    }
}

} // namespace
} // namespace BatchRenameCore
