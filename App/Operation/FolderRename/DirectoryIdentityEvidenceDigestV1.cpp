/*
 * Hashes `material` on the first call and returns that same digest on every later one.
 */
#include "App/Operation/FolderRename/DirectoryIdentityEvidenceDigestV1.h"

namespace LQBatchRename::DirectoryIdentityEvidenceDigestV1 {

const BatchRenameCore::DigestV1& digest() {
    static const BatchRenameCore::DigestV1 value = BatchRenameCore::DigestV1::sha256(material);
    return value;
}

} // namespace LQBatchRename::DirectoryIdentityEvidenceDigestV1
