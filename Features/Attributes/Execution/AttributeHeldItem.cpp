#include "Features/Attributes/Execution/AttributeHeldItem.h"

#include "Infrastructure/FileSystem/FileIdentityReading.h"
#include "Infrastructure/FileSystem/HeldFolder.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace LQBatchRename::Infrastructure {

AttributeHeldItem::AttributeHeldItem(AuthorizedFileResource resource) : m_resource(std::move(resource)) {}

int AttributeHeldItem::hold(FileSystemCalling& calls, const FileIdentityReading& identityReader) {
    const std::string& url = m_resource.url;
    if (url.empty() || url.front() != '/' || url.find('\0') != std::string::npos) return EINVAL;
    HeldFolder::ItemLocation location = HeldFolder::locate(url);

    ScopedDescriptor folder = HeldFolder::open(calls, location.folder);
    if (!folder.valid()) return errno;
    struct stat folderStatus {};
    if (calls.statAt(folder.get(), "", &folderStatus, AT_EMPTY_PATH) != 0) return errno;
    constexpr unsigned kStatusMask = STATX_BASIC_STATS | STATX_BTIME;
    struct statx itemStatus {};
    ScopedDescriptor item;
    // The item as the access check opened it, when the check kept it and it is the entry of that
    // name in the held folder now: then it is held as it is, the status just read of that entry is
    // its status (its inode cannot have passed to another object while it was open) and its
    // identity is the one the check read and compared. Otherwise the entry is opened here.
    std::shared_ptr<const OpenedFileItem> opened = m_resource.openedItem.lock();
    if (opened && opened->descriptor.valid()) {
        if (calls.statxAt(folder.get(), location.name.c_str(), AT_SYMLINK_NOFOLLOW, kStatusMask, &itemStatus) != 0) {
            return errno;
        }
        const bool sameObject = itemStatus.stx_dev_major == opened->deviceMajor &&
                                itemStatus.stx_dev_minor == opened->deviceMinor && itemStatus.stx_ino == opened->inode;
        if (sameObject) {
            m_identity = opened->identity;
        } else {
            opened.reset();
        }
    } else {
        opened.reset();
    }
    if (!opened) {
        item = ScopedDescriptor(calls, calls.openAt(folder.get(), location.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
        if (!item.valid()) return errno;
        // One status reading of the held descriptor serves its numbers, its identity and the
        // reading before the writes.
        if (calls.statxAt(item.get(), "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, kStatusMask, &itemStatus) != 0) {
            return errno;
        }
        m_identity = identityReader.identityOfOpenWithStatus(item.get(), itemStatus);
    }

    m_folderPath = std::move(location.folder);
    m_name = std::move(location.name);
    m_folder = std::move(folder);
    m_item = std::move(item);
    m_openedItem = std::move(opened);
    m_folderDevice = folderStatus.st_dev;
    m_folderInode = folderStatus.st_ino;
    m_itemDevice = makedev(itemStatus.stx_dev_major, itemStatus.stx_dev_minor);
    m_itemInode = itemStatus.stx_ino;
    m_openStatus = itemStatus;
    return 0;
}

int AttributeHeldItem::folderStillAtItsPath(FileSystemCalling& calls) const {
    struct stat status {};
    if (calls.statAt(AT_FDCWD, m_folderPath.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    return status.st_dev == m_folderDevice && status.st_ino == m_folderInode ? 0 : ESTALE;
}

int AttributeHeldItem::itemStillAtItsPath(FileSystemCalling& calls) const {
    struct stat status {};
    if (calls.statAt(AT_FDCWD, m_resource.url.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    return isHeldItem(status.st_dev, status.st_ino) ? 0 : ESTALE;
}

} // namespace LQBatchRename::Infrastructure
