#include "Features/Attributes/Execution/AttributeTimestampWriter.h"

#include "Features/Attributes/Domain/AttributeExecutionContracts.h"
#include "Features/Attributes/Domain/AttributeOperationLog.h"
#include "Features/Attributes/Execution/AttributeHeldItem.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

namespace LQBatchRename::Infrastructure {

LinuxAttributeTimestampWriter::LinuxAttributeTimestampWriter(FileSystemCalling& calls,
                                                             std::shared_ptr<const FileIdentityReading> identityReader)
    : m_calls(&calls),
      m_identityReader(identityReader ? std::move(identityReader) : std::make_shared<LinuxFileIdentityReader>()) {}

AttributeTimestampWriteError::Case LinuxAttributeTimestampWriter::writeError(int posixErrno) {
    switch (posixErrno) {
    case EPERM:
    case EACCES:
        return AttributeTimestampWriteError::Case::permissionDenied;
    case ENOENT:
    case ESTALE:
    case ENOTDIR:
        return AttributeTimestampWriteError::Case::staleSource;
    case EROFS:
    case EOPNOTSUPP:
        return AttributeTimestampWriteError::Case::unsupported;
    default:
        return AttributeTimestampWriteError::Case::failed;
    }
}

AttributeClassifiedWriteError LinuxAttributeTimestampWriter::classifiedWriteError(int posixErrno) {
    return AttributeClassifiedWriteError(writeError(posixErrno), std::string(AttributeOperationLog::posixErrorDomain),
                                         posixErrno, AttributeOperationLog::posixLabel(posixErrno));
}

void LinuxAttributeTimestampWriter::write(const AttributeTimestampMutation& mutation, AttributeHeldItem& item) const {
    const AuthorizedFileResource& resource = item.resource();
    if (!mutation.value.isValid()) throw AttributeTimestampWriteError(AttributeTimestampWriteError::Case::failed);
    if (resource.identity.kind == FileObjectKind::symbolicLink) {
        throw AttributeTimestampWriteError(AttributeTimestampWriteError::Case::unsupported);
    }
    // Linux has no call that sets a birth time.
    if (mutation.kind == AttributeTimestampKind::creation) {
        throw AttributeTimestampWriteError(AttributeTimestampWriteError::Case::unsupported);
    }

    // The item is written through its held descriptor, and only while its path still leads to
    // it: a folder on the path swapped for a link or for another folder, or another object put at
    // the item's name, is never written, and between the check and the call no other object can
    // take the write.
    if (!item.isHeld()) {
        int error = 0;
        try {
            error = item.hold(*m_calls, *m_identityReader);
        } catch (const std::system_error& identityError) {
            throw classifiedWriteError(identityError.code().value());
        }
        if (error != 0) throw classifiedWriteError(error);
    } else {
        const int error = item.itemStillAtItsPath(*m_calls);
        if (error == ESTALE) throw AttributeTimestampWriteError(AttributeTimestampWriteError::Case::staleSource);
        if (error != 0) throw classifiedWriteError(error);
    }
    if (resource.identity.compare(item.identity(), IdentityComparisonPolicy::sameResource) !=
        FileIdentityComparison::same) {
        throw AttributeTimestampWriteError(AttributeTimestampWriteError::Case::staleSource);
    }

    const struct timespec target {
        static_cast<time_t>(mutation.value.secondsSince1970), static_cast<long>(mutation.value.nanoseconds)
    };
    const struct timespec omit { 0, UTIME_OMIT };
    // Access time first, then modification time; the other one is left exactly as it is.
    struct timespec times[2] = {omit, omit};
    if (mutation.kind == AttributeTimestampKind::access) times[0] = target;
    else times[1] = target;

    // The held descriptor itself (O_PATH, never following a link): whatever its name leads to now.
    if (m_calls->setTimesAt(item.item(), "", times, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
        throw classifiedWriteError(errno);
    }
}

} // namespace LQBatchRename::Infrastructure
