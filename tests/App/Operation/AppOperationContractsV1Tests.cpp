/*
 * Checks how a preview command is described and handed to a planner: the names and keys of the
 * operation families, command equality, and routing by family. The routing tests put a router over
 * four recording planners, send a command through it, then compare the returned projection and the
 * recorded calls with what was sent. Planners answer with the same helper the tests use to build
 * expected values, so a match shows both which operation replied and that the request ID arrived
 * intact.
 */
#include "App/Operation/Runtime/AppOperationContractsV1.h"
#include "App/Operation/Runtime/AppOperationPlannerRouterV1.h"
#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace LQBatchRename;
using namespace BatchRenameCore;

namespace {

// Gives equal projections for equal arguments, because the payload, plan digest and single item
// are fixed. A test can therefore rebuild what a planner must have answered instead of keeping a
// copy.
AppOperationPreviewProjectionV1 projectionFor(const UUID& requestID, std::string_view operation) {
    // One digest goes into both the request and the plan, so the two halves agree on the payload
    // as well as on the request ID.
    const DigestV1 payload = DigestV1::sha256("payload");
    OperationRequestV1 request(requestID, OperationEntrypointV1::gui, std::string(operation), {}, OperationModeV1::preview,
                               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, payload);
    BatchPlanV1 plan(requestID, payload, DigestV1::sha256("plan"), {BatchPlanItemV1("item-1", PlanItemEligibilityV1::eligible)});
    return {std::move(request), std::move(plan), {{"item-1", "new.txt"}}};
}

// Records what it is asked; answers a projection with its operation key, or throws `failure`.
class RecordingPlanner final : public AppOperationFamilyPlanningV1 {
public:
    explicit RecordingPlanner(std::string operation) : m_operation(std::move(operation)) {}

    AppOperationPreviewProjectionV1 makePreview(const AppOperationPreviewCommandV1& command, const UUID& requestID) override {
        // Recorded before the throw, so a failing call still counts. The error test depends on
        // this when it expects one call in total.
        calls.push_back({command, requestID});
        if (failure) throw *failure;
        return projectionFor(requestID, m_operation);
    }

    std::vector<std::pair<AppOperationPreviewCommandV1, UUID>> calls;
    // Stays set once assigned, so each later call throws its own copy of the error.
    std::optional<AppOperationRuntimeErrorV1> failure;

private:
    std::string m_operation;
};

TEST(AppOperationFamily, RawValuesAreTheCaseNamesMatchedExactly) {
    for (const AppOperationFamilyV1 family : allCases<AppOperationFamilyV1>()) {
        EXPECT_EQ(fromRawValue<AppOperationFamilyV1>(rawValue(family)), family);
    }
    // The routing table further down lists the families by hand, so a sixth family fails here as a
    // sign that the table needs a row too.
    EXPECT_EQ(allCases<AppOperationFamilyV1>().size(), 5u);
    EXPECT_EQ(fromRawValue<AppOperationFamilyV1>("createFolders"), AppOperationFamilyV1::createFolders);
    // Refused are a change of letter case and the operation keys, which are a separate set of
    // strings: "rename-file" is the key of fileRename, not its raw value.
    EXPECT_FALSE(fromRawValue<AppOperationFamilyV1>("createfolders"));
    EXPECT_FALSE(fromRawValue<AppOperationFamilyV1>("FileRename"));
    EXPECT_FALSE(fromRawValue<AppOperationFamilyV1>("create"));
    EXPECT_FALSE(fromRawValue<AppOperationFamilyV1>("rename-file"));
}

TEST(AppOperationFamily, OperationKeys) {
    EXPECT_EQ(operationKey(AppOperationFamilyV1::fileRename), "rename-file");
    EXPECT_EQ(operationKey(AppOperationFamilyV1::folderRename), "rename-folder");
    EXPECT_EQ(operationKey(AppOperationFamilyV1::attributes), "attributes");
    // Both creation families share one key, so a key alone cannot be turned back into a family.
    EXPECT_EQ(operationKey(AppOperationFamilyV1::createFiles), "create");
    EXPECT_EQ(operationKey(AppOperationFamilyV1::createFolders), "create");
}

TEST(AppOperationPreviewCommand, EqualityIsFieldByField) {
    const AppOperationSourceCandidateV1 a{"a", "/w/a.txt", false};
    const AppOperationSourceCandidateV1 b{"b", "/w/b", true};
    AppOperationPreviewCommandV1 base{AppOperationFamilyV1::fileRename, {a, b}, std::nullopt, std::nullopt, {}};

    auto reordered = base;
    // The same two sources in another order make a different command.
    reordered.sources = {b, a};
    EXPECT_NE(base, reordered);

    auto emptySpec = base;
    // An empty object is not the same as no spec, and the empty pipeline below likewise differs
    // from no pipeline.
    emptySpec.operationSpec = JSONObject{};
    EXPECT_NE(base, emptySpec);

    auto emptyRules = base;
    emptyRules.rulePipeline = RenameRulePipeline{};
    EXPECT_NE(base, emptyRules);

    auto otherDirectoryFlag = base;
    otherDirectoryFlag.sources[1].isDirectory = false;
    EXPECT_NE(base, otherDirectoryFlag);

    auto withName = base;
    withName.localPreviewNames["a"] = "x.txt";
    EXPECT_NE(base, withName);

    auto same = base;
    EXPECT_EQ(base, same);
    // Filled in now, so that equality is also tried on a spec with content and not just on absent
    // ones.
    emptySpec.operationSpec = JSONObject{{"kind", JSONValue("directory")}};
    auto sameSpec = emptySpec;
    EXPECT_EQ(emptySpec, sameSpec);
}

// GoogleTest builds a new fixture for each test, so the call lists start empty.
struct RouterFixture : ::testing::Test {
    std::shared_ptr<RecordingPlanner> file = std::make_shared<RecordingPlanner>("rename-file");
    std::shared_ptr<RecordingPlanner> folder = std::make_shared<RecordingPlanner>("rename-folder");
    std::shared_ptr<RecordingPlanner> attributes = std::make_shared<RecordingPlanner>("attributes");
    std::shared_ptr<RecordingPlanner> creation = std::make_shared<RecordingPlanner>("create");
    // Members are initialised in declaration order, so the planners must stay declared above the
    // router that receives them.
    AppOperationPlannerRouterV1 router{file, folder, attributes, creation};

