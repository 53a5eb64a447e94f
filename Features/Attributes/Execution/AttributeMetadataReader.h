#pragma once

#include "Features/Attributes/Execution/AttributeMetadataReading.h"
#include "Packages/Support/FileSystemCalling.h"

#include <memory>

namespace LQBatchRename::Infrastructure {

class FileIdentityReading;

// The metadata reader on Linux. Stateless; any thread may use it.
//
// The first reading of a held item opens it (AttributeHeldItem.h: its folder one component at a
// time, never through a symbolic link, then the item itself as an O_PATH descriptor), reads one
// statx of that descriptor (a symbolic link is read as itself), asking for the basic status and the
// birth time, and its identity through the identity port from that descriptor and that status;
// the reading is that statx:
//   timestamps: birth (only when the file system reports it), modification and access time, to
//               the nanosecond;
//   non-target: size, the whole mode word (type bits included), owner, group, the immutable and
//               append-only attribute bits, link count.
// A later reading of the same held item (the reading back after the writes) checks that the
// folder's path still leads to the held folder, then reads the status again from disk with one
// statx of the item's name in that folder (AT_SYMLINK_NOFOLLOW). When the name still names the
// held item its identity is the one already read; when it names another object, that object's
// identity is read.
// A failed open or statx, or a folder's path that no longer leads to the held folder, throws
// AttributeMetadataReadError carrying the errno: EPERM/EACCES permissionDenied,
// ENOENT/ESTALE/ENOTDIR staleSource (a link or a file on the folder's path gives ENOTDIR, a folder
// moved away ESTALE), anything else unavailable.
class LinuxAttributeMetadataReader final : public AttributeMetadataReading {
public:
    // `calls` opens the folder and the item and checks them (tests inject failures there).
    explicit LinuxAttributeMetadataReader(std::shared_ptr<const FileIdentityReading> identityReader,
                                          FileSystemCalling& calls);

    AttributeObservedState read(AttributeHeldItem& item) const override;

    // The attribute bits kept in the non-target flags (statx STATX_ATTR_IMMUTABLE and
    // STATX_ATTR_APPEND).
    static unsigned flagsMask();

private:
    std::shared_ptr<const FileIdentityReading> m_identityReader;
    FileSystemCalling* m_calls;
};

} // namespace LQBatchRename::Infrastructure
