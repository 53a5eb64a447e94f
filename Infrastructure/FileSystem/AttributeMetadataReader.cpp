#include "Infrastructure/FileSystem/AttributeMetadataReader.h"

#include "Features/Attributes/Domain/AttributeExecutionContracts.h"
#include "Infrastructure/FileSystem/AuthorizedFileResource.h"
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
    : m_identityReader(std::make_shared<LinuxFileIdentityReader>()) {}

LinuxAttributeMetadataReader::LinuxAttributeMetadataReader(std::shared_ptr<const FileIdentityReading> identityReader)
    : m_identityReader(std::move(identityReader)) {}

unsigned LinuxAttributeMetadataReader::flagsMask() { return STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND; }

AttributeObservedState LinuxAttributeMetadataReader::read(const AuthorizedFileResource& resource) const {
    const std::string& url = resource.url;
    if (url.empty() || url.find('\0') != std::string::npos) throwReadError(EINVAL);
    // A trailing "/" would make the kernel follow a symbolic link in the last component.
    std::string::size_type end = url.size();
    while (end > 1 && url[end - 1] == '/') --end;
    const std::string path = url.substr(0, end);

    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        throwReadError(errno);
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

    state.identity = m_identityReader->identity(path);
    return state;
}

} // namespace LQBatchRename::Infrastructure
