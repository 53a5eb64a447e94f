/*
 * Pins how makeRequest turns a creation draft into a batch request: what it refuses and in which
 * order, how it names the items and which draft fields it hands on. Drafts come from draft(),
 * which fills in valid values for what a test leaves out. The refusal table goes through
 * refusal(), which turns a thrown draft error into a value to compare, while the naming and
 * copying tests call makeRequest directly and read the items it returns.
 */
#include "Features/Creation/CreationDraftAdapterV1.h"

#include "Packages/Support/DigestV1.h"

#include <gtest/gtest.h>

namespace LQBatchRename {
namespace {

using Case = CreationDraftErrorV1::Case;
using Kind = CreationOutputKindV1;

// The grant is fixed and the last two members start empty, so a test that needs a template
// reference or a destination sets it on the returned draft.
CreationDraftV1 draft(Kind kind, std::int64_t count, std::string pattern, std::int64_t width = 1) {
    return {kind, count, std::move(pattern), width, "grant-1", std::nullopt, std::nullopt};
}

// An empty result means the draft was accepted. Other exception types are not caught, so one would
// fail the calling test instead of passing as a refusal.
std::optional<Case> refusal(std::string_view requestID, const CreationDraftV1& d) {
    try {
        CreationDraftAdapterV1::makeRequest(requestID, d);
    } catch (const CreationDraftErrorV1& error) {
        return error.kind;
    }
    return std::nullopt;
}

const CreationTemplateReferenceV1 kReference{"creation-template", BatchRenameCore::DigestV1::sha256("t")};

TEST(CreationDraftAdapterChecks, RefuseInOrder) {
    struct Row {
        const char* why;
        std::string requestID;
        CreationDraftV1 draft;
        std::optional<Case> expected;
    };
    // Wrong in three ways at once: a hash in the grant, count 0 and an empty pattern. Expecting
    // the grant error shows that the grant is checked first of the three.
    CreationDraftV1 badGrant = draft(Kind::directory, 0, "");
    badGrant.targetGrantID = "g#1";
    CreationDraftV1 pdf = draft(Kind::pdfDocument, 1, "a");
    CreationDraftV1 folderWithTemplate = draft(Kind::directory, 1, "a");
    folderWithTemplate.templateReference = kReference;
    // Several limits are marked from both sides: 10,000 items pass and 10,001 do not, width 12
    // passes and 13 does not, 255 units pass and 256 do not.
    const Row rows[] = {
        {"request ID with a hash, before everything", "r#1", draft(Kind::directory, 0, ""), Case::invalidRequestID},
        {"request ID of 201 bytes", std::string(201, 'r'), draft(Kind::directory, 1, "a"), Case::invalidRequestID},
        {"grant before count", "r1", badGrant, Case::invalidTargetGrantID},
        {"count 0", "r1", draft(Kind::directory, 0, "a"), Case::invalidCount},
        {"count 10001", "r1", draft(Kind::directory, 10'001, "a"), Case::invalidCount},
        {"width 13", "r1", draft(Kind::directory, 1, "a", 13), Case::invalidSequenceWidth},
        {"width 0", "r1", draft(Kind::directory, 1, "a", 0), Case::invalidSequenceWidth},
        {"empty pattern", "r1", draft(Kind::directory, 1, ""), Case::invalidNamingPattern},
        {"leading space", "r1", draft(Kind::directory, 1, " a"), Case::invalidNamingPattern},
        {"trailing line break", "r1", draft(Kind::directory, 1, "a\n"), Case::invalidNamingPattern},
        {"slash", "r1", draft(Kind::directory, 1, "a/b"), Case::invalidNamingPattern},
        {"backslash", "r1", draft(Kind::directory, 1, "a\\b"), Case::invalidNamingPattern},
        {"pdf without template", "r1", pdf, Case::templateRequired},
        {"folder with template", "r1", folderWithTemplate, Case::templateNotAllowed},
        {"255 units", "r1", draft(Kind::directory, 1, std::string(255, 'x')), std::nullopt},
        {"256 units", "r1", draft(Kind::directory, 1, std::string(256, 'x')), Case::invalidNamingPattern},
        {"count 10000 width 12", "r1", draft(Kind::directory, 10'000, "a", 12), std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(refusal(row.requestID, row.draft), row.expected) << row.why;
}

struct NameCase {
    const char* name;
    CreationDraftV1 draft;
    std::vector<std::string> expected; // the first names, in order
};

class CreationDraftAdapterNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(CreationDraftAdapterNames, NumbersTheItems) {
    const CreationBatchRequestV1 request = CreationDraftAdapterV1::makeRequest("r1", GetParam().draft);
    // Stops on a wrong count because the loop indexes items. The expected list may be shorter than
    // the batch: the row with 1,000 folders spells out just d01.
    ASSERT_EQ(request.items.size(), static_cast<std::size_t>(GetParam().draft.count));
    for (std::size_t i = 0; i < GetParam().expected.size(); ++i) {
        EXPECT_EQ(request.items[i].requestedName, GetParam().expected[i]);
        // Item IDs count from 1 and ignore the width, so the item named with 01 is still item-1.
        EXPECT_EQ(request.items[i].itemID, "item-" + std::to_string(i + 1));
    }
}

// Without a placeholder, a single item keeps its pattern, while several get the number before the
// last dot, or at the end if there is no dot or it leads or ends the name. The kind's extension
// comes last, unless the name already ends in it in whatever case. So a.txt.bak with width 2
// becomes a.txt01.bak and then a.txt01.bak.txt.
INSTANTIATE_TEST_SUITE_P(
    Table, CreationDraftAdapterNames,
    ::testing::Values(
        NameCase{"FolderNumbersAppended", draft(Kind::directory, 3, "新建文件夹", 2), {"新建文件夹01", "新建文件夹02", "新建文件夹03"}},
        NameCase{"EveryPlaceholderReplaced", draft(Kind::directory, 2, "{序号}-{序号}", 3), {"001-001", "002-002"}},
        NameCase{"SingleItemKeepsThePatternAndGainsItsExtension", draft(Kind::wordDocument, 1, "报告"), {"报告.docx"}},
        NameCase{"SingleItemKeepsAnyCaseOfTheExtension", draft(Kind::wordDocument, 1, "Report.DOCX"), {"Report.DOCX"}},
        NameCase{"NumberBeforeTheLastDot", draft(Kind::textFile, 3, "a.txt.bak", 2), {"a.txt01.bak.txt"}},
        NameCase{"NumberBeforeAnExtension", draft(Kind::wordDocument, 2, "报告.docx", 2), {"报告01.docx", "报告02.docx"}},
        NameCase{"LeadingDotOnlyIsAppended", draft(Kind::directory, 2, ".profile", 2), {".profile01"}},
        NameCase{"TrailingDotIsAppended", draft(Kind::directory, 2, "报告.", 2), {"报告.01"}},
        NameCase{"NameEqualToTheExtension", draft(Kind::textFile, 1, "TXT"), {"TXT"}},
        NameCase{"DefaultFilePatternUnderAWordKind", draft(Kind::wordDocument, 1, "新建文件{序号}.txt"), {"新建文件1.txt.docx"}},
        NameCase{"WiderNumbersAreNotCut", draft(Kind::directory, 1'000, "d{序号}", 2), {"d01"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CreationDraftAdapterRequest, CopiesTheDraftsSharedFieldsIntoEveryItem) {
    // The width is a minimum: item 1,000 needs four digits although the width is 2. The pattern
    // already ends in .txt, so no second extension is added.
    CreationDraftV1 d = draft(Kind::textFile, 1'000, "f{序号}.txt", 2);
    d.templateReference = kReference;
    d.destinationPath = "/home/u/out";
    const CreationBatchRequestV1 request = CreationDraftAdapterV1::makeRequest("r1", d);
    EXPECT_EQ(request.requestID, "r1");
    EXPECT_EQ(request.items.back().requestedName, "f1000.txt");
    for (const auto& item : request.items) {
        EXPECT_EQ(item.targetGrantID, "grant-1");
        EXPECT_EQ(item.kind, Kind::textFile);
        EXPECT_EQ(item.templateReference, kReference);
        EXPECT_EQ(item.destinationPath, "/home/u/out");
    }
}

} // namespace
} // namespace LQBatchRename
