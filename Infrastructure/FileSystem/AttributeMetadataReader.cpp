/*
 * Takes one observation of an item's timestamps, other metadata and identity. The path is split
 * into folder and name, the folder is opened and held, and both the statx call and the identity
 * port then work on that descriptor and name. The state is filled step by step but leaves read
 * only at the end, since each failure throws first.
 */
#include "Infrastructure/FileSystem/AttributeMetadataReader.h"

#include "Features/Attributes/Domain/AttributeExecutionContracts.h"
#include "Infrastructure/FileSystem/AuthorizedFileResource.h"
#include "Infrastructure/FileSystem/HeldFolder.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace LQBatchRename::Infrastructure {

namespace {

AttributeTimestampValue timestampValue(const struct statx_timestamp& time) {
    // The kernel keeps tv_nsec within 0...999,999,999, so it fits the 32-bit field exactly.
    return AttributeTimestampValue{static_cast<std::int64_t>(time.tv_sec), static_cast<std::int32_t>(time.tv_nsec)};
}

// Never returns, so callers go on without a check of their own. The error arrives by value, taken
// from errno right after the failed call.
[[noreturn]] void throwReadError(int error) {
    switch (error) {
    case EPERM:
    case EACCES:
        throw AttributeMetadataReadError(AttributeMetadataReadError::Case::permissionDenied, error);
    case ENOENT:
    case ESTALE:
    case ENOTDIR:
        throw AttributeMetadataReadError(AttributeMetadataReadError::Case::staleSource, error);
    default:
        throw AttributeMetadataReadError(AttributeMetadataReadError::Case::unavailable, error);
    }
}

} // namespace

LinuxAttributeMetadataReader::LinuxAttributeMetadataReader()
    : m_identityReader(std::make_shared<LinuxFileIdentityReader>()), m_calls(&LinuxFileSystemCalls::shared()) {}

// The reader shares ownership of the identity port but keeps only a pointer to the calls object,
// which must outlive it.
LinuxAttributeMetadataReader::LinuxAttributeMetadataReader(std::shared_ptr<const FileIdentityReading> identityReader,
                                                           FileSystemCalling& calls)
    : m_identityReader(std::move(identityReader)), m_calls(&calls) {}

unsigned LinuxAttributeMetadataReader::flagsMask() { return STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND; }

AttributeObservedState LinuxAttributeMetadataReader::read(const AuthorizedFileResource& resource) const {
    const std::string& url = resource.url;
    // A NUL inside the path would cut the C string short and name a different item. EINVAL falls
    // into the default case, so the caller sees unavailable.
    if (url.empty() || url.find('\0') != std::string::npos) throwReadError(EINVAL);
    // The item is read relative to its folder, held for this reading: the status and the identity
    // below describe an entry of that one folder, whatever happens to the path meanwhile.
    const HeldFolder::ItemLocation location = HeldFolder::locate(url);
    const ScopedDescriptor folder = HeldFolder::open(*m_calls, location.folder);
    if (!folder.valid()) throwReadError(errno);

    struct statx sx {};
    if (::statx(folder.get(), location.name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        throwReadError(errno);
    }

    AttributeObservedState state;
    AttributeTimestampSnapshot& timestamps = state.metadata.timestamps;
    // Not every file system keeps a birth time; absent then, never made up.
    if (sx.stx_mask & STATX_BTIME) timestamps.creation = timestampValue(sx.stx_btime);
    // stx_mask tells which fields the kernel really filled in. A time whose bit is missing is left
    // as the new state had it, not copied as zero.
    if (sx.stx_mask & STATX_MTIME) timestamps.modification = timestampValue(sx.stx_mtime);
    if (sx.stx_mask & STATX_ATIME) timestamps.access = timestampValue(sx.stx_atime);

    AttributeNonTargetMetadata& nonTarget = state.metadata.nonTarget;
    nonTarget.byteSize = static_cast<std::int64_t>(sx.stx_size);
    nonTarget.permissions = static_cast<std::uint32_t>(sx.stx_mode);
    nonTarget.ownerID = sx.stx_uid;
    nonTarget.groupID = sx.stx_gid;
    // stx_attributes_mask marks the bits the file system supports, so a zero here means either
    // that the bit is clear or that it is not reported. Other attributes, such as compression, are
    // dropped.
    nonTarget.flags = static_cast<std::uint32_t>(sx.stx_attributes & sx.stx_attributes_mask & flagsMask());
    nonTarget.linkCount = sx.stx_nlink;

    state.identity = m_identityReader->identityAt(folder.get(), location.name);
    return state;
}

} // namespace LQBatchRename::Infrastructure
