/*
 * Pins the rules that decide what the creation editor shows, without building any widget. They
 * cover the titles and order of the output kinds, the template hint, the output folder's title,
 * the import area and the mapping between sequence titles and values. Each function gets plain
 * values and returns its answer, so the cases are tables of input and expected output.
 */
#include "App/Views/RuleEditorView/CreationEditorRules.h"

#include <gtest/gtest.h>

namespace LQBatchRename {
namespace {

// Sets just the kind and leaves the other fields at their defaults, since the import cases differ
// in nothing else.
WorkspaceImportFeedback feedbackOf(WorkspaceImportFeedbackKind kind) {
    WorkspaceImportFeedback feedback;
    feedback.kind = kind;
    return feedback;
}

// The order matters as much as the text, because the dropdown reports a choice by index: counting
// from zero, 4 is PDF and 5 is TXT.
TEST(CreationEditorRules, KindTitlesFollowTheDropdownOrder) {
    std::vector<std::string_view> titles;
    for (auto kind : kCreationOutputKinds) titles.push_back(creationOutputKindTitle(kind));
    EXPECT_EQ(titles, (std::vector<std::string_view>{"文件夹", "Word", "Excel", "PPT", "PDF", "TXT", "其他"}));
}

TEST(CreationEditorRules, TemplateHintByKindAndPath) {
    struct Case {
        CreationOutputKindV1 kind;
        std::string_view path;
        // No value means that no hint is shown, which is the case once a template path is set.
        std::optional<std::string_view> hint;
    };
    // Word, Excel, PPT and TXT files can be made without a template, so the hint merely warns that
    // they will be empty. PDF and other kinds cannot, so theirs asks for one.
    const std::string_view empty = "未导入模板，生成的文件内容将为空";
    const std::string_view needed = "请导入模板文件";
    const Case cases[] = {
        {CreationOutputKindV1::wordDocument, "", empty},
        {CreationOutputKindV1::excelWorkbook, "", empty},
        {CreationOutputKindV1::powerPointPresentation, "", empty},
        {CreationOutputKindV1::textFile, "", empty},
        {CreationOutputKindV1::pdfDocument, "", needed},
        {CreationOutputKindV1::other, "", needed},
        {CreationOutputKindV1::pdfDocument, "/t/a.pdf", std::nullopt},
        {CreationOutputKindV1::textFile, "/t/a.txt", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(creationTemplateHint(c.kind, c.path), c.hint) << creationOutputKindTitle(c.kind) << " " << c.path;
    }
    // A folder has no template block at all, which is why the table above has no row for it.
    EXPECT_FALSE(creationShowsTemplateBlock(CreationOutputKindV1::directory));
    EXPECT_TRUE(creationShowsTemplateBlock(CreationOutputKindV1::other));
}

// A trailing slash is ignored and spaces in the name are kept. The root has no last name and is
// shown as "/".
TEST(CreationEditorRules, OutputFolderTitleIsTheLastNameOfAnAuthorizedFolder) {
    EXPECT_EQ(creationOutputFolderTitle(true, "/home/u/Projects/Out"), "Out");
    EXPECT_EQ(creationOutputFolderTitle(true, "/home/u/Out/"), "Out");
    EXPECT_EQ(creationOutputFolderTitle(true, "/home/u/ spaced name "), " spaced name ");
    EXPECT_EQ(creationOutputFolderTitle(true, "/"), "/");
    // Without authorization the title is empty even though a path is given; the caller then shows
    // its own text.
    EXPECT_EQ(creationOutputFolderTitle(false, "/home/u/Out"), "");
}

// With no recorded workbook, success and partial stay hidden while empty, blocked and failure show
// a banner. With a workbook, any outcome in the table shows one. The key joins both facts:
// "a.xlsx" with partial gives "creation-import-true-partial".
TEST(CreationEditorRules, ImportAreaBannerAndKeyFollowTheRecordedWorkbookAndTheOutcome) {
    using K = WorkspaceImportFeedbackKind;
    struct Case {
        std::string_view fileName;
        std::optional<K> kind;
        bool banner;
        std::string_view key;
    };
    const Case cases[] = {
        {"", std::nullopt, false, "creation-import-false-none"},
        {"", K::success, false, "creation-import-false-success"},
        {"", K::partial, false, "creation-import-false-partial"},
        {"", K::empty, true, "creation-import-false-empty"},
        {"", K::blocked, true, "creation-import-false-blocked"},
        {"", K::failure, true, "creation-import-false-failure"},
        {"a.xlsx", std::nullopt, false, "creation-import-true-none"},
        {"a.xlsx", K::success, true, "creation-import-true-success"},
        {"a.xlsx", K::partial, true, "creation-import-true-partial"},
        {"a.xlsx", K::empty, true, "creation-import-true-empty"},
    };
    for (const auto& c : cases) {
        // No feedback yet is a state of its own, with the key ending in "none", so it must stay
        // distinct from a default feedback value.
        const std::optional<WorkspaceImportFeedback> feedback =
            c.kind ? std::optional(feedbackOf(*c.kind)) : std::nullopt;
        EXPECT_EQ(creationImportShowsBanner(c.fileName, feedback), c.banner) << c.key;
        EXPECT_EQ(creationImportEditorKey(c.fileName, feedback), c.key);
    }
    // The area depends on the file name alone; the outcome has no part in it.
    EXPECT_EQ(creationImportArea(""), CreationImportArea::importButton);
    EXPECT_EQ(creationImportArea("a.xlsx"), CreationImportArea::recordedWorkbook);
}

TEST(CreationEditorRules, SequenceTitlesMapBothWays) {
    EXPECT_EQ(creationSequencePositionTitles(), (std::vector<std::string_view>{"开头", "末尾", "自定义"}));
    EXPECT_EQ(creationSequencePositionForTitle("开头"), WorkspaceSequencePosition::beginning);
    EXPECT_EQ(creationSequencePositionForTitle("末尾"), WorkspaceSequencePosition::end);
    EXPECT_EQ(creationSequencePositionForTitle("自定义"), WorkspaceSequencePosition::custom);
    // An unknown position title gives no value, unlike an unknown mode title, which falls back to
    // digits.
    EXPECT_EQ(creationSequencePositionForTitle("中间"), std::nullopt);

    // The inner lists are the rows of the grid, so this fixes both the order and the line breaks.
    EXPECT_EQ(creationSequenceModeGrid(),
              (std::vector<std::vector<std::string_view>>{{"数字", "字母"}, {"随机字符", "当前时间"}}));
    EXPECT_EQ(creationSequenceModeForTitle("当前时间"), WorkspaceSequenceMode::date);
    EXPECT_EQ(creationSequenceModeForTitle("字母"), WorkspaceSequenceMode::letter);
    EXPECT_EQ(creationSequenceModeForTitle("随机字符"), WorkspaceSequenceMode::random);
    // The raw title of the date ("时间") is not what the grid shows; an unknown title gives digits.
    EXPECT_EQ(creationSequenceModeForTitle("时间"), WorkspaceSequenceMode::date);
    EXPECT_EQ(creationSequenceModeForTitle("其他"), WorkspaceSequenceMode::number);
}

} // namespace
} // namespace LQBatchRename
