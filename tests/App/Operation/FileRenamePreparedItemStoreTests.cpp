#include "App/Operation/FileRename/FileRenamePreparedItemStoreV1.h"

#include "support/HeapBytesInUse.h"
#include "support/InMemoryColdByteStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>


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
        identity(mark),
        token('a'),
        DigestV1(std::string(64, mark)),
        FileRenameTransferMode::sameVolumeAtomic,
        FileProcessingModeV1::moveToFolder,
        FileProcessingConflictPolicyV1::automaticRename,
        nullptr,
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
    // What only the effect read is let go of; the grant still names the same source.
    const Item planned = item("one");
    EXPECT_EQ(committed.grant.bookmarkData(), "");
    EXPECT_EQ(committed.grant.id(), store.keptItem(request, "one")->grantID);
    EXPECT_EQ(committed.grant.expectedIdentity(), planned.grant.expectedIdentity());
    EXPECT_EQ(store.item(request, "two")->grant.bookmarkData(), "bookmark");
    // Everything else keeps the preview's values.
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

// A long batch holds less with every item it commits: the bookmark it no longer reads leaves the
// heap then, not when the request is kept as executed.
TEST(FileRenamePreparedItemStore, ACommittedItemsBookmarkLeavesTheHeapAtOnce) {
    constexpr std::size_t count = 2000;
    const std::string bookmark(400, 'k');
    FileRenamePreparedItemStoreV1 store;
    const UUID request = UUID::random();
    FileRenamePreparedItemStoreV1::ItemMap items;
    for (std::size_t i = 0; i < count; ++i) {
        Item one = item("file-" + std::to_string(i));
        one.grant = FileAccessGrant(one.grant.id(), one.grant.kind(), bookmark, one.grant.expectedIdentity());
        items.try_emplace("item-" + std::to_string(i), std::move(one));
    }
    store.storePreview(request, std::move(items), pipelineWith("-x"));

    const std::uint64_t before = TestSupport::heapBytesInUse();
    for (std::size_t i = 0; i < count; ++i) {
        // A target as long as the planned one, so that only the bookmarks make a difference.
        ASSERT_TRUE(store.recordOutcome(request, "item-" + std::to_string(i), "/dst/file-" + std::to_string(i), identity('c')));
    }
    const std::uint64_t after = TestSupport::heapBytesInUse();
    EXPECT_GE(before, after + count * bookmark.size()) << "heap in use " << before << " -> " << after;
    EXPECT_EQ(store.item(request, "item-7")->grant.bookmarkData(), "");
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

// A request of `count` items whose identifiers, sources, targets, grants and digests take every form the
// kept items hold differently: identifiers written as UUIDs in either case or plain, sources sharing
// a folder, their whole text or nothing, targets equal to, after or apart from their source, grants
// and digests shared with the item before or not; every other item committed.
struct VariedRequest {
    FileRenamePreparedItemStoreV1::ItemMap items;
    std::vector<std::string> itemIDs;
    std::vector<std::string> unknown{"", "item-", "item-400", "\xe6"};
    std::vector<std::tuple<std::string, std::string, StableFileIdentity>> outcomes; // item, target, identity

    explicit VariedRequest(int count = 40) {
        const FileAccessGrant sharedGrant(UUID::random(), FileAccessGrantKind::ordinaryBookmark, "bookmark", identity('c'));
        for (int i = 0; i < count; ++i) {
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
            if (i % 2 == 0) outcomes.emplace_back(itemID, prepared.targetURL, identity(i % 4 == 0 ? 'e' : 'f'));
            items.emplace(itemID, std::move(prepared));
            itemIDs.push_back(itemID);
        }
    }

    // Prepares the request in `store` and commits the items that commit.
    void prepareIn(FileRenamePreparedItemStoreV1& store, const UUID& request) const {
        store.storePreview(request, items, pipelineWith("-x"));
        for (const auto& [itemID, target, committed] : outcomes) {
            ASSERT_TRUE(store.recordOutcome(request, itemID, target, committed));
        }
    }
};

// A kept request holds an identifier written as a UUID as its bytes and each source after the one
// before it: lookups across many items still answer exactly as the prepared items did, an
// identifier only in the case it was written, and whatever neighbouring sources, targets, grants
// and digests share.
TEST(FileRenamePreparedItemStore, AKeptRequestAnswersExactlyWhateverFormItsTextsTake) {
    FileRenamePreparedItemStoreV1 store;
    const UUID request = UUID::random();
    const VariedRequest varied;
    varied.prepareIn(store, request);
    const auto& itemIDs = varied.itemIDs;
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
    for (const auto& itemID : varied.unknown) {
        EXPECT_EQ(store.keptItem(request, itemID), std::nullopt) << itemID;
        EXPECT_EQ(store.sourceCandidates(request, {itemIDs.front(), itemID}), std::nullopt) << itemID;
    }
}

// MARK: - Kept items set aside

// Every answer of a request about its kept items, for the known and the unknown identifiers.
struct Answers {
    std::vector<std::optional<FileRenamePreparedItemStoreV1::KeptItem>> items;
    std::optional<std::vector<AppOperationSourceCandidateV1>> candidates;
    std::optional<BatchRenameCore::RenameRulePipeline> pipeline;
    std::optional<DigestV1> undoState;
    friend bool operator==(const Answers&, const Answers&) = default;
};

Answers answersOf(const FileRenamePreparedItemStoreV1& store, const UUID& request, const VariedRequest& varied) {
    Answers answers;
    for (const auto& itemID : varied.itemIDs) answers.items.push_back(store.keptItem(request, itemID));
    for (const auto& itemID : varied.unknown) answers.items.push_back(store.keptItem(request, itemID));
    answers.candidates = store.sourceCandidates(request, varied.itemIDs);
    answers.pipeline = store.pipeline(request);
    answers.undoState = store.undoStateDigest(request);
    return answers;
}

// The bytes a cold byte store kept, watched from outside: they are freed once nobody holds them.
class WatchedColdByteStore final : public BatchRenameCore::ColdByteStore {
public:
    TestSupport::InMemoryColdByteStore inner;
    std::vector<std::weak_ptr<const BatchRenameCore::ColdBytes>> handedOut;

    std::shared_ptr<const BatchRenameCore::ColdBytes> keep(std::string_view bytes) noexcept override {
        auto kept = inner.keep(bytes);
        if (kept) handedOut.push_back(kept);
        return kept;
    }
};

class FileRenameKeptItemsSetAside : public ::testing::Test {
protected:
    // The same executed request in a store with no cold byte store and in one with `cold`.
    FileRenameKeptItemsSetAside() {
        for (FileRenamePreparedItemStoreV1* s : {&inMemory, &store}) {
            varied.prepareIn(*s, request);
            s->recordUndoState(request, DigestV1::sha256("undo"));
            s->keepExecuted(request);
        }
        expected = answersOf(inMemory, request, varied);
    }

    std::shared_ptr<WatchedColdByteStore> cold = std::make_shared<WatchedColdByteStore>();
    const UUID request = UUID::random();
    const VariedRequest varied;
    FileRenamePreparedItemStoreV1 inMemory;
    FileRenamePreparedItemStoreV1 store{cold};
    Answers expected;
};

// Set aside, the kept items leave memory: the first read reads them back once and every item then
// answers exactly as in memory; set aside again, they are dropped without being written again and
// read back on the next read.
TEST_F(FileRenameKeptItemsSetAside, ReadsBackOnceAndAnswersExactlyAsInMemory) {
    ASSERT_EQ(expected.items.size(), varied.itemIDs.size() + varied.unknown.size());
    ASSERT_TRUE(expected.candidates);

    store.setAside(request);
    inMemory.setAside(request); // no cold byte store: nothing changes
    EXPECT_EQ(cold->inner.kept, 1);
    EXPECT_EQ(cold->inner.reads, 0);
    EXPECT_EQ(answersOf(inMemory, request, varied), expected);

    EXPECT_EQ(answersOf(store, request, varied), expected);
    EXPECT_EQ(answersOf(store, request, varied), expected);
    EXPECT_EQ(cold->inner.reads, 1); // once for every item and candidate read of both rounds

    store.setAside(request);
    EXPECT_EQ(cold->inner.kept, 1);
    EXPECT_EQ(cold->inner.reads, 1);
    EXPECT_EQ(answersOf(store, request, varied), expected);
    EXPECT_EQ(cold->inner.reads, 2);
    EXPECT_EQ(store.requestCount(), 1u);
}

TEST_F(FileRenameKeptItemsSetAside, ItemsThatCannotBeKeptThereStayInMemory) {
    cold->inner.refuseToKeep = true;
    store.setAside(request);
    EXPECT_EQ(answersOf(store, request, varied), expected);
    EXPECT_EQ(cold->inner.reads, 0);
    EXPECT_TRUE(cold->handedOut.empty());

    // Once the store can keep them, they are set aside as ever.
    cold->inner.refuseToKeep = false;
    store.setAside(request);
    EXPECT_EQ(cold->inner.kept, 1);
    EXPECT_EQ(answersOf(store, request, varied), expected);
    EXPECT_EQ(cold->inner.reads, 1);
}

// Unreadable set-aside items read as if released: no item, no candidates, read once only; the
// pipeline and the undo state stay, and the bytes are let go.
TEST_F(FileRenameKeptItemsSetAside, UnreadableItemsReadAsReleased) {
    store.setAside(request);
    cold->inner.failReads = true;

    const Answers answers = answersOf(store, request, varied);

    for (const auto& item : answers.items) EXPECT_EQ(item, std::nullopt);
    EXPECT_EQ(answers.candidates, std::nullopt);
    EXPECT_EQ(answers.pipeline, expected.pipeline);
    EXPECT_EQ(answers.undoState, expected.undoState);
    EXPECT_EQ(cold->inner.reads, 1);
    ASSERT_EQ(cold->handedOut.size(), 1u);
    EXPECT_TRUE(cold->handedOut.front().expired());

    cold->inner.failReads = false;
    store.setAside(request);
    EXPECT_EQ(store.keptItem(request, varied.itemIDs.front()), std::nullopt);
    EXPECT_EQ(cold->inner.reads, 1);
}

// Readers racing with setting aside, again and again, each see every item as it was kept.
TEST_F(FileRenameKeptItemsSetAside, ReadersRacingWithSetAsideSeeEveryItemAsKept) {
    std::atomic<bool> done = false;
    std::vector<std::thread> readers;
    std::atomic<int> mismatches = 0, rounds = 0;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
            while (!done) {
                for (std::size_t i = 0; i < varied.itemIDs.size(); ++i) {
                    if (store.keptItem(request, varied.itemIDs[i]) != expected.items[i]) ++mismatches;
                }
                if (store.sourceCandidates(request, varied.itemIDs) != expected.candidates) ++mismatches;
                ++rounds;
            }
        });
    }
    for (int i = 0; i < 200 || rounds < 20; ++i) {
        store.setAside(request);
        std::this_thread::yield();
    }
    done = true;
    for (std::thread& reader : readers) reader.join();

    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(cold->inner.kept, 1);
    EXPECT_EQ(answersOf(store, request, varied), expected);
}

