#pragma once

#include "Infrastructure/FileSystem/AttributeMetadataReading.h"
#include "Infrastructure/FileSystem/FileSystemCalling.h"

#include <memory>

namespace LQBatchRename::Infrastructure {

class FileIdentityReading;

// The metadata reader on Linux. Stateless; any thread may use it.
//
// The folder that holds the item is opened and held for the reading (HeldFolder.h: one component
// at a time, never through a symbolic link); then one statx of the item's name in that folder
// (AT_SYMLINK_NOFOLLOW: a symbolic link is read as itself), asking for the basic status and the
// birth time:
//   timestamps: birth (only when the file system reports it), modification and access time, to
//               the nanosecond;
//   non-target: size, the whole mode word (type bits included), owner, group, the immutable and
//               append-only attribute bits, link count.
// Then the identity of the same entry of the held folder through the identity port (a separate
// reading). A failed open of the folder or statx throws AttributeMetadataReadError carrying the
// errno: EPERM/EACCES permissionDenied, ENOENT/ESTALE/ENOTDIR staleSource (a link or a file on
// the folder's path gives ENOTDIR), anything else unavailable.
class LinuxAttributeMetadataReader final : public AttributeMetadataReading {
public:
    // Reads identities with LinuxFileIdentityReader.
    LinuxAttributeMetadataReader();
    // `calls` opens the folder (tests inject failures there).
    explicit LinuxAttributeMetadataReader(std::shared_ptr<const FileIdentityReading> identityReader,
                                          FileSystemCalling& calls = LinuxFileSystemCalls::shared());

    AttributeObservedState read(const AuthorizedFileResource& resource) const override;

    // The attribute bits kept in the non-target flags (statx STATX_ATTR_IMMUTABLE and
    // STATX_ATTR_APPEND).
    static unsigned flagsMask();

private:
    std::shared_ptr<const FileIdentityReading> m_identityReader;
    FileSystemCalling* m_calls;
};

} // namespace LQBatchRename::Infrastructure
