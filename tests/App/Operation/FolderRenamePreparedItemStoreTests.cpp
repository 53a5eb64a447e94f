/*
 * Exercises an in-memory store that keeps prepared folder renames per request UUID and, within a
 * request, per item ID. The tests follow one path: a preview is stored as a whole map, a commit
 * then records the outcome on a single item, and lookups read the state back. Items are built by
 * shared helpers that touch no disk, so the paths are plain strings. The last test runs a writer
 * thread against a reader to check that a preview becomes visible all at once.
 */
#include "App/Operation/FolderRename/FolderRenamePreparedItemStoreV1.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace LQBatchRename {
namespace {

using BatchRenameCore::DigestV1;
using BatchRenameCore::UUID;
using Infrastructure::FileAccessGrant;
using Infrastructure::FileAccessGrantKind;
using Infrastructure::FileObjectKind;
using Infrastructure::StableFileIdentity;
using Infrastructure::StableIdentityToken;

// Volume and kind are fixed, so two identities differ only through the seed.
StableFileIdentity folderIdentity(std::string_view seed) {
    StableFileIdentity identity;
    identity.volume = StableIdentityToken::hashing("volume");
    identity.resource = StableIdentityToken::hashing(seed);
    identity.kind = FileObjectKind::directory;
    return identity;
}

// Builds an uncommitted item: "alpha" gives source /data/alpha and target /data/alpha-new. The
// grant and expectedIdentity share one identity, while the grant's random UUID differs on each
// call, even for the same name.
FolderRenamePreparedItemStoreV1::Item preparedItem(const std::string& name) {
    const StableFileIdentity identity = folderIdentity(name);
    return FolderRenamePreparedItemStoreV1::Item{
        .grant = FileAccessGrant(UUID::random(), FileAccessGrantKind::securityScopedBookmark, "bookmark-" + name, identity),
        .sourceURL = "/data/" + name,
        .liveSourceURL = std::nullopt,
        .expectedIdentity = identity,
        .expectedContentDigest = DigestV1::sha256("directory-identity-only-v1"),
        .desiredName = name + "-new",
        .targetURL = "/data/" + name + "-new",
        .destinationGrant = nullptr,
        .committedIdentity = std::nullopt,
        .committedContentDigest = std::nullopt,
    };
}

FolderRenamePreparedItemStoreV1::ItemMap mapOf(std::initializer_list<std::pair<std::string, std::string>> entries) {
    FolderRenamePreparedItemStoreV1::ItemMap map;
    for (const auto& [itemID, name] : entries) map.emplace(itemID, preparedItem(name));
    return map;
}

TEST(FolderRenamePreparedItemStore, UnknownRequestOrItemFindsNothing) {
    FolderRenamePreparedItemStoreV1 store;
    const UUID request = UUID::random();
    EXPECT_FALSE(store.item(request, "a"));
    EXPECT_TRUE(store.items(request).empty());
    EXPECT_FALSE(store.commit(request, "a", {"/x", "/y", folderIdentity("a"), DigestV1::sha256("")}));

    store.storePreview(request, mapOf({{"a", "alpha"}}));
    EXPECT_FALSE(store.item(request, "b"));
    EXPECT_FALSE(store.item(UUID::random(), "a"));
    EXPECT_FALSE(store.commit(request, "b", {"/x", "/y", folderIdentity("b"), DigestV1::sha256("")}));
    // The rejected commit for "b" must not have created an entry, so the count stays at one.
    EXPECT_EQ(store.items(request).size(), 1u);
}

TEST(FolderRenamePreparedItemStore, TwoPreviewsOfTheSameFoldersStayIndependent) {
    FolderRenamePreparedItemStoreV1 store;
    const UUID first = UUID::random();
    const UUID second = UUID::random();
    store.storePreview(first, mapOf({{"a", "alpha"}}));
    store.storePreview(second, mapOf({{"a", "alpha"}}));

    // Both requests hold the same item ID and paths, so only the request UUID can keep this commit
    // away from the second preview.
    ASSERT_TRUE(store.commit(first, "a", {"/data/alpha", "/data/alpha-new", folderIdentity("after"), DigestV1::sha256("x")}));
    EXPECT_TRUE(store.item(first, "a")->isCommitted());
    EXPECT_FALSE(store.item(second, "a")->isCommitted());
    EXPECT_EQ(store.requestCount(), 2u);
}

TEST(FolderRenamePreparedItemStore, CommitSetsOnlyTheMutableFields) {
    FolderRenamePreparedItemStoreV1 store;
    const UUID request = UUID::random();
    store.storePreview(request, mapOf({{"a", "alpha"}, {"b", "beta"}}));
    // A copy taken before the commit, so the later comparisons run against the old values.
    const auto before = *store.item(request, "a");

    const StableFileIdentity after = folderIdentity("renamed");
    ASSERT_TRUE(store.commit(request, "a", {"/moved/alpha", "/moved/alpha-new", after, DigestV1::sha256("evidence")}));

    const auto committed = *store.item(request, "a");
    EXPECT_EQ(committed.liveSourceURL, "/moved/alpha");
    // The commit overwrites the target, /data/alpha-new becoming /moved/alpha-new, whereas
    // sourceURL stays /data/alpha and the new source location goes into liveSourceURL.
    EXPECT_EQ(committed.targetURL, "/moved/alpha-new");
    EXPECT_EQ(committed.committedIdentity, after);
    EXPECT_EQ(committed.committedContentDigest, DigestV1::sha256("evidence"));
    EXPECT_EQ(committed.sourceURL, before.sourceURL);
    EXPECT_EQ(committed.grant.id(), before.grant.id());
    EXPECT_EQ(committed.expectedIdentity, before.expectedIdentity);
    EXPECT_EQ(committed.expectedContentDigest, before.expectedContentDigest);
    EXPECT_EQ(committed.desiredName, before.desiredName);
    EXPECT_FALSE(store.item(request, "b")->isCommitted());
}

TEST(FolderRenamePreparedItemStore, StoringAgainReplacesTheWholeRequest) {
    FolderRenamePreparedItemStoreV1 store;
    const UUID request = UUID::random();
    store.storePreview(request, mapOf({{"a", "alpha"}, {"b", "beta"}}));
    // Committing first shows that replacement discards an item even after its outcome was
    // recorded.
    ASSERT_TRUE(store.commit(request, "a", {"/x", "/y", folderIdentity("x"), DigestV1::sha256("")}));

    store.storePreview(request, mapOf({{"c", "gamma"}}));
    const auto items = store.items(request);
    // Must stop the test on failure, because begin() is dereferenced next and an empty map has no
    // first element.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.begin()->first, "c");
    EXPECT_FALSE(store.item(request, "a"));
}

TEST(FolderRenamePreparedItemStore, ReadersSeeAWholePreviewOrNone) {
    FolderRenamePreparedItemStoreV1 store;
    const UUID request = UUID::random();
    FolderRenamePreparedItemStoreV1::ItemMap big;
    for (int i = 0; i < 200; ++i) big.emplace("item-" + std::to_string(i), preparedItem("n" + std::to_string(i)));

    // Declared after the store, request and map it captures by reference, so it is destroyed
    // first. Its destructor joins, which keeps those objects alive for the writer even when the
    // assertion below returns early.
    std::jthread writer([&] {
        for (int round = 0; round < 50; ++round) store.storePreview(request, big);
    });
    for (int round = 0; round < 200; ++round) {
        const std::size_t seen = store.items(request).size();
        // Zero is valid because the reader may run before the first store. Every round stores the
        // same 200 items, so a count such as 120 would mean a half-written preview was visible.
        ASSERT_TRUE(seen == 0 || seen == big.size()) << seen;
    }
}

} // namespace
} // namespace LQBatchRename