// Forgetting a request lets its set-aside bytes go, read back or not, and never reads them.
TEST_F(FileRenameKeptItemsSetAside, RemoveFreesTheSetAsideBytes) {
    const UUID other = UUID::random();
    varied.prepareIn(store, other);
    store.keepExecuted(other);
    store.setAside(request);
    store.setAside(other);
    ASSERT_EQ(cold->handedOut.size(), 2u);
    ASSERT_TRUE(store.keptItem(other, varied.itemIDs.front()));
    ASSERT_EQ(cold->inner.reads, 1);

    store.remove(request);
    store.remove(other);

    EXPECT_TRUE(cold->handedOut[0].expired());
    EXPECT_TRUE(cold->handedOut[1].expired());
    EXPECT_EQ(store.keptItem(request, varied.itemIDs.front()), std::nullopt);
    EXPECT_EQ(store.sourceCandidates(other, varied.itemIDs), std::nullopt);
    EXPECT_EQ(cold->inner.reads, 1);
    EXPECT_EQ(store.requestCount(), 0u);
}

// A request kept again after it was set aside holds its new items; setting it aside writes those.
TEST_F(FileRenameKeptItemsSetAside, KeepingTheRequestAgainReplacesWhatWasSetAside) {
    const Item one = item("one");
    store.setAside(request);
    store.storePreview(request, {{"one", one}}, pipelineWith("-y"));
    store.keepExecuted(request);

    ASSERT_EQ(cold->handedOut.size(), 1u);
    EXPECT_TRUE(cold->handedOut.front().expired());
    EXPECT_EQ(store.keptItem(request, "one"), FileRenamePreparedItemStoreV1::KeptItem::of(one));
    EXPECT_EQ(store.keptItem(request, varied.itemIDs.front()), std::nullopt);
    store.setAside(request);
    EXPECT_EQ(store.keptItem(request, "one"), FileRenamePreparedItemStoreV1::KeptItem::of(one));
    EXPECT_EQ(cold->inner.kept, 2);
    EXPECT_EQ(cold->inner.reads, 1);
}

