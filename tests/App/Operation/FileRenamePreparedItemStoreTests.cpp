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


// The kept form of a whole request answers every identifier exactly as the prepared items did,
// whatever the identifiers sort like, however the target relates to the source and whichever
// tokens neighbouring items share, and knows no other identifier.
TEST(FileRenamePreparedItemStore, AKeptRequestAnswersEveryItemAsPreparedAndNoOther) {
    const auto committedOn = [](char volume, char mark) {
        return StableFileIdentity{token(volume), token(mark), std::nullopt, token(mark), FileObjectKind::file};
    };
    const struct {
        std::string itemID;
        std::string target;
        std::optional<StableFileIdentity> committed;
    } cases[] = {
        {"a", "/src/a-x", committedOn('a', '1')},
        {"ab", "/src/ab", std::nullopt},                 // never moved: the target is the source
        {"b", "/elsewhere/b", committedOn('a', '2')},    // nothing shared with the source
        {"b0", "/sr", committedOn('c', '3')},            // shorter than the source; another volume
        {"c/d", "/src/c/d(1)", committedOn('a', '4')},   // back on the first volume
        {"Z", "/src/Z", committedOn('a', '4')},          // the same tokens as the item before
        {"\xc3\xa9", "/src/\xc3\xa9-x", committedOn('a', '5')}, // above every ASCII identifier
    };
    FileRenamePreparedItemStoreV1 store;
    const UUID request = UUID::random();
    FileRenamePreparedItemStoreV1::ItemMap items;
    std::vector<std::string> itemIDs;
    for (const auto& c : cases) {
        Item prepared = item(c.itemID, "0123456789abcdef"[itemIDs.size()]);
        prepared.sourceURL = "/src/" + c.itemID;
        prepared.targetURL = c.target;
        items.emplace(c.itemID, std::move(prepared));
        itemIDs.insert(itemIDs.begin(), c.itemID);
    }
    store.storePreview(request, std::move(items), pipelineWith("-x"));
    for (const auto& c : cases) {
        if (c.committed) {
            ASSERT_TRUE(store.recordOutcome(request, c.itemID, c.target, *c.committed));
        }
    }
    const std::vector<std::string> unknown{"", "0", "A", "aa", "abc", "b00", "c", "c/", "zz", "\xc3", "\xff"};
    std::vector<std::optional<FileRenamePreparedItemStoreV1::KeptItem>> prepared;
    for (const auto& c : cases) prepared.push_back(store.keptItem(request, c.itemID));
    const auto candidates = store.sourceCandidates(request, itemIDs);
    ASSERT_TRUE(candidates);

    store.keepExecuted(request);

    ASSERT_TRUE(store.items(request).empty());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].itemID);
        ASSERT_TRUE(prepared[i]);
        EXPECT_EQ(prepared[i]->targetURL, cases[i].target);
        EXPECT_EQ(prepared[i]->committedIdentity(), cases[i].committed);
        EXPECT_EQ(store.keptItem(request, cases[i].itemID), prepared[i]);
    }
    EXPECT_EQ(store.sourceCandidates(request, itemIDs), candidates);
    for (const auto& itemID : unknown) {
        EXPECT_EQ(store.keptItem(request, itemID), std::nullopt) << itemID;
        EXPECT_EQ(store.sourceCandidates(request, {"a", itemID}), std::nullopt) << itemID;
    }
}

// A kept request holds an identifier written as a UUID as its bytes and each source after the one
// before it: lookups across many items still answer exactly as the prepared items did, an
// identifier only in the case it was written, and whatever neighbouring sources, targets, grants
// and digests share.
TEST(FileRenamePreparedItemStore, AKeptRequestAnswersExactlyWhateverFormItsTextsTake) {
    FileRenamePreparedItemStoreV1 store;
    const UUID request = UUID::random();
    const FileAccessGrant sharedGrant(UUID::random(), FileAccessGrantKind::ordinaryBookmark, "bookmark", identity('c'));
    FileRenamePreparedItemStoreV1::ItemMap items;
    std::vector<std::string> itemIDs, targets, unknown{"", "item-", "item-400", "\xe6"};
    for (int i = 0; i < 40; ++i) {
        const UUID id = UUID::random();
        const std::string itemID = i % 3 == 0 ? id.uuidString() : i % 3 == 1 ? id.lowercaseString() : "item-" + std::to_string(i);
        if (i % 3 != 2) {
            const std::string otherCase = i % 3 == 0 ? id.lowercaseString() : id.uuidString();
            if (otherCase != itemID) unknown.push_back(otherCase);
            unknown.push_back(itemID + "0");
            unknown.push_back(itemID.substr(0, 35));
        }
        Item prepared = item(itemID, "0123456789abcdef"[i % 4]);
        if (i % 2 == 0) prepared.grant = sharedGrant;
        // Plain identifiers sort together and share their whole source; the others share a folder,
        // one shares nothing, one is empty.
        prepared.sourceURL = i % 3 == 2 ? "/same/\xe6\x96\x87" : i == 4 ? "" : i == 9 ? "x" : "/dev/shm/batch/\xe6\x96\x87-" + std::to_string(i);
        prepared.targetURL = i % 4 == 0 ? prepared.sourceURL
                           : i % 4 == 1 ? "/elsewhere/" + UUID::random().lowercaseString()
                           : i % 4 == 2 ? prepared.sourceURL + "-x"
                                        : "";
        targets.push_back(prepared.targetURL);
        items.emplace(itemID, std::move(prepared));
        itemIDs.push_back(itemID);
    }
    store.storePreview(request, std::move(items), pipelineWith("-x"));
    for (std::size_t i = 0; i < itemIDs.size(); i += 2) {
        ASSERT_TRUE(store.recordOutcome(request, itemIDs[i], targets[i], identity(i % 4 == 0 ? 'e' : 'f')));
    }
    std::vector<std::optional<FileRenamePreparedItemStoreV1::KeptItem>> prepared;
    for (const auto& itemID : itemIDs) prepared.push_back(store.keptItem(request, itemID));
    const auto candidates = store.sourceCandidates(request, itemIDs);
    ASSERT_TRUE(candidates);

    store.keepExecuted(request);

    ASSERT_TRUE(store.items(request).empty());
    for (std::size_t i = 0; i < itemIDs.size(); ++i) {
        SCOPED_TRACE(itemIDs[i]);
        ASSERT_TRUE(prepared[i]);
        EXPECT_EQ(store.keptItem(request, itemIDs[i]), prepared[i]);
    }
    EXPECT_EQ(store.sourceCandidates(request, itemIDs), candidates);
    for (const auto& itemID : unknown) {
        EXPECT_EQ(store.keptItem(request, itemID), std::nullopt) << itemID;
        EXPECT_EQ(store.sourceCandidates(request, {itemIDs.front(), itemID}), std::nullopt) << itemID;
    }
}

} // namespace
} // namespace LQBatchRename
