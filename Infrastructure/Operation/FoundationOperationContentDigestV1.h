#pragma once

#include "Packages/Support/DigestV1.h"

#include <string>

namespace LQBatchRename::Infrastructure {

class FileSystemCalling;

// The content digest relaunch recovery compares with an evidence record's expected digest. It
// is the file-system layer's content digest (ContentDigestV1.h), so a digest a rename adapter
// records and one taken here agree exactly when the content is the same:
// - a regular file: SHA-256 of its bytes, read in pieces of 1 MiB;
// - a folder: LinuxDirectoryContentDigestV1 over the tree (links inside recorded, never followed).
// Stateless; any thread may call it. Errors are std::system_error with the errno (ENOENT when
// nothing is at the path), or FileNameEncodingError for a name that is not UTF-8.
namespace FoundationOperationContentDigestV1 {

// The digest of whatever is at `path`, file or folder alike. A symbolic link at `path` itself is
// followed (to a file or a folder); links inside a folder are not. Anything that is neither a
// regular file nor a folder is EINVAL.
BatchRenameCore::DigestV1 digest(const std::string& path, FileSystemCalling& calls);

// The tree digest of the folder at `path`.
BatchRenameCore::DigestV1 directoryDigest(const std::string& path, FileSystemCalling& calls);

} // namespace FoundationOperationContentDigestV1
} // namespace LQBatchRename::Infrastructure
