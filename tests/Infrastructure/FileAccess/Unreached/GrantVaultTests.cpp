/*
 * Checks that the in-memory vault holds one grant per identifier, with saving as replacement and
 * removal by exact identifier.
 */
#include "Infrastructure/FileAccess/Unreached/GrantVault.h"

#include <gtest/gtest.h>

namespace LQBatchRename::Infrastructure {
namespace {

using BatchRenameCore::UUID;

// Kind and bookmark vary between calls so that a test can tell two grants with the same identifier
// apart.
FileAccessGrant vaultedGrant(const UUID& id, FileAccessGrantKind kind, std::string bookmark) {
    StableFileIdentity identity;
    identity.volume = StableIdentityToken::hashing("volume");
    identity.kind = FileObjectKind::file;
    return FileAccessGrant(id, kind, std::move(bookmark), identity);
}

TEST(InMemoryGrantVault, KeepsTheLastGrantSavedUnderAnIdentifier) {
    InMemoryGrantVault vault;
    UUID id = UUID::random();
    vault.save(vaultedGrant(id, FileAccessGrantKind::ordinaryBookmark, "first"));
    vault.save(vaultedGrant(id, FileAccessGrantKind::securityScopedBookmark, "second"));
    ASSERT_TRUE(vault.grant(id));
    EXPECT_EQ(vault.grant(id)->bookmarkData(), "second");

    // Removing an unknown identifier must neither fail nor disturb the grant already held.
    vault.removeGrant(UUID::random());
    EXPECT_TRUE(vault.grant(id));
    vault.removeGrant(id);
    EXPECT_FALSE(vault.grant(id));
}

} // namespace
} // namespace LQBatchRename::Infrastructure
