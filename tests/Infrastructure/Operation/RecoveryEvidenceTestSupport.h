/*
 * Makes identities and evidence records from plain strings without touching the disk, and reads
 * the permission bits of a real path.
 */
#pragma once

// Small helpers shared by the recovery evidence, evidence reader and relaunch inspector tests.

#include "Infrastructure/FileSystem/StableFileIdentity.h"
#include "Infrastructure/Operation/FoundationRelaunchEvidenceRecordV1.h"
#include "Packages/Support/DigestV1.h"
#include "support/RealFileSystemFixtures.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

namespace LQBatchRename::Infrastructure::Testing {

// The volume token is the same for all seeds, so two seeds give two objects on one volume that
// differ in resource and generation. The same seed gives equal tokens again.
inline StableFileIdentity syntheticIdentity(const std::string& seed, FileObjectKind kind = FileObjectKind::file) {
    StableFileIdentity identity;
    identity.volume = StableIdentityToken::hashing("volume");
    identity.resource = StableIdentityToken::hashing("resource-" + seed);
    identity.generation = StableIdentityToken::hashing("generation-" + seed);
    identity.kind = kind;
    return identity;
}

// Identity and digest both come from itemID, so records made with the same itemID but other
// references still agree on them. The last two arguments mean that the digest is required and the
// source is not preserved.
inline FoundationRelaunchEvidenceRecordV1 sampleRecord(const std::string& itemID = "item-1",
                                                       const std::string& sourceReference = "ref:source-1",
                                                       const std::string& finalTargetReference = "ref:target-1") {
    return FoundationRelaunchEvidenceRecordV1::make(itemID, sourceReference, finalTargetReference, "/data/in/a.txt",
                                                    "/data/out/b.txt", syntheticIdentity(itemID),
                                                    BatchRenameCore::DigestV1::sha256("content of " + itemID), true,
                                                    false);
}

inline mode_t permissionsOf(const std::string& path) {
    struct stat st {};
    // lstat judges a link itself, not what it points to. A failed call gives 0, the same as a file
    // with no permission bits set.
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

} // namespace LQBatchRename::Infrastructure::Testing
