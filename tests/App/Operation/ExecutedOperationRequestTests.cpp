#include "App/Operation/Runtime/ExecutedOperationRequestV1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using namespace BatchRenameCore;

// Every field as given; the selection compared byte for byte (the request's own equality compares
// texts by canonical equivalence).
void expectSameRequest(const OperationRequestV1& made, const OperationRequestV1& given) {
    EXPECT_EQ(made, given);
    EXPECT_EQ(made.selectionGrantIDs(), given.selectionGrantIDs());
    EXPECT_EQ(made.schemaVersion(), given.schemaVersion());
    EXPECT_EQ(made.mode(), given.mode());
    EXPECT_EQ(made.entrypoint(), given.entrypoint());
    EXPECT_EQ(made.operation(), given.operation());
    EXPECT_EQ(made.payloadDigest(), given.payloadDigest());
}

// What undo, redo and retry read of an executed request is the request as it was given, whatever
// its selection's identifiers look like and share with each other.
TEST(ExecutedOperationRequest, MakesTheRequestAgainByteForByte) {
    const std::string upper = UUID::random().uuidString(), lower = UUID::random().lowercaseString();
    const std::string longID(200, 'q'); // lengths past one byte of a stored number
    const struct {
        const char* name;
        std::vector<std::string> selection;
    } cases[] = {
        {"Empty", {}},
        {"UUIDsInEitherCase", {upper, lower, UUID::random().uuidString(), upper}},
        {"MixedCaseUUID", {"A" + lower.substr(1)}},
        {"Texts", {"a", "ab", "ab", "b", longID, longID + "r", "\xe6\x96\x87", "\xe6\x96\x88", "x" + upper}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const OperationRequestV1 given(UUID::random(), OperationEntrypointV1::gui, "rename-file", c.selection,
                                       OperationModeV1::preview,
                                       std::vector<JSONObject>{JSONObject{{"compatibility_version", "1"}}},
                                       JSONObject{{"mode", "in-place"}}, UUID::random(), std::nullopt, UUID::random(),
                                       DigestV1::sha256(c.name));
        const ExecutedOperationRequestV1 kept(given);
        EXPECT_EQ(kept.requestID(), given.requestID());
        EXPECT_EQ(kept.operation(), given.operation());
        EXPECT_EQ(kept.operationSpec(), given.operationSpec());
        expectSameRequest(kept.request(), given);
    }
    const OperationRequestV1 bare(UUID::random(), OperationEntrypointV1::cli, "create", {upper}, OperationModeV1::execute,
                                  std::nullopt, std::nullopt, std::nullopt, UUID::random(), std::nullopt,
                                  DigestV1::sha256("bare"));
    expectSameRequest(ExecutedOperationRequestV1(bare).request(), bare);
}

} // namespace
} // namespace LQBatchRename
