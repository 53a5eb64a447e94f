#pragma once

#include "Packages/Support/DigestV1.h"

#include <string_view>

namespace LQBatchRename {

// The content evidence of a folder that is renamed in place or moved: its identity stands for its
// content, so the evidence is one constant, the SHA-256 of the UTF-8 text
// "directory-identity-only-v1". A copy records the digest of the folder's whole tree instead.
namespace DirectoryIdentityEvidenceDigestV1 {

inline constexpr std::string_view material = "directory-identity-only-v1";

// 64 lower-case hexadecimal digits; computed once.
const BatchRenameCore::DigestV1& digest();

} // namespace DirectoryIdentityEvidenceDigestV1

} // namespace LQBatchRename
