/*
 * Checks that a request set aside through the combined stores ends up on the cold byte store
 * beneath the file rename store. The test keeps its own pointers to both, so it can store an item
 * directly, act through the combined object and then look at the counters.
 */
#include "App/Operation/Runtime/AppOperationPreparedStoresV1.h"

#include "App/Operation/Attributes/AttributePreparedPlanStoreV1.h"
#include "App/Operation/Creation/CreationPreparedPlanStoreV1.h"
#include "App/Operation/FileRename/FileRenamePreparedItemStoreV1.h"
#include "App/Operation/FolderRename/FolderRenamePreparedItemStoreV1.h"
#include "support/InMemoryColdByteStore.h"

#include <gtest/gtest.h>

namespace LQBatchRename {
namespace {

using BatchRenameCore::UUID;

// Setting a request aside reaches the file rename store, which keeps its items on the cold byte
// store until they are read again.
TEST(AppOperationPreparedStores, SetAsideReachesTheFileRenameStore) {
    auto cold = std::make_shared<TestSupport::InMemoryColdByteStore>();
    auto file = std::make_shared<FileRenamePreparedItemStoreV1>(cold);
    AppOperationPreparedStoresV1 stores(file, std::make_shared<FolderRenamePreparedItemStoreV1>(),
                                        std::make_shared<AttributePreparedPlanStoreV1>(),
                                        std::make_shared<CreationPreparedPlanStoreV1>());
    const UUID request = UUID::random();
    const FileRenamePreparedItemStoreV1::Item item{
        .grant = Infrastructure::FileAccessGrant(UUID::random(), Infrastructure::FileAccessGrantKind::ordinaryBookmark, "x", {}),
        .sourceURL = "/w/a",
        .targetURL = "/w/b",
        .expectedSourceIdentity = {},
        .targetVolumeIdentity = Infrastructure::StableIdentityToken::hashing("v"),
        .expectedContentDigest = BatchRenameCore::DigestV1::sha256("a"),
    };
    file->storePreview(request, {{"a", item}}, BatchRenameCore::RenameRulePipeline{});
    // The prepared item has to survive this call, because the set-aside that follows is still
    // expected to find and keep it.
    stores.releaseExecuted(request);

    stores.setAside(request);

    EXPECT_EQ(cold->kept, 1);
    // The expected value is the kept form derived from the item, not the item itself.
    EXPECT_EQ(file->keptItem(request, "a"), FileRenamePreparedItemStoreV1::KeptItem::of(item));
    // One read in all, for the single lookup above.
    EXPECT_EQ(cold->reads, 1);
}

} // namespace
} // namespace LQBatchRename
