#pragma once

#include "Infrastructure/FileSystem/AuthorizedFileResource.h"
#include "Infrastructure/FileSystem/StableFileIdentity.h"
#include "Packages/Support/FileSystemCalling.h"

#include <memory>
#include <string>

#include <sys/stat.h>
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
//     object, so its device and inode numbers name it exactly. Its status is read once from that
//     descriptor, and its identity from that status and that descriptor: the reading before the
//     writes takes the same status. Where the access check kept the item it opened
//     (AuthorizedFileResource::openedItem) and that item is the entry of the item's name in the
//     held folder, that descriptor is held instead, with the identity the check read from it and
//     the status of that entry: the item is opened and its identity read once for the access
//     check and the pass.
// A write after the one that opened them checks with one status reading that the item's path
// still leads to the held item (its last component not followed), and then changes the held item
// through its descriptor, never by a name: a folder on the path swapped for a link or another
// folder, or another object put at the item's name, fails the check and is refused, and nothing but
// the held item can be written. The reading back checks that the folder's path still leads to the
// held folder and reads the item's status again from disk, by its name. (The checks of a path
// resolve the folders above as the kernel does; a path that still leads to the held object itself
// passes.)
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
    bool isHeld() const { return item() >= 0; }
    // Opens the folder and the item in it through `calls`, reads the item's status from its
    // descriptor (statx: basic status and birth time) and its identity through `identityReader`
    // (identityOfOpenWithStatus, with that status); where the access check's item is the entry of
    // the item's name in the folder (one statx of that entry shows it), holds that item instead.
    // 0, or the errno of the call that failed
    // (EINVAL for a path that is not absolute or holds a NUL byte); an error of the identity
    // reader passes through unchanged. Nothing stays open after a failure.
    int hold(FileSystemCalling& calls, const FileIdentityReading& identityReader);
    // Whether the folder's path still leads to the held folder: 0; ESTALE when it leads to
    // something else (another folder, a link); else the errno of the status reading.
    int folderStillAtItsPath(FileSystemCalling& calls) const;
    // Whether the item's path still leads to the held item, its last component not followed: 0;
    // ESTALE when it leads to another object (a link, another file, the entry of another folder);
    // else the errno of the status reading.
    int itemStillAtItsPath(FileSystemCalling& calls) const;
    // Whether an object with these numbers is the held item.
    bool isHeldItem(dev_t device, ino_t inode) const { return device == m_itemDevice && inode == m_itemInode; }

    int folder() const { return m_folder.get(); }
    int item() const { return m_openedItem ? m_openedItem->descriptor.get() : m_item.get(); }
    const std::string& name() const { return m_name; }
    // The identity of the held item, read when it was opened.
    const StableFileIdentity& identity() const { return m_identity; }
    // The status of the held item read when it was opened (from its descriptor, or of its entry in
    // the held folder where the access check's descriptor is held).
    const struct statx& openStatus() const { return m_openStatus; }

private:
    AuthorizedFileResource m_resource;
    std::string m_folderPath;
    std::string m_name;
    ScopedDescriptor m_folder;
    ScopedDescriptor m_item;                              // when the item was opened here
    std::shared_ptr<const OpenedFileItem> m_openedItem; // when the access check's descriptor is held
    dev_t m_folderDevice = 0;
    ino_t m_folderInode = 0;
    dev_t m_itemDevice = 0;
    ino_t m_itemInode = 0;
    StableFileIdentity m_identity;
    struct statx m_openStatus {};
};

} // namespace LQBatchRename::Infrastructure
