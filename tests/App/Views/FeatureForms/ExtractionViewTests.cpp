/*
 * Exercises the extraction form for file and folder sources by sending it clicks and keys, then
 * comparing the widgets with the view model's state. Each test calls build first, because the
 * source kind decides the title, the default output name and the toggles; sources and a target
 * grant are then fed straight into the model. Previews are planned without the router, while an
 * export parks its completion in the fake router until the test completes it. That answer arrives
 * synchronously, so the widgets can be read right after the call.
 */
#include "App/Views/FeatureForms/ExtractionViewV1.h"

#include "App/Views/FeatureForms/FeatureFormControls.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RecordingRenameDiagnosticReceiverV1.h"
#include "support/QtTestApplication.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using Infrastructure::DocumentOpenability;
using Infrastructure::DocumentResult;
using Infrastructure::ExtractionOutputFormat;

QString extractionViewQs(const char* text) { return QString::fromUtf8(text); }

// Keeps each export's completion until the test completes it.
class FakeExtractionRouter final : public ExtractionActionRoutingV1 {
public:
    // Returns before any answer exists, so the export counts as running until complete is called.
    void exportPlan(const ExtractionPlanV1& plan, Completion completion) override {
        plans.push_back(plan);
        pending.push_back(std::move(completion));
    }
    // Answers the oldest waiting export and needs at least one to be waiting. The completion is
    // moved out and its slot erased before the call, so a completion that started another export
    // could append to pending without disturbing this one.
    void complete(ExtractionExportOutcomeV1 outcome) {
        auto completion = std::move(pending.front());
        pending.erase(pending.begin());
        completion(std::move(outcome));
    }
    std::vector<ExtractionPlanV1> plans;
    std::vector<Completion> pending;
};

class ExtractionForm : public ::testing::Test {
protected:
    // Kept out of the constructor because the tests differ in source kind, and one of them builds
    // twice. A new view replaces the previous one, but changes is not reset, so a test that counts
    // should build once.
    void build(ExtractionSourceKindV1 kind) {
        Testing::qtTestApplication();
        viewModel = std::make_shared<ExtractionViewModelV1>(kind, ExtractionPlannerV1("UTC"), router,
                                                            BatchRenameCore::RenameDiagnosticsV1(receiver));
        observation = viewModel->observe([this] { ++changes; });
        view = std::make_unique<ExtractionViewV1>(
            viewModel, requestID, [this] { ++sourceChoices; }, [this] { ++destinationChoices; });
        view->resize(600, 360);
        view->show();
    }
    // Needs build to have run, since each snapshot takes its kind from the view model. A count of
    // 2 yields item-0 with name0.txt and item-1 with name1.txt, so IDs and paths stay distinct;
    // the two optional values are left empty.
    std::vector<ExtractionSourceSnapshotV1> sources(std::size_t count) const {
        std::vector<ExtractionSourceSnapshotV1> out;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string id = "item-" + std::to_string(i);
            out.push_back({id, "identity-" + id, viewModel->sourceKind(), "name" + std::to_string(i) + ".txt", "/p/" + id,
                           std::nullopt, std::nullopt});
        }
        return out;
    }

    template <class T>
    T* child(const char* name) {
        T* found = view->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QPushButton* button(const char* name) { return child<QPushButton>(name); }
    QLabel* label(const char* name) { return child<QLabel>(name); }
    // Looks the box up without child's failure check, because a missing box is the right result
    // for the extension toggle of the folder form.
    QCheckBox* toggle(const char* name) { return view->findChild<QCheckBox*>(QString::fromLatin1(name)); }
    FeatureFormTextField* outputName() { return child<FeatureFormTextField>("extraction-output-name"); }
    FeatureFormPicker* formatPicker() { return child<FeatureFormPicker>("extraction-output-format-picker"); }
    void click(QAbstractButton* target) { QTest::mouseClick(target, Qt::LeftButton); }

    const std::string requestID = "6BA7B810-9DAD-11D1-80B4-00C04FD430C8";
    std::shared_ptr<FakeExtractionRouter> router = std::make_shared<FakeExtractionRouter>();
    std::shared_ptr<BatchRenameCore::RecordingRenameDiagnosticReceiverV1> receiver =
        std::make_shared<BatchRenameCore::RecordingRenameDiagnosticReceiverV1>();
    std::shared_ptr<ExtractionViewModelV1> viewModel;
    ExtractionViewModelV1::ObservationToken observation;
    int changes = 0;
    int sourceChoices = 0;
    int destinationChoices = 0;
    std::unique_ptr<ExtractionViewV1> view;
};