// MARK: - The kept table written out

using KeptItemTable = FileRenamePreparedItemStoreV1::KeptItemTable;

std::string bytesOf(const KeptItemTable& table) {
    std::string bytes;
    table.appendTo(bytes);
    return bytes;
}

KeptItemTable committedTable(const VariedRequest& varied) {
    FileRenamePreparedItemStoreV1::ItemMap items = varied.items;
    for (const auto& [itemID, target, committed] : varied.outcomes) {
        items.at(itemID).targetURL = target;
        items.at(itemID).committedIdentity = committed;
    }
    return KeptItemTable(items);
}

TEST(FileRenameKeptItemTable, ReadsBackWhatItWrote) {
    const VariedRequest varied;
    for (const KeptItemTable& table : {KeptItemTable(), KeptItemTable(varied.items), committedTable(varied)}) {
        SCOPED_TRACE(table.size());
        std::string bytes = "before";
        table.appendTo(bytes);
        const KeptItemTable read = KeptItemTable::readFrom(std::string_view(bytes).substr(6));
        EXPECT_EQ(read, table);
        for (const auto& itemID : varied.itemIDs) EXPECT_EQ(read.find(itemID), table.find(itemID));
    }
}

// Cut short anywhere, with a byte more, or with any byte of its counts and rows changed (and some of
// its texts and values), the bytes are refused or read as a table whose every lookup stays within
// what it holds (the address sanitizer watches the reads).
TEST(FileRenameKeptItemTable, RefusesBytesThatAreNotATable) {
    const VariedRequest varied(20); // two blocks of rows
    const std::string bytes = bytesOf(committedTable(varied));
    const std::size_t countsAndRows = 5 * 4 + varied.items.size() * 24;
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        EXPECT_THROW(KeptItemTable::readFrom(std::string_view(bytes).substr(0, size)), std::invalid_argument) << size;
    }
    EXPECT_THROW(KeptItemTable::readFrom(bytes + '\0'), std::invalid_argument);

    std::size_t refused = 0;
    for (std::size_t at = 0; at < bytes.size(); at += at < countsAndRows ? 1 : 7) {
        for (const unsigned char change : {0x01, 0x80, 0xff}) {
            std::string garbled = bytes;
            garbled[at] = static_cast<char>(garbled[at] ^ change);
            try {
                const KeptItemTable table = KeptItemTable::readFrom(garbled);
                for (const auto& itemID : varied.itemIDs) {
                    (void)table.find(itemID);
                    (void)table.sourceURL(itemID);
                }
            } catch (const std::invalid_argument&) {
                ++refused;
            }
        }
    }
    EXPECT_GT(refused, 0u);

    // A first row naming no grant of its own, with a later one naming one more, keeps every count.
    const auto flagsAt = [](std::size_t row) { return 5 * 4 + row * 24 + 22; };
    std::string shifted = bytes;
    std::size_t later = 1;
    while (later < varied.items.size() && (shifted[flagsAt(later)] & 0x08) != 0) ++later;
    ASSERT_LT(later, varied.items.size());
    ASSERT_NE(shifted[flagsAt(0)] & 0x08, 0);
    shifted[flagsAt(0)] = static_cast<char>(shifted[flagsAt(0)] & ~0x08);
    shifted[flagsAt(later)] = static_cast<char>(shifted[flagsAt(later)] | 0x08);
    EXPECT_THROW(KeptItemTable::readFrom(shifted), std::invalid_argument);
}
} // namespace
} // namespace LQBatchRename