    std::size_t totalCalls() const {
        return file->calls.size() + folder->calls.size() + attributes->calls.size() + creation->calls.size();
    }
};

TEST_F(RouterFixture, RoutesByFamilyAndPassesCommandAndRequestIDUnchanged) {
    const std::vector<std::pair<AppOperationFamilyV1, RecordingPlanner*>> table{
        {AppOperationFamilyV1::fileRename, file.get()},
        {AppOperationFamilyV1::folderRename, folder.get()},
        {AppOperationFamilyV1::attributes, attributes.get()},
        {AppOperationFamilyV1::createFiles, creation.get()},
        {AppOperationFamilyV1::createFolders, creation.get()},
    };
    for (const auto& [family, planner] : table) {
        const UUID requestID = UUID::random();
        // The spec is an empty object rather than absent, so a router that dropped it would fail
        // the command comparison below.
        const AppOperationPreviewCommandV1 command{family, {{"i", "/w/i", false}}, std::nullopt, JSONObject{}, {}};
        // Counts are compared with their earlier values because the creation planner appears
        // twice: for createFolders it goes from 1 to 2, not from 0 to 1.
        const std::size_t before = planner->calls.size();
        const std::size_t totalBefore = totalCalls();

        const AppOperationPreviewProjectionV1 projection = router.makePreview(command, requestID);

        EXPECT_EQ(projection, projectionFor(requestID, operationKey(family))) << rawValue(family);
        // Has to stop the test on failure, since back() on an empty list is undefined.
        ASSERT_EQ(planner->calls.size(), before + 1) << rawValue(family);
        EXPECT_EQ(totalCalls(), totalBefore + 1) << "no other planner is asked";
        EXPECT_EQ(planner->calls.back().first, command);
        EXPECT_EQ(planner->calls.back().second, requestID);
    }
}

TEST_F(RouterFixture, APlannersErrorPassesThroughUnchanged) {
    folder->failure = AppOperationRuntimeErrorV1::previewStateChanged("cross-volume-move-unsupported");
    const AppOperationPreviewCommandV1 command{AppOperationFamilyV1::folderRename, {}, std::nullopt, std::nullopt, {}};
    try {
        router.makePreview(command, UUID::random());
        FAIL() << "expected the planner's error";
    } catch (const AppOperationRuntimeErrorV1& error) {
        EXPECT_EQ(error, AppOperationRuntimeErrorV1::previewStateChanged("cross-volume-move-unsupported"));
    }
    // After the error the router must not have tried another planner.
    EXPECT_EQ(totalCalls(), 1u);
}

} // namespace