TEST_F(ExtractionForm, ShowsTheFormOfEachSourceKind) {
    struct Case {
        ExtractionSourceKindV1 kind;
        const char* title;
        const char* outputName;
        bool hasExtensionToggle;
        const char* screenshot;
    };
    const Case cases[] = {
        {ExtractionSourceKindV1::file, "提取文件名称", "文件名提取.xlsx", true, "extraction-form-files.png"},
        {ExtractionSourceKindV1::folder, "提取文件夹名称", "文件夹名提取.xlsx", false, "extraction-form-folders.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        build(c.kind);
        EXPECT_EQ(view->objectName(), extractionViewQs("extraction-workspace-v1"));
        QLabel* title = label("extraction-title");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), extractionViewQs(c.title));
        EXPECT_EQ(title->font().pixelSize(), 14);
        EXPECT_EQ(title->font().weight(), QFont::Bold);
        EXPECT_EQ(button("extraction-choose-sources")->text(), extractionViewQs("添加项目"));
        EXPECT_EQ(label("extraction-source-count")->text(), extractionViewQs("共 0 项"));

        EXPECT_EQ(child<QGroupBox>("extraction-fields")->title(), extractionViewQs("提取内容"));
        QCheckBox* name = toggle("extraction-include-name");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), extractionViewQs("名称"));
        EXPECT_TRUE(name->isChecked());
        // The name is extracted in any case, so its box is ticked and cannot be cleared.
        EXPECT_FALSE(name->isEnabled());
        QCheckBox* extension = toggle("extraction-include-extension");
        // Stops the test when presence does not match the case. Past this line a null pointer can
        // only mean the folder form, which the next check skips.
        ASSERT_EQ(extension != nullptr, c.hasExtensionToggle);
        if (extension != nullptr) {
            EXPECT_EQ(extension->text(), extractionViewQs("扩展名"));
            EXPECT_TRUE(extension->isChecked());
        }
        const std::pair<const char*, const char*> offToggles[] = {{"extraction-include-path", "路径"},
                                                                  {"extraction-include-creation-time", "创建时间"},
                                                                  {"extraction-include-modification-time", "修改时间"}};
        for (const auto& [objectName, text] : offToggles) {
            QCheckBox* box = toggle(objectName);
            ASSERT_NE(box, nullptr) << objectName;
            EXPECT_EQ(box->text(), extractionViewQs(text));
            EXPECT_FALSE(box->isChecked());
            EXPECT_TRUE(box->isEnabled());
        }

        EXPECT_EQ(outputName()->text(), extractionViewQs(c.outputName));
        EXPECT_EQ(outputName()->placeholderText(), extractionViewQs("输出文件名"));
        QStringList formats;
        for (int row = 0; row < formatPicker()->count(); ++row) formats.push_back(formatPicker()->itemText(row));
        EXPECT_EQ(formats, (QStringList{extractionViewQs("Excel (.xlsx)"), extractionViewQs("Word (.docx)"), extractionViewQs("文本 (.txt)")}));
        EXPECT_EQ(formatPicker()->currentIndex(), 0);
        EXPECT_EQ(child<QWidget>("extraction-output-format")->width(), 150);
        EXPECT_EQ(button("extraction-choose-destination")->text(), extractionViewQs("选择位置"));

        QLabel* note = label("legacy-xls-unavailable");
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->text(), extractionViewQs("支持 .xlsx、.docx 和 .txt；旧版 .xls 暂不可用"));
        EXPECT_EQ(note->font().pixelSize(), 10);
        EXPECT_FALSE(label("extraction-message")->isVisible());
        EXPECT_EQ(button("extraction-preview")->text(), extractionViewQs("预览"));
        EXPECT_EQ(button("extraction-export")->text(), extractionViewQs("导出"));
        // Nothing to extract yet.
        EXPECT_FALSE(button("extraction-preview")->isEnabled());
        EXPECT_FALSE(button("extraction-export")->isEnabled());
        EXPECT_TRUE(view->grab().save(Testing::screenshotPath(QString::fromLatin1(c.screenshot))));
    }
}

TEST_F(ExtractionForm, EditsWriteOnlyWhatTheUserChangedOnce) {
    build(ExtractionSourceKindV1::file);
    click(toggle("extraction-include-path"));
    click(toggle("extraction-include-extension"));
    EXPECT_TRUE(viewModel->includesPath());
    EXPECT_FALSE(viewModel->includesExtension());
    EXPECT_EQ(viewModel->selectedFields(), (std::vector<ExtractionFieldV1>{ExtractionFieldV1::name, ExtractionFieldV1::path}));
    // Two clicks, two notices. Neither building the form nor refreshing the boxes may add one, or
    // this count would drift.
    EXPECT_EQ(changes, 2);

    outputName()->setFocus();
    outputName()->end(false);
    // Removes the final x and leaves .xls, an extension that no longer matches the chosen format.
    QTest::keyClick(outputName(), Qt::Key_Backspace);
    EXPECT_EQ(viewModel->outputName(), "文件名提取.xls");
    EXPECT_EQ(changes, 3);

    // Choosing a format rewrites the name's extension, and the field shows it.
    formatPicker()->setFocus();
    QTest::keyClick(formatPicker(), Qt::Key_Down);
    EXPECT_EQ(viewModel->outputFormat(), ExtractionOutputFormat::docx);
    // The .xls left by the edit is replaced, not followed by a second extension. Format and name
    // change together in one notice, so the count goes from 3 to 4.
    EXPECT_EQ(viewModel->outputName(), "文件名提取.docx");
    EXPECT_EQ(outputName()->text(), extractionViewQs("文件名提取.docx"));
    EXPECT_EQ(changes, 4);

    // A change from the model is shown and not written back.
    viewModel->setOutputFormat(ExtractionOutputFormat::txt);
    // Two model calls bring the count from 4 to 6. If a widget wrote its new value back, further
    // notices could push it past that.
    viewModel->setIncludesModificationTime(true);
    EXPECT_EQ(formatPicker()->currentText(), extractionViewQs("文本 (.txt)"));
    EXPECT_EQ(outputName()->text(), extractionViewQs("文件名提取.txt"));
    EXPECT_TRUE(toggle("extraction-include-modification-time")->isChecked());
    EXPECT_EQ(changes, 6);

    click(button("extraction-choose-sources"));
    click(button("extraction-choose-destination"));
    EXPECT_EQ(sourceChoices, 1);
    EXPECT_EQ(destinationChoices, 1);
}

