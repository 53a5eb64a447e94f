#include "App/Operation/FileRename/FileRenamePreparedItemStoreV1.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>


namespace LQBatchRename {
namespace {

using namespace Infrastructure;
using BatchRenameCore::DigestV1;
using BatchRenameCore::UUID;
using Item = FileRenamePreparedItemStoreV1::Item;

StableIdentityToken token(char c) { return *StableIdentityToken::fromRawValue(std::string(64, c)); }

StableFileIdentity identity(char c) { return {token('a'), token(c), std::nullopt, token(c), FileObjectKind::file}; }

Item item(const std::string& name, char mark = 'b') {
    return Item{
        FileAccessGrant(UUID::random(), FileAccessGrantKind::ordinaryBookmark, "bookmark", identity(mark)),
        "/src/" + name,
        "/dst/" + name,
        "source:x",
        "final:y",
        identity(mark),
        token('a'),
        DigestV1(std::string(64, mark)),
        FileRenameTransferMode::sameVolumeAtomic,
        FileProcessingModeV1::moveToFolder,
        FileProcessingConflictPolicyV1::automaticRename,
        std::nullopt,
        std::nullopt,
    };
}

BatchRenameCore::RenameRulePipeline pipelineWith(std::string text) {
    BatchRenameCore::RenameRulePipeline pipeline;
    pipeline.baseName.edit = BatchRenameCore::NameEdit::insert(std::move(text), BatchRenameCore::RulePosition::end());
    return pipeline;
}

TEST(FileRenamePreparedItemStore, AnswersSourceCandidatesOnlyForKnownRequestsAndItemsInTheGivenOrder) {
    FileRenamePreparedItemStoreV1 store;
    const UUID request = UUID::random();
    EXPECT_EQ(store.sourceCandidates(request, {}), std::nullopt);

    store.storePreview(request, {{"one", item("one")}, {"two", item("two")}}, pipelineWith("-x"));
    using Candidates = std::vector<AppOperationSourceCandidateV1>;
    EXPECT_EQ(store.sourceCandidates(request, {"two", "one"}),
              (Candidates{{"two", "/src/two", false}, {"one", "/src/one", false}}));
    EXPECT_EQ(store.sourceCandidates(request, {}), Candidates{});
    EXPECT_EQ(store.sourceCandidates(request, {"one", "three"}), std::nullopt);
    EXPECT_EQ(store.sourceCandidates(UUID::random(), {"one"}), std::nullopt);
    EXPECT_EQ(store.pipeline(request), pipelineWith("-x"));
    EXPECT_EQ(store.pipeline(UUID::random()), std::nullopt);
}

TEST(FileRenamePreparedItemStore, RecordsOutcomesUndoStatesAndReplacesARepeatedPreviewWhole) {
    FileRenamePreparedItemStoreV1 store;
    const UUID request = UUID::random();
    store.storePreview(request, {{"one", item("one")}, {"two", item("two")}}, pipelineWith("-x"));

    EXPECT_TRUE(store.recordOutcome(request, "one", "/dst/one(1)", identity('c')));
    EXPECT_FALSE(store.recordOutcome(request, "three", "/dst/three", identity('c')));
    EXPECT_FALSE(store.recordOutcome(UUID::random(), "one", "/dst/one", identity('c')));
    const Item committed = *store.item(request, "one");
    EXPECT_EQ(committed.targetURL, "/dst/one(1)");
    EXPECT_EQ(committed.committedIdentity, identity('c'));
    EXPECT_TRUE(committed.isCommitted());
    // Everything else keeps the preview's values.
    const Item planned = item("one");
    EXPECT_EQ(committed.sourceURL, planned.sourceURL);
    EXPECT_EQ(committed.expectedSourceIdentity, planned.expectedSourceIdentity);
    EXPECT_EQ(committed.expectedContentDigest, planned.expectedContentDigest);
    EXPECT_EQ(committed.processingMode, planned.processingMode);
    EXPECT_FALSE(store.item(request, "two")->isCommitted());

    store.recordUndoState(request, DigestV1(std::string(64, 'd')));
    store.recordUndoState(request, DigestV1(std::string(64, 'e')));
    EXPECT_EQ(store.undoStateDigest(request), DigestV1(std::string(64, 'e')));
    EXPECT_EQ(store.undoStateDigest(UUID::random()), std::nullopt);

    store.storePreview(request, {{"three", item("three")}}, pipelineWith("-y"));
    EXPECT_EQ(store.item(request, "one"), std::nullopt);
    EXPECT_EQ(store.items(request).size(), 1u);
    EXPECT_EQ(store.pipeline(request), pipelineWith("-y"));
    EXPECT_EQ(store.undoStateDigest(request), DigestV1(std::string(64, 'e')));
    EXPECT_EQ(store.requestCount(), 1u);
}

} // namespace
} // namespace LQBatchRename
