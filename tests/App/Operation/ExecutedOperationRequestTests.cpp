#include "App/Operation/Runtime/ExecutedOperationRequestV1.h"

#include "Packages/Support/ColdBytes.h"
#include "support/DamagedBytes.h"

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

// Requests as the runtime writes them out of memory: every field, a rule pipeline and an operation
// spec of every kind of JSON value.
std::vector<OperationRequestV1> keptRequests() {
    const std::string upper = UUID::random().uuidString(), lower = UUID::random().lowercaseString();
    return {
        OperationRequestV1(UUID::random(), OperationEntrypointV1::gui, "rename-file",
                           {upper, lower, "b", "b-\xe6\x96\x87", std::string(200, 'q')}, OperationModeV1::preview,
                           std::vector<JSONObject>{JSONObject{{"step", 2.0}, {"start", std::int64_t{-7}}},
                                                   JSONObject{{"text", "\xe6\x96\x87"}, {"on", true}}},
                           JSONObject{{"kind", nullptr}, {"list", JSONArray{1.5, JSONObject{}, JSONArray{}, false}}},
                           UUID::random(), std::nullopt, UUID::random(), DigestV1::sha256("full")),
        OperationRequestV1(UUID::random(), OperationEntrypointV1::cli, "create", {}, OperationModeV1::execute, std::nullopt,
                           std::nullopt, std::nullopt, UUID::random(), std::nullopt, DigestV1::sha256("bare")),
    };
}

// What the runtime writes out of memory reads back as exactly the request that was kept; a whole
// double in a rule stays a double.
TEST(ExecutedOperationRequest, ReadsBackExactlyWhatWasWritten) {
    for (const OperationRequestV1& given : keptRequests()) {
        SCOPED_TRACE(given.operation());
        std::string bytes = "prefix";
        ExecutedOperationRequestV1(given).appendTo(bytes);
        const ExecutedOperationRequestV1 read = ExecutedOperationRequestV1::readFrom(std::string_view(bytes).substr(6));
        EXPECT_EQ(read.requestID(), given.requestID());
        const OperationRequestV1 made = read.request();
        expectSameRequest(made, given);
        EXPECT_EQ(made.rulePipeline(), given.rulePipeline());
        EXPECT_EQ(made.operationSpec(), given.operationSpec());
        EXPECT_EQ(made.retryOf(), given.retryOf());
        EXPECT_EQ(made.undoOf(), given.undoOf());
        EXPECT_EQ(made.redoOf(), given.redoOf());
    }
    std::string bytes;
    ExecutedOperationRequestV1(keptRequests()[0]).appendTo(bytes);
    EXPECT_TRUE(ExecutedOperationRequestV1::readFrom(bytes).request().rulePipeline()->front().at("step").isNumber());
}

// Bytes cut short, with a byte too many, or with any byte changed either are refused as unreadable
// or read as some request; none is read beyond its end (the sanitizers watch).
TEST(ExecutedOperationRequest, RefusesBytesThatAreNotWhatWasWritten) {
    for (const OperationRequestV1& given : keptRequests()) {
        SCOPED_TRACE(given.operation());
        std::string bytes;
        ExecutedOperationRequestV1(given).appendTo(bytes);
        TestSupport::expectDamagedBytesRefusedOrRead(
            bytes, [](std::string_view read) { (void)ExecutedOperationRequestV1::readFrom(read).request(); });
    }
}

} // namespace
} // namespace LQBatchRename
