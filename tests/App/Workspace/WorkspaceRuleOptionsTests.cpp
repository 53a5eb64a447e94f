/*
 * Pins the options a rename rule offers: the order in which allCases lists each enum, the Chinese
 * text each case is stored as, and the way back from text to case. The option tests hand a table
 * to expectTable, which checks length, order and both directions in one pass. Further tests cover
 * texts that must be refused and the fixed layout measures. Adding, moving or rewording an option
 * means changing its row here too.
 */
#include "App/Workspace/WorkspaceRuleOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace LQBatchRename {
namespace {

// One table per option set, copied from the option tables: case, then the stored text.
template <class E>
void expectTable(const std::vector<std::pair<E, std::string>>& table)
{
    // E can't be deduced from the braced lists the tests pass, so they name it; it also selects
    // the allCases and fromRawValue under test.
    const auto cases = allCases<E>();
    // A hard stop, because the loop indexes cases by the table's positions; a missing or extra
    // case ends the check here.
    ASSERT_EQ(cases.size(), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(table[i].second);
        EXPECT_EQ(cases[i], table[i].first) << "order of allCases at " << i;
        EXPECT_EQ(std::string(rawValue(table[i].first)), table[i].second);
        // Together with the line above this makes a round trip: custom gives 自定义, and 自定义 gives
        // custom again. Two cases of one enum sharing a text would fail here for one of them.
        EXPECT_EQ(fromRawValue<E>(table[i].second), table[i].first);
        // A trailing blank or a leading blank never names an option.
        EXPECT_FALSE(fromRawValue<E>(table[i].second + " ").has_value());
        EXPECT_FALSE(fromRawValue<E>(" " + table[i].second).has_value());
    }
}

TEST(WorkspaceRuleOptions, RuleTab)
{
    using E = WorkspaceRuleTab;
    // The underscore in delete_ is there because delete is a C++ keyword. 自定义 also names a case in
    // other enums, which works because fromRawValue looks within one E.
    expectTable<E>({{E::custom, "自定义"}, {E::insert, "插入"}, {E::replace, "替换"}, {E::delete_, "删除"},
                    {E::importRule, "导入"}});
}

TEST(WorkspaceRuleOptions, RulePosition)
{
    using E = WorkspaceRulePosition;
    expectTable<E>({{E::beginning, "开头"}, {E::end, "末尾"}, {E::custom, "自定义"}});
}

TEST(WorkspaceRuleOptions, SequencePosition)
{
    using E = WorkspaceSequencePosition;
    expectTable<E>({{E::beginning, "开头"}, {E::end, "末尾"}, {E::custom, "自定义"}});
}

TEST(WorkspaceRuleOptions, WordCase)
{
    using E = WorkspaceWordCase;
    expectTable<E>({{E::none, "不改变"},
                    {E::uppercaseFirst, "首字母大写"},
                    {E::lowercaseFirst, "首字母小写"},
                    {E::uppercase, "全部大写"},
                    {E::lowercase, "全部小写"},
                    {E::uppercaseWordInitials, "每个单词首字母大写"}});
}

TEST(WorkspaceRuleOptions, ChineseMode)
{
    using E = WorkspaceChineseMode;
    expectTable<E>({{E::none, "不改变"}, {E::pinyin, "中文转拼音"}, {E::traditional, "简体转繁体"},
                    {E::simplified, "繁体转简体"}});
}

TEST(WorkspaceRuleOptions, SimplifiedTraditionalMode)
{
    using E = WorkspaceSimplifiedTraditionalMode;
    // Offers the script conversions of WorkspaceChineseMode without pinyin; the texts match that
    // table, so 简体转繁体 reads as traditional in both.
    expectTable<E>({{E::none, "不改变"}, {E::traditional, "简体转繁体"}, {E::simplified, "繁体转简体"}});
}

TEST(WorkspaceRuleOptions, PinyinMode)
{
    using E = WorkspacePinyinMode;
    expectTable<E>({{E::none, "不改变"}, {E::pinyin, "中文转拼音"}});
}

TEST(WorkspaceRuleOptions, ExtensionEditMode)
{
    using E = WorkspaceExtensionEditMode;
    expectTable<E>({{E::custom, "自定义"}, {E::replace, "替换"}});
}

TEST(WorkspaceRuleOptions, DeleteStyle)
{
    using E = WorkspaceDeleteStyle;
    expectTable<E>({{E::latinLetters, "所有英文字母"},
                    {E::chineseCharacters, "所有中文字符"},
                    {E::digits, "所有数字"},
                    {E::specialCharacters, "所有特殊字符"},
                    {E::specified, "删除指定字符"}});
}

TEST(WorkspaceRuleOptions, DeleteMode)
{
    using E = WorkspaceDeleteMode;
    expectTable<E>({{E::content, "指定内容"}, {E::position, "指定位置"}});
    EXPECT_EQ(WorkspaceDeleteModeText::editorLabel, "变更方式");
}

TEST(WorkspaceRuleOptions, DeletePosition)
{
    using E = WorkspaceDeletePosition;
    expectTable<E>({{E::beginning, "文件名前"}, {E::end, "文件名后"}});
}

TEST(WorkspaceRuleOptions, SequenceMode)
{
    using E = WorkspaceSequenceMode;
    expectTable<E>({{E::number, "数字"}, {E::letter, "字母"}, {E::random, "随机字符"}, {E::date, "时间"}});
}

TEST(WorkspaceRuleOptions, RandomRule)
{
    using E = WorkspaceRandomRule;
    expectTable<E>({{E::digits, "纯数字"}, {E::letters, "纯字母"}, {E::digitsAndLetters, "数字加字母"}});
}

TEST(WorkspaceRuleOptions, CreationTabListsImportFirst)
{
    using E = WorkspaceCreationTab;
    // Import comes first here, whereas WorkspaceRuleTab lists it last. The texts differ as well:
    // 自定义创建 here, 自定义 there, and the shorter one doesn't read as a creation tab.
    expectTable<E>({{E::importRule, "导入创建"}, {E::custom, "自定义创建"}});
}

TEST(WorkspaceRuleOptions, TextsThatNameNoOption)
{
    // English case names, a traditional-script variant of the same words, and empty text.
    EXPECT_FALSE(fromRawValue<WorkspaceRuleTab>("custom").has_value());
    // Empty text gives no value, not a fallback case, so a caller has to choose its own default.
    EXPECT_FALSE(fromRawValue<WorkspaceRuleTab>("").has_value());
    EXPECT_FALSE(fromRawValue<WorkspaceRuleTab>("自訂").has_value());
    EXPECT_FALSE(fromRawValue<WorkspaceWordCase>("不改變").has_value());
    EXPECT_FALSE(fromRawValue<WorkspaceChineseMode>("中文轉拼音").has_value());
    EXPECT_FALSE(fromRawValue<WorkspaceSequenceMode>("日期").has_value());
    EXPECT_FALSE(fromRawValue<WorkspaceCreationTab>("自定义").has_value());
    EXPECT_FALSE(fromRawValue<WorkspaceRandomRule>("digits").has_value());
}

TEST(WorkspaceRuleOptions, LayoutMeasures)
{
    // Pinned to exact numbers, so changing a measure also means changing it here.
    // positionMenuPanelWidth stays above positionMenuWidth (120 against 98), and ruleMenuWidth
    // above ruleWidth (144 against 106).
    EXPECT_EQ(WorkspaceDeleteLayout::labelWidth, 61);
    EXPECT_EQ(WorkspaceDeleteLayout::modeOptionWidth, 91);
    EXPECT_EQ(WorkspaceDeleteLayout::positionMenuWidth, 98);
    EXPECT_EQ(WorkspaceDeleteLayout::positionMenuPanelWidth, 120);
    EXPECT_EQ(WorkspaceDeleteLayout::numberWidth, 63);
    EXPECT_EQ(WorkspaceDeleteLayout::controlHeight, 32);
    EXPECT_EQ(WorkspaceDeleteLayout::positionRowCount, 3);
    EXPECT_EQ(WorkspaceDeleteLayout::positionPrefixWidth, 16);
    EXPECT_EQ(WorkspaceDeleteLayout::positionRowSpacing, 6);
    EXPECT_EQ(WorkspaceDeleteLayout::positionBlockLeading, 22);
    EXPECT_EQ(WorkspaceConvertLayout::labelWidth, 90);
    EXPECT_EQ(WorkspaceRandomLayout::ruleWidth, 106);
    EXPECT_EQ(WorkspaceRandomLayout::ruleMenuWidth, 144);
    EXPECT_EQ(WorkspaceRandomLayout::controlHeight, 32);
    EXPECT_EQ(WorkspaceRandomLayout::countWidth, 63);
    EXPECT_EQ(WorkspaceRandomLayout::controlGap, 16);
    EXPECT_EQ(WorkspaceDateSequenceLayout::fieldWidth, 134);
    EXPECT_EQ(WorkspaceDateSequenceLayout::typeMenuWidth, 168);
    EXPECT_EQ(WorkspaceDateSequenceLayout::styleMenuWidth, 268);
    EXPECT_EQ(WorkspaceDateSequenceLayout::controlHeight, 32);
}

} // namespace
} // namespace LQBatchRename
