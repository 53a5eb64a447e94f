/*
 * Tests how the adapter turns one prepared creation item into the execution result handed to the
 * engine. The fixture stores a three-item plan under one request ID, and run() sends a single item
 * through the real adapter and store, with a scripted effect in place of the file system. Each
 * test compares the returned item state, and some also check the effect's recorded requests to see
 * how far the item got. The plan must be in the store before run() is called, because the adapter
 * finds the item there by request ID and item ID.
 */
#include "App/Operation/Creation/CreationBatchExecutionAdapterV1.h"

#include "App/Operation/Creation/CreationPreparedPlanStoreV1.h"
#include "Features/Creation/CreationEffectContractsV1.h"
#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/OperationCoordinatorError.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RecordingRenameDiagnosticReceiverV1.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using namespace BatchRenameCore;

// Answers with a scripted artifact or error and records the requests it was given.
class ScriptedEffect final : public CreationEffectingV1 {
public:
    // The request is recorded before the script runs, so a call whose script throws still counts
    // in requests.
    CreatedArtifactV1 perform(const CreationEffectRequestV1& request) override {
        requests.push_back(request);
        return script(request);
    }
    // The default answer appends "-actual" to the final name, so a result that echoed the planned
    // name instead of the artifact's name would be noticed.
    std::function<CreatedArtifactV1(const CreationEffectRequestV1&)> script = [](const CreationEffectRequestV1& r) {
        return CreatedArtifactV1{"identity-" + r.itemID, r.finalName + "-actual", r.kind, std::nullopt,
                                 CreationEffectDispositionV1::created};
    };
    std::vector<CreationEffectRequestV1> requests;
};

class CreationAdapter : public ::testing::Test {
protected:
    // Builds three items that end differently: item-1 can reach the effect, item-2 carries a
    // preflight failure, and item-3 refers to a template that the stored entry doesn't hold.
    CreationAdapter() {
        auto preview = std::make_shared<CreationPreparedPlanStoreV1::Preview>();
        preview->plan.requestID = requestID.lowercaseString();
        for (int i = 1; i <= 3; ++i) {
            CreationPlanItemV1 item;
            item.itemID = "item-" + std::to_string(i);
            item.idempotencyKey = preview->plan.requestID + "#" + item.itemID;
            item.operationFingerprint = "fp";
            item.targetGrantID = "grant";
            item.requestedName = item.finalName = "n" + std::to_string(i) + ".txt";
            item.kind = CreationOutputKindV1::textFile;
            item.contentPolicy = CreationContentPolicyV1::emptyFile();
            preview->plan.items.push_back(item);
        }
        preview->plan.items[1].preflightFailure = CreationFailureCodeV1::invalidName;
        preview->plan.items[2].contentPolicy = CreationContentPolicyV1::authorizedTemplate({"creation-template", DigestV1::sha256("t")});
        preview->target.url = "/granted";
        // Handing over the preview comes last because it moves the pointer through which all the
        // edits above were made.
        store->replace(requestID, CreationPreparedPlanStoreV1::entries(std::move(preview)));
    }

    CoordinatorItemExecutionV1 run(const std::string& itemID, const UUID& id) {
        const OperationRequestV1 request(id, OperationEntrypointV1::gui, "create", {"grant"}, OperationModeV1::execute,
                                         std::vector<JSONObject>{}, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                         DigestV1::sha256("payload"));
        const BatchPlanItemV1 item(itemID, PlanItemEligibilityV1::eligible, JSONObject{});
        return adapter.execute(request, item, JournalSideEffectAuthorizationV1{UUID::random(), itemID, 1, DigestV1::sha256(itemID)});
    }

    const UUID requestID = UUID::random();
    std::shared_ptr<CreationPreparedPlanStoreV1> store = std::make_shared<CreationPreparedPlanStoreV1>();
    std::shared_ptr<ScriptedEffect> effect = std::make_shared<ScriptedEffect>();
    std::shared_ptr<RecordingRenameDiagnosticReceiverV1> receiver = std::make_shared<RecordingRenameDiagnosticReceiverV1>();
    // Declared after store, effect and receiver because members are initialised in declaration
    // order and the adapter is built from all three.
    CreationBatchExecutionAdapterV1 adapter{store, effect, RenameDiagnosticsV1(receiver)};
};

TEST_F(CreationAdapter, CommitsWithTheNameActuallyUsedAndOffersNoUndo) {
    EXPECT_EQ(run("item-1", requestID), CoordinatorItemExecutionV1(ResultItemStateV1::committed, "identity-item-1",
                                                                   "n1.txt-actual", std::nullopt, false, false, false));
    ASSERT_EQ(effect->requests.size(), 1u);
    EXPECT_EQ(effect->requests[0].requestID, requestID);
    EXPECT_EQ(effect->requests[0].contentBytes, CreationContentBytesV1());
}

TEST_F(CreationAdapter, FailuresCarryTheCreationCodeAndNeitherNameNorIdentity) {
    // The explicit return type is needed: a body that only throws would deduce void, which doesn't
    // fit the std::function signature.
    effect->script = [](const CreationEffectRequestV1&) -> CreatedArtifactV1 { throw CreationEffectErrorV1::conflict(); };
    EXPECT_EQ(run("item-1", requestID), CoordinatorItemExecutionV1::failed("conflict", false));
    EXPECT_EQ(run("item-2", requestID), CoordinatorItemExecutionV1::failed("invalid-name", false));
    // The prepared entry holds no template, so the loader has nothing to give.
    EXPECT_EQ(run("item-3", requestID), CoordinatorItemExecutionV1::failed("template-missing", false));
    // The one request is from item-1; item-2 and item-3 failed before the effect was called.
    EXPECT_EQ(effect->requests.size(), 1u);
}

TEST_F(CreationAdapter, AnItemNotPreviewedInThisProcessIsPreviewStateMissingWithoutEvents) {
    // A random ID misses the whole request, while item-4 below misses one item of a known request,
    // since the fixture plans only item-1 to item-3. Both must give the same code.
    EXPECT_EQ(run("item-1", UUID::random()), CoordinatorItemExecutionV1::failed("preview-state-missing", false));
    EXPECT_EQ(run("item-4", requestID), CoordinatorItemExecutionV1::failed("preview-state-missing", false));
    EXPECT_TRUE(effect->requests.empty());
    EXPECT_TRUE(receiver->snapshot().empty());
}

TEST_F(CreationAdapter, AnEmptyIdentityFromTheEffectIsRefusedToTheEngine) {
    effect->script = [](const CreationEffectRequestV1& r) {
        return CreatedArtifactV1{"", r.finalName, r.kind, std::nullopt, CreationEffectDispositionV1::created};
    };
    // An empty identity surfaces as an exception, not as a failed item result like the cases
    // above.
    EXPECT_THROW(run("item-1", requestID), OperationCoordinatorError);
}

} // namespace
} // namespace LQBatchRename
