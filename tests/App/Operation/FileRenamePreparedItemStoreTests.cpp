#include "App/Operation/FileRename/FileRenamePreparedItemStoreV1.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tuple>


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

// Once executed, a request's items are kept in a short form that still answers undo and redo with
// exactly what was prepared and recorded.
TEST(FileRenamePreparedItemStore, AnExecutedRequestKeepsExactlyWhatUndoAndRedoRead) {
    StableFileIdentity everyToken{StableIdentityToken::hashing("volume"), StableIdentityToken::hashing("resource"),
                                  StableIdentityToken::hashing("document"), StableIdentityToken::hashing("generation"),
                                  FileObjectKind::file};
    everyToken.kind = FileObjectKind::package;
    const struct {
        const char* name;
        DigestV1 digest;
        std::optional<StableFileIdentity> committed;
    } cases[] = {
        {"hex digest, identity with gaps", DigestV1(std::string(64, 'e')), identity('0')},
        {"every token", DigestV1::sha256("content"), everyToken},
        {"never committed", DigestV1::sha256("content"), std::nullopt},
        {"highest digits", DigestV1(std::string(64, 'f')), identity('9')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileRenamePreparedItemStoreV1 store;
        const UUID request = UUID::random();
        Item prepared = item("one");
        prepared.expectedContentDigest = c.digest;
        prepared.expectedSourceIdentity.kind = FileObjectKind::symbolicLink;
        store.storePreview(request, {{"one", prepared}}, pipelineWith("-x"));
        if (c.committed) {
            ASSERT_TRUE(store.recordOutcome(request, "one", "/dst/one-x", *c.committed));
        }
        store.recordUndoState(request, DigestV1::sha256("undo"));

        store.keepExecuted(request);

        EXPECT_TRUE(store.items(request).empty());
        EXPECT_EQ(store.requestCount(), 1u);
        const auto kept = store.keptItem(request, "one");
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->expectedContentDigest(), c.digest);
        EXPECT_EQ(kept->committedIdentity(), c.committed);
        EXPECT_EQ(kept->grantID, prepared.grant.id());
        EXPECT_EQ(kept->targetURL, c.committed ? "/dst/one-x" : "/dst/one");
        EXPECT_EQ(kept->sourceURL, prepared.sourceURL);
        EXPECT_EQ(kept->sourceKind, FileObjectKind::symbolicLink);
        EXPECT_EQ(kept->processingMode, FileProcessingModeV1::moveToFolder);
        EXPECT_FALSE(store.keptItem(request, "two"));
        EXPECT_EQ(store.sourceCandidates(request, {"one"}),
                  (std::vector<AppOperationSourceCandidateV1>{{"one", "/src/one", false}}));
        EXPECT_EQ(store.pipeline(request), pipelineWith("-x"));
        EXPECT_EQ(store.undoStateDigest(request), DigestV1::sha256("undo"));

        store.remove(request);
        EXPECT_EQ(store.requestCount(), 0u);
        EXPECT_FALSE(store.keptItem(request, "one"));
        EXPECT_FALSE(store.pipeline(request));
    }
}

} // namespace
} // namespace LQBatchRename
