/*
 * Drives the creation view model through previews, executions and failures with hand-controlled
 * timing. A fake router records each request and keeps its completion, and the test answers when
 * it likes. The answer then waits in a manual main executor until runAll, so the tests can look at
 * the state before and after delivery. Changes reported to the observer are collected by the
 * fixture and compared with the view model's own state.
 */
#include "Features/Creation/Unreached/CreationViewModelV1.h"

#include "support/ManualMainExecutor.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace LQBatchRename {
namespace {

using Fakes::ManualMainExecutor;

// Keeps each call's request and completion; the test answers when it chooses.
class FakeRouter final : public CreationActionRoutingV1 {
public:
    std::vector<CreationBatchRequestV1> previews;
    std::vector<CreationBatchRequestV1> executions;
    // Only the latest completion is kept, so a test must answer one preview before it starts the
    // next.
    std::function<void(PreviewOutcome)> previewCompletion;
    std::function<void(ExecuteOutcome)> executeCompletion;
    bool throwsAtOnce = false;

    void preview(const CreationBatchRequestV1& request, std::function<void(PreviewOutcome)> completion) override {
        // Throws before anything is stored, as a router would that fails during the call and never
        // answers. Only preview obeys this switch.
        if (throwsAtOnce) throw std::runtime_error("router down");
        previews.push_back(request);
        previewCompletion = std::move(completion);
    }
    void execute(const CreationBatchRequestV1& request, std::function<void(ExecuteOutcome)> completion) override {
        executions.push_back(request);
        executeCompletion = std::move(completion);
    }
};

CreationPlanItemV1 planItem(std::string id) {
    CreationPlanItemV1 item;
    item.itemID = std::move(id);
    item.finalName = "新建文件夹" + item.itemID;
    return item;
}

// All results share one item ID, since the tests that use them look only at how many failed.
CreationItemExecutionResultV1 result(bool failed) {
    return {"i", failed ? CreationItemExecutionStateV1::failed(CreationFailureCodeV1::conflict)
                        : CreationItemExecutionStateV1::succeeded(CreatedArtifactV1{"id", "n", CreationOutputKindV1::directory,
                                                                                     std::nullopt, CreationEffectDispositionV1::created})};
}

// Members are initialized in the order written, so the executor and router exist before the view
// model, and the view model before its observer. Destruction runs backwards: the token goes first,
// ending the observation while the vector its callback writes to still exists.
struct ViewModelFixture : ::testing::Test {
    std::shared_ptr<ManualMainExecutor> main = std::make_shared<ManualMainExecutor>();
    std::shared_ptr<FakeRouter> router = std::make_shared<FakeRouter>();
    // The draft asks for 3 items, which is why a preview request is expected to hold 3.
    std::unique_ptr<CreationViewModelV1> viewModel = std::make_unique<CreationViewModelV1>(
        main, CreationDraftV1{CreationOutputKindV1::directory, 3, "新建文件夹", 2, "grant-1", std::nullopt, std::nullopt},
        router);
    std::vector<CreationViewModelChangeV1> changes;
    CreationViewModelV1::ObservationToken token =
        viewModel->observe([this](const CreationViewModelChangeV1& change) { changes.push_back(change); });
};

TEST_F(ViewModelFixture, PreviewBuildsTheRequestAndPublishesTheItemsOnTheMainExecutor) {
    viewModel->preview("r1");
    EXPECT_TRUE(viewModel->isBusy());
    ASSERT_EQ(router->previews.size(), 1u);
    EXPECT_EQ(router->previews[0].requestID, "r1");
    EXPECT_EQ(router->previews[0].items.size(), 3u);

    // The router answers from another thread; nothing changes until the main executor runs.
    std::thread([&] {
        router->previewCompletion(CreationActionRoutingV1::PreviewOutcome::success({planItem("1"), planItem("2"), planItem("3")}));
    }).join();
    EXPECT_TRUE(viewModel->isBusy());
    main->runAll();

    EXPECT_FALSE(viewModel->isBusy());
    EXPECT_EQ(viewModel->previewItems().size(), 3u);
    EXPECT_EQ(viewModel->message(), "已生成 3 项预览");
    // The answer arrives as one combined change rather than three. The flags tell which properties
    // changed, not their values: isBusy is set in the second change although the view model has
    // just stopped being busy.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0], (CreationViewModelChangeV1{.isBusy = true}));
    EXPECT_EQ(changes[1], (CreationViewModelChangeV1{.previewItems = true, .isBusy = true, .message = true}));
}

TEST_F(ViewModelFixture, ExecutionCountsFailedResults) {
    struct Row {
        std::vector<bool> failed;
        std::string message;
    };
    const Row rows[] = {{{false, true, false, true, false}, "3 项成功，2 项可重试"},
                        {{false, false, false, false, false}, "已完成 5 项创建"}};
    // Both rows use the same view model, so the second execute is accepted only because the first
    // has finished. In the first row 2 of 5 results failed, giving 3 successes and 2 to retry.
    for (const Row& row : rows) {
        viewModel->execute("r1");
        std::vector<CreationItemExecutionResultV1> results;
        for (bool failed : row.failed) results.push_back(result(failed));
        router->executeCompletion(CreationActionRoutingV1::ExecuteOutcome::success(results));
        main->runAll();
        EXPECT_EQ(viewModel->message(), row.message);
        EXPECT_FALSE(viewModel->isBusy());
    }
    EXPECT_TRUE(viewModel->previewItems().empty());
}

TEST_F(ViewModelFixture, ARequestWhileBusyIsDropped) {
    viewModel->execute("r1");
    // Removes the busy change caused by execute, so that anything found later must come from the
    // dropped preview.
    changes.clear();
    viewModel->preview("r2");
    EXPECT_TRUE(router->previews.empty());
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(viewModel->message(), std::nullopt);
}

// Covers three ways to fail: the router answers with an error, the router throws during the call,
// and the draft cannot be turned into a request. Each must clear the busy state, or later requests
// would be dropped.
TEST_F(ViewModelFixture, FailuresBecomeMessagesAndKeepThePreviewList) {
    viewModel->preview("r1");
    router->previewCompletion(CreationActionRoutingV1::PreviewOutcome::success({planItem("1")}));
    main->runAll();

    viewModel->preview("r1");
    router->previewCompletion(CreationActionRoutingV1::PreviewOutcome::failure(std::make_exception_ptr(std::runtime_error("x"))));
    main->runAll();
    EXPECT_EQ(viewModel->message(), "无法生成创建计划，请检查输入");
    // The one item from the earlier successful preview is still listed.
    EXPECT_EQ(viewModel->previewItems().size(), 1u);

    router->throwsAtOnce = true;
    viewModel->preview("r1");
    main->runAll();
    EXPECT_FALSE(viewModel->isBusy());
    EXPECT_EQ(viewModel->message(), "无法生成创建计划，请检查输入");

    // A sequence width of 13 is refused while the request is being built, so the router is never
    // called.
    CreationDraftV1 wide = viewModel->draft();
    wide.sequenceWidth = 13;
    viewModel->setDraft(wide);
    viewModel->execute("r1");
    EXPECT_TRUE(router->executions.empty());
    EXPECT_FALSE(viewModel->isBusy());
    EXPECT_EQ(viewModel->message(), "无法生成创建计划，请检查输入");
}

// The last two cases share the general text that is also shown for errors from the router.
TEST(CreationViewModelMessages, DraftErrorsHaveTheirOwnTexts) {
    using Case = CreationDraftErrorV1::Case;
    const std::pair<Case, std::string> rows[] = {
        {Case::invalidTargetGrantID, "请选择已授权的创建位置"},
        {Case::invalidCount, "创建数量必须在 1 到 10000 之间"},
        {Case::invalidNamingPattern, "请检查名称规则"},
        {Case::templateRequired, "此文件类型需要选择已授权模板"},
        {Case::templateNotAllowed, "文件夹创建不使用模板"},
        {Case::invalidRequestID, "无法生成创建计划，请检查输入"},
        {Case::invalidSequenceWidth, "无法生成创建计划，请检查输入"},
    };
    for (const auto& [kind, text] : rows) {
        EXPECT_EQ(CreationViewModelV1::message(std::make_exception_ptr(CreationDraftErrorV1(kind))), text);
    }
}

TEST_F(ViewModelFixture, AnswersAfterTheViewModelIsGoneAreDropped) {
    viewModel->preview("r1");
    // Keeps a copy of the completion to call once the view model is destroyed.
    auto completion = router->previewCompletion;
    viewModel.reset();
    completion(CreationActionRoutingV1::PreviewOutcome::success({planItem("1")}));
    // The late answer is still queued and run as one task, but that task must find the view model
    // gone and do nothing.
    EXPECT_EQ(main->runAll(), 1u);
    EXPECT_TRUE(changes.size() == 1u); // only the busy change published before the reset
    // The token may outlive the view model, so resetting it now must not touch the destroyed
    // object.
    token.reset();
}

TEST_F(ViewModelFixture, AResetTokenStopsNotifications) {
    token.reset();
    viewModel->setDraft(CreationDraftV1{CreationOutputKindV1::pdfDocument, 1, "a", 1, "g", std::nullopt, std::nullopt});
    EXPECT_TRUE(changes.empty());
    // Shows that the new draft was taken over even though no observer heard of it.
    EXPECT_TRUE(viewModel->showsTemplateButton());
}

} // namespace
} // namespace LQBatchRename
