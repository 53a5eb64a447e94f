#pragma once

#include "Infrastructure/FileSystem/AuthorizedFileResource.h"
#include "Infrastructure/FileSystem/FileSystemCalling.h"
#include "Infrastructure/FileSystem/StableFileIdentity.h"

#include <string>

#include <sys/types.h>

namespace LQBatchRename::Infrastructure {

class FileIdentityReading;

// One authorized item for the length of one pass over it. The attribute executor makes one per
// item and hands it to the reading before the writes, to every timestamp write and to the reading
// back; a reading or a write on its own makes its own. The Linux reader and writer keep here what
// they open for the item, so that one pass opens the item's folder once and reads the item's
// identity once:
//   - the folder that holds the item, opened without following a link (HeldFolder.h);
//   - the item itself, opened with O_PATH|O_NOFOLLOW in that folder (the object is never touched;
//     a symbolic link is opened as itself). While it is held open its inode cannot pass to another
//     object, so its device and inode numbers name it exactly; its identity is read once, from
//     that descriptor.
// A call after the one that opened them checks with one status reading each that the folder's
// path still leads to the held folder (its last component not followed) and that the item's name
// in that folder still names the held item. A folder swapped for a link or another folder, or
// another object put at the item's name, fails those checks and is refused; the reading back reads
// the item's status again from disk, by its name. (The check of the path resolves the folders above
// the held one as the kernel does; a path that still leads to the held folder itself passes, and
// every call still reaches nothing but the held folder.)
//
// Not for two threads at once. The descriptors are closed with it.
class AttributeHeldItem {
public:
    explicit AttributeHeldItem(AuthorizedFileResource resource);
    AttributeHeldItem(const AttributeHeldItem&) = delete;
    AttributeHeldItem& operator=(const AttributeHeldItem&) = delete;

    const AuthorizedFileResource& resource() const { return m_resource; }

    // What follows serves the Linux reader and writer.

    // Whether the folder and the item are open.
    bool isHeld() const { return m_item.valid(); }
    // Opens the folder and the item in it through `calls` and reads the item's identity through
    // `identityReader`. 0, or the errno of the call that failed (EINVAL for a path that is not
    // absolute or holds a NUL byte); an error of the identity reader passes through unchanged.
    // Nothing stays open after a failure.
    int hold(FileSystemCalling& calls, const FileIdentityReading& identityReader);
    // Whether the folder's path still leads to the held folder: 0; ESTALE when it leads to
    // something else (another folder, a link); else the errno of the status reading.
    int folderStillAtItsPath(FileSystemCalling& calls) const;
    // Whether an object with these numbers is the held item.
    bool isHeldItem(dev_t device, ino_t inode) const { return device == m_itemDevice && inode == m_itemInode; }

    int folder() const { return m_folder.get(); }
    int item() const { return m_item.get(); }
    const std::string& name() const { return m_name; }
    // The identity of the held item, read when it was opened.
    const StableFileIdentity& identity() const { return m_identity; }

private:
    AuthorizedFileResource m_resource;
    std::string m_folderPath;
    std::string m_name;
    ScopedDescriptor m_folder;
    ScopedDescriptor m_item;
    dev_t m_folderDevice = 0;
    ino_t m_folderInode = 0;
    dev_t m_itemDevice = 0;
    ino_t m_itemInode = 0;
    StableFileIdentity m_identity;
};

} // namespace LQBatchRename::Infrastructure
