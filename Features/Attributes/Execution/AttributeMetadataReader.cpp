#include "Features/Attributes/Execution/AttributeMetadataReader.h"

#include "Features/Attributes/Domain/AttributeExecutionContracts.h"
#include "Features/Attributes/Execution/AttributeHeldItem.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace LQBatchRename::Infrastructure {

namespace {

AttributeTimestampValue timestampValue(const struct statx_timestamp& time) {
    // The kernel keeps tv_nsec within 0...999,999,999, so it fits the 32-bit field exactly.
    return AttributeTimestampValue{static_cast<std::int64_t>(time.tv_sec), static_cast<std::int32_t>(time.tv_nsec)};
}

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

LinuxAttributeMetadataReader::LinuxAttributeMetadataReader(std::shared_ptr<const FileIdentityReading> identityReader,
                                                           FileSystemCalling& calls)
    : m_identityReader(std::move(identityReader)), m_calls(&calls) {}

unsigned LinuxAttributeMetadataReader::flagsMask() { return STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND; }

AttributeObservedState LinuxAttributeMetadataReader::read(AttributeHeldItem& item) const {
    constexpr unsigned kMask = STATX_BASIC_STATS | STATX_BTIME;
    struct statx sx {};
    const bool first = !item.isHeld();
    if (first) {
        // The status and the identity below describe the one object held open, whatever
        // happens to the path meanwhile.
        // Opening it read its status from the descriptor just now: that reading is this one.
        if (const int error = item.hold(*m_calls, *m_identityReader); error != 0) throwReadError(error);
        sx = item.openStatus();
    } else {
        // Read again from disk: whatever the item's name in the held folder names now.
        if (const int error = item.folderStillAtItsPath(*m_calls); error != 0) throwReadError(error);
        if (::statx(item.folder(), item.name().c_str(), AT_SYMLINK_NOFOLLOW, kMask, &sx) != 0) throwReadError(errno);
    }

    AttributeObservedState state;
    AttributeTimestampSnapshot& timestamps = state.metadata.timestamps;
    // Not every file system keeps a birth time; absent then, never made up.
    if (sx.stx_mask & STATX_BTIME) timestamps.creation = timestampValue(sx.stx_btime);
    if (sx.stx_mask & STATX_MTIME) timestamps.modification = timestampValue(sx.stx_mtime);
    if (sx.stx_mask & STATX_ATIME) timestamps.access = timestampValue(sx.stx_atime);

    AttributeNonTargetMetadata& nonTarget = state.metadata.nonTarget;
    nonTarget.byteSize = static_cast<std::int64_t>(sx.stx_size);
    nonTarget.permissions = static_cast<std::uint32_t>(sx.stx_mode);
    nonTarget.ownerID = sx.stx_uid;
    nonTarget.groupID = sx.stx_gid;
    nonTarget.flags = static_cast<std::uint32_t>(sx.stx_attributes & sx.stx_attributes_mask & flagsMask());
    nonTarget.linkCount = sx.stx_nlink;

    const bool heldItem = first || item.isHeldItem(makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino);
    state.identity = heldItem ? item.identity() : m_identityReader->identityAt(item.folder(), item.name());
    return state;
}

} // namespace LQBatchRename::Infrastructure
