/*
 * Checks that a template file picked in the panel reaches the view model only if the workbench has
 * not changed since the panel opened. Every table row gets its own harness, view model and panel.
 * The row asks for a template, runs its change while the answer is outstanding, then delivers the
 * answer. The template path and, where the file is applied, the status message show the outcome.
 */
#include "App/Views/RuleEditorView/CreationTemplateChoosing.h"

#include "App/Views/RuleEditorView/RuleEditorFileChooser.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "Packages/Support/StoredZIPArchiveV1.h"
#include "support/QtTestApplication.h"
#include "support/TemporaryFolder.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace LQBatchRename {
namespace {

class ScriptedTemplatePanel final : public RuleEditorFileChoosing {
public:
    // Returns without answering, which leaves a gap between request and answer for the test to
    // change the view model in. The choice is copied because the reference may not outlive the
    // call.
    void chooseFile(QWidget*, const RuleEditorFileChoice& choice, std::function<void(std::optional<std::string>)> answer) override {
        choices.push_back(choice);
        pending = std::move(answer);
    }
    std::vector<RuleEditorFileChoice> choices;
    std::function<void(std::optional<std::string>)> pending;
};

TEST(CreationTemplateChoosing, AppliesTheChosenFileOnlyWhileTheWorkbenchStaysAsItWas) {
    Testing::qtTestApplication();
    // A template of the kind: a package holding a Word document's main part.
    TestSupport::TemporaryFolder scratch;
    const std::string chosen = scratch.path() + "/模板.docx";
    const DocumentBytes bytes = StoredZIPArchiveV1::encode({OOXMLPackagePartV1::text("word/document.xml", "<w/>")});
    // Going through a sized std::string keeps the zero bytes of the archive. The temporary stream
    // closes at the end of this statement, so the file is complete before the first case runs.
    std::ofstream(chosen, std::ios::binary) << std::string(bytes.begin(), bytes.end());
    struct Case {
        const char* name;
        std::function<void(MainWorkspaceViewModel&)> meanwhile;
        std::optional<std::string> answer;
        bool applied;
    };
    const Case cases[] = {
        {"chosen", [](MainWorkspaceViewModel&) {}, chosen, true},
        {"cancelled", [](MainWorkspaceViewModel&) {}, std::nullopt, false},
        {"kind changed", [](MainWorkspaceViewModel& vm) { vm.creation().setCreationKind(CreationOutputKindV1::pdfDocument); },
         chosen, false},
        {"feature changed", [](MainWorkspaceViewModel& vm) { vm.setSelectedFeature(WorkspaceFeature::createFolders); },
         chosen, false},
        {"busy", [](MainWorkspaceViewModel& vm) {
             // Import progress set halfway, at 0.5, is what makes the workbench busy here; feature
             // and kind stay as they were.
             vm.imports().setImportProgress(WorkspaceProgressPresentation(WorkspaceProgressStage::importing, 0.5, false, "正在导入"));
         }, chosen, false},
    };
    for (const auto& c : cases) {
        Testing::MainWorkspaceViewModelHarness harness;
        auto viewModel = harness.make();
        viewModel->setSelectedFeature(WorkspaceFeature::createFiles);
        viewModel->creation().setCreationKind(CreationOutputKindV1::wordDocument);
        QWidget window;
        ScriptedTemplatePanel panel;
        chooseCreationTemplate(panel, &window, *viewModel);
        // Stops here if no request came, since the code below indexes the first choice and calls
        // the stored answer, and calling an empty std::function throws.
        ASSERT_EQ(panel.choices.size(), 1u) << c.name;
        EXPECT_EQ(panel.choices[0].nameGlobs, (std::vector<std::string>{"*.docx", "*.doc"})) << c.name;
        c.meanwhile(*viewModel);
        panel.pending(c.answer);
        // Compares two booleans, so a row that must not apply passes with whatever path the model
        // holds, as long as it is not the chosen one.
        EXPECT_EQ(viewModel->creation().creationTemplatePath() == chosen, c.applied) << c.name;
        if (c.applied) {
            EXPECT_EQ(viewModel->operationStatus().message, "已选择文件模板");
        }
    }
}

} // namespace
} // namespace LQBatchRename
