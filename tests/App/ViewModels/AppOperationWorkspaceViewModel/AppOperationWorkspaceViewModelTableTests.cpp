/*
 * Checks the set of callable actions that a workspace view model hands out, with scripted
 * operations behind it that record what reaches them. Cancelling, previewing and undoing are
 * handed to the main executor, which the tests drive by hand, while authorizing and resolving a
 * folder answer inside the call. The harness has to run makeScripted before its workspace is used.
 */
#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModelHarness.h"

#include <gtest/gtest.h>

namespace LQBatchRename::Testing {
namespace {

using BatchRenameCore::UUID;

TEST(AppOperationActionTable, AClosureOfAReleasedViewModelDoesNothingAndAnswersNothing) {
    AppOperationWorkspaceViewModelHarness harness;
    harness.scripted->onCancel = [](const UUID&) { return true; };
    harness.makeScripted();
    // Taken by value while the view model is alive, so the closures can still be called after the
    // release below.
    const WorkspaceActionRouter table = harness.workspace->actions();
    const auto folder = harness.workbench.scratch.path();
    // Succeeds here first, so the empty answer further down comes from the release and not from
    // the folder.
    ASSERT_TRUE(table.authorizeProcessingDestination(folder).has_value());

    harness.operations.reset();
    table.cancel(UUID::random());
    table.requestPreview(WorkspacePreviewIntent{});
    table.undo(UUID::random());
    // Gives posted work its chance to run; without this the empty lists would prove nothing.
    harness.workbench.main->runAll();
    EXPECT_TRUE(harness.scripted->cancellations.empty());
    EXPECT_TRUE(harness.scripted->previews.empty());
    EXPECT_TRUE(harness.scripted->undos.empty());
    EXPECT_FALSE(table.authorizeProcessingDestination(folder).has_value());
    EXPECT_FALSE(table.authorizeDirectory(folder).has_value());
    EXPECT_FALSE(table.resolveProcessingDestination("anything").has_value());
}

TEST(AppOperationActionTable, SlotsReturnAtOnceAndRunOnTheMainExecutor) {
    AppOperationWorkspaceViewModelHarness harness;
    harness.scripted->onCancel = [](const UUID&) { return true; };
    harness.makeScripted();
    const auto requestID = UUID::random();
    harness.workspace->actions().cancel(requestID);
    EXPECT_TRUE(harness.scripted->cancellations.empty()); // nothing ran inline
    // The predicate takes the script's mutex because the list may be filled while it is being
    // polled.
    ASSERT_TRUE(harness.driveUntil([&] {
        std::lock_guard lock(harness.scripted->mutex);
        return !harness.scripted->cancellations.empty();
    }));
    EXPECT_EQ(harness.scripted->cancellations.front(), requestID);
}

TEST(AppOperationActionTable, DestinationGrantsResolveThroughTheSharedStore) {
    AppOperationWorkspaceViewModelHarness harness;
    harness.makeScripted();
    const auto folder = harness.workbench.scratch.path();
    const auto grant = harness.workspace->actions().authorizeProcessingDestination(folder);
    ASSERT_TRUE(grant.has_value());
    EXPECT_EQ(harness.workspace->actions().resolveProcessingDestination(*grant), harness.destinationGrants->resolvedURL(*grant));
    EXPECT_FALSE(harness.workspace->actions().authorizeDirectory(folder).has_value()); // no output store yet
    harness.workspace->actions().retryFailed(UUID::random());
    harness.workbench.main->runAll();
}

} // namespace
} // namespace LQBatchRename::Testing
