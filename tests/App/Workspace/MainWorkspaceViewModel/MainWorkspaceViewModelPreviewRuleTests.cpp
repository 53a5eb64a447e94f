// The names the rules give rows follow one rule whether they are computed after an import or
// after a rule edit: dates in names in the user's local zone (the one the planners write names in),
// and a row whose pattern stage reached the matcher's limit keeps its own name.

#include "MainWorkspaceViewModelHarness.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "Packages/BatchRenameCore/RuleDomain/RulePatternMatching.h"
#include "Packages/BatchRenameCore/RuleDomain/RulePipelineCache.h"
#include "support/HostTimeZone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace LQBatchRename::Testing {
namespace {

using namespace std::chrono_literals;

// The real matcher, except that it gives up at once on every text holding "slow".
class GivingUpMatcher final : public BatchRenameCore::RulePatternMatching {
public:
    std::optional<BatchRenameCore::RuleText::RegexOutcome> removeMatches(std::string_view pattern,
                                                                          std::string_view text) override {
        if (text.find("slow") != std::string_view::npos) {
            return BatchRenameCore::RuleText::RegexOutcome{std::string(text), true};
        }
        return m_real.removeMatches(pattern, text);
    }

private:
    BatchRenameCore::RulePipelineCache m_real;
};

using TestSupport::HostTimeZone;

struct RuleCase {
    const char* name;
    WorkspaceRuleDraft draft;
    std::vector<std::string> expected; // for a1.txt, slow2.txt, b3.txt
};
void PrintTo(const RuleCase& rule, std::ostream* os) { *os << rule.name; }

WorkspaceRuleDraft deletingDigitsInCapitals() {
    WorkspaceRuleDraft draft;
    draft.selectedTab = WorkspaceRuleTab::delete_;
    draft.deleteStyle = WorkspaceDeleteStyle::digits;
    draft.wordCase = WorkspaceWordCase::uppercase;
    return draft;
}

WorkspaceRuleDraft insertingTodaysDate() {
    WorkspaceRuleDraft draft;
    draft.selectedTab = WorkspaceRuleTab::insert;
    draft.insertText = "x";
    draft.sequenceEnabled = true;
    draft.sequenceMode = WorkspaceSequenceMode::date;
    draft.sequenceDateSource = BatchRenameCore::RuleDateSource::current;
    draft.sequenceDateFormat = BatchRenameCore::WindowsDateFormat::dashedDate;
    draft.sequencePosition = WorkspaceSequencePosition::end;
    return draft;
}

class PreviewRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(PreviewRule, AfterAnImportAndAfterARuleEditTheNamesAreTheSame) {
    // 23:30 on 1 March in UTC is already 2 March east of GMT.
    HostTimeZone zone("Asia/Shanghai");
    MainWorkspaceViewModelHarness harness;
    harness.clock->set(Clock::TimePoint(std::chrono::sys_days(std::chrono::year(2026) / 3 / 1) + 23h + 30min));
    const std::string folder = harness.scratch.path() + "/items";
    std::vector<std::string> urls;
    for (const char* name : {"a1.txt", "slow2.txt", "b3.txt"}) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/" + name) << "x";
        urls.push_back(folder + "/" + name);
    }
    MainWorkspaceViewModel viewModel(BatchRenameCore::RulePipelineProcessor(nullptr, std::make_shared<GivingUpMatcher>()),
                                     harness.recordingActions(), BatchRenameCore::RenameDiagnosticsV1::disabled(), false,
                                     nullptr, std::nullopt, harness.environment());
    viewModel.setRuleDraft(GetParam().draft);
    bool ended = false;
    viewModel.imports().addURLsWithProgress(urls, [&] { ended = true; });
    ASSERT_TRUE(driveUntil(harness, [&] { return ended; }));
    const auto names = [&] {
        std::vector<std::string> out;
        for (const auto& row : viewModel.rows()) out.push_back(row.previewName);
        return out;
    };
    EXPECT_EQ(names(), GetParam().expected) << "after the import";

    viewModel.preview().refreshLocalPreview();
    EXPECT_EQ(names(), GetParam().expected) << "after a rule edit";
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PreviewRule,
    ::testing::Values(
        // The pattern gives up on slow2: that row, and the rows after it in the same batch, keep
        // their own names, as the plan would leave them.
        RuleCase{"APatternThatTimesOutLeavesTheRowItsName", deletingDigitsInCapitals(),
                 {"A.txt", "slow2.txt", "b3.txt"}},
        RuleCase{"DatesAreWrittenInTheLocalZone", insertingTodaysDate(),
                 {"xa12026-03-02.txt", "xslow22026-03-02.txt", "xb32026-03-02.txt"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace LQBatchRename::Testing
