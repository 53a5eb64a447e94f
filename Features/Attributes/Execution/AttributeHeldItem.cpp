#include "Features/Attributes/Execution/AttributeHeldItem.h"

#include "Infrastructure/FileSystem/FileIdentityReading.h"
#include "Infrastructure/FileSystem/HeldFolder.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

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
    ScopedDescriptor item(calls, calls.openAt(folder.get(), location.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!item.valid()) return errno;
    struct stat itemStatus {};
    if (calls.statAt(item.get(), "", &itemStatus, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) return errno;
    m_identity = identityReader.identityOfOpen(item.get());

    m_folderPath = std::move(location.folder);
    m_name = std::move(location.name);
    m_folder = std::move(folder);
    m_item = std::move(item);
    m_folderDevice = folderStatus.st_dev;
    m_folderInode = folderStatus.st_ino;
    m_itemDevice = itemStatus.st_dev;
    m_itemInode = itemStatus.st_ino;
    return 0;
}

int AttributeHeldItem::folderStillAtItsPath(FileSystemCalling& calls) const {
    struct stat status {};
    if (calls.statAt(AT_FDCWD, m_folderPath.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    return status.st_dev == m_folderDevice && status.st_ino == m_folderInode ? 0 : ESTALE;
}

} // namespace LQBatchRename::Infrastructure