TEST_F(ExtractionForm, ItemsEnableThePreviewAndItsMessageShows) {
    build(ExtractionSourceKindV1::file);
    viewModel->replaceSources(sources(2));
    EXPECT_EQ(label("extraction-source-count")->text(), extractionViewQs("共 2 项"));
    // Having sources is enough to enable both buttons; a missing target is reported only when
    // planning is tried.
    EXPECT_TRUE(button("extraction-preview")->isEnabled());
    EXPECT_TRUE(button("extraction-export")->isEnabled());

    // No destination yet: planning refuses it.
    click(button("extraction-preview"));
    EXPECT_TRUE(label("extraction-message")->isVisible());
    EXPECT_EQ(label("extraction-message")->text(), extractionViewQs("没有权限写入导出目录，请重新选择导出位置"));

    viewModel->setTargetGrantID("grant");
    click(button("extraction-preview"));
    EXPECT_EQ(label("extraction-message")->text(), extractionViewQs("已生成 2 项预览"));
    EXPECT_EQ(viewModel->previewRecords().size(), 2u);
    // Previewing ends in the model: two records exist, yet the router has received no plan.
    EXPECT_TRUE(router->plans.empty());

    // Removing the sources must also take away the message about the old preview, which would
    // otherwise describe items that are gone.
    viewModel->replaceSources({});
    EXPECT_FALSE(label("extraction-message")->isVisible());
    EXPECT_FALSE(button("extraction-preview")->isEnabled());
    EXPECT_FALSE(button("extraction-export")->isEnabled());
}

TEST_F(ExtractionForm, ExportStartsOnceAndShowsItsOutcome) {
    struct Case {
        DocumentOpenability openability;
        const char* message;
    };
    const Case cases[] = {{DocumentOpenability::reopenValidated, "导出成功，文件已重新打开验证"},
                          {DocumentOpenability::reopenFailed, "文件已写入，但重新打开验证失败"},
                          {DocumentOpenability::notChecked, "文件已写入，等待重新打开验证"}};
    build(ExtractionSourceKindV1::folder);
    viewModel->replaceSources(sources(3));
    viewModel->setTargetGrantID("grant");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The router keeps the plans of earlier rounds, so each round compares against its own
        // starting size instead of a fixed number.
        const std::size_t before = router->plans.size();
        click(button("extraction-export"));
        // The first click disables the button, so the second must not produce another plan: in the
        // first round the size goes from 0 to 1, not 2.
        click(button("extraction-export"));
        ASSERT_EQ(router->plans.size(), before + 1);
        EXPECT_EQ(router->plans.back().requestID, requestID);
        EXPECT_FALSE(button("extraction-export")->isEnabled());
        // A preview is not blocked by a running export.
        EXPECT_TRUE(button("extraction-preview")->isEnabled());
        // Exporting plans first, so the preview message for the 3 sources stands until the outcome
        // replaces it.
        EXPECT_EQ(label("extraction-message")->text(), extractionViewQs("已生成 3 项预览"));

        // The document result is the same in every round apart from its openability, so that value
        // alone picks the message. Completing also empties pending, which leaves the router ready
        // for the next round.
        router->complete({DocumentResult{1, "out", true, std::string(64, 'a'), c.openability}, nullptr});
        EXPECT_EQ(label("extraction-message")->text(), extractionViewQs(c.message));
        // The next round depends on this, since its first click would do nothing on a disabled
        // button.
        EXPECT_TRUE(button("extraction-export")->isEnabled());
    }
}

TEST_F(ExtractionForm, AnExportEndingAfterTheFormIsGoneReachesOnlyTheModel) {
    build(ExtractionSourceKindV1::file);
    viewModel->replaceSources(sources(1));
    viewModel->setTargetGrantID("grant");
    click(button("extraction-export"));
    // Only the form goes: the router still holds the completion, and the fixture its share of the
    // model. The late outcome must therefore still end the export and set the message, with no
    // widget left to show it.
    view.reset();
    router->complete({DocumentResult{1, "out", true, std::string(64, 'a'), DocumentOpenability::reopenValidated}, nullptr});
    EXPECT_FALSE(viewModel->isExporting());
    EXPECT_EQ(viewModel->message(), "导出成功，文件已重新打开验证");
}

} // namespace
} // namespace LQBatchRename
