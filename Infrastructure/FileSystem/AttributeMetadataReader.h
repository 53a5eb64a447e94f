#pragma once

#include "Infrastructure/FileSystem/AttributeMetadataReading.h"

#include <memory>

namespace LQBatchRename::Infrastructure {

class FileIdentityReading;

// The metadata reader on Linux. Stateless; any thread may use it.
//
// One statx of the item's path (AT_SYMLINK_NOFOLLOW: a symbolic link is read as itself), asking
// for the basic status and the birth time:
//   timestamps: birth (only when the file system reports it), modification and access time, to
//               the nanosecond;
//   non-target: size, the whole mode word (type bits included), owner, group, the immutable and
//               append-only attribute bits, link count.
// Then the identity of the same path through the identity port (a separate reading).
// A failed statx throws AttributeMetadataReadError carrying the errno: EPERM/EACCES
// permissionDenied, ENOENT/ESTALE/ENOTDIR staleSource, anything else unavailable.
class LinuxAttributeMetadataReader final : public AttributeMetadataReading {
public:
    // Reads identities with LinuxFileIdentityReader.
    LinuxAttributeMetadataReader();
    explicit LinuxAttributeMetadataReader(std::shared_ptr<const FileIdentityReading> identityReader);

    AttributeObservedState read(const AuthorizedFileResource& resource) const override;

    // The attribute bits kept in the non-target flags (statx STATX_ATTR_IMMUTABLE and
    // STATX_ATTR_APPEND).
    static unsigned flagsMask();

private:
    std::shared_ptr<const FileIdentityReading> m_identityReader;
};

} // namespace LQBatchRename::Infrastructure
