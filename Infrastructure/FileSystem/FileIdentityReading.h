#pragma once

#include "Infrastructure/FileSystem/StableFileIdentity.h"

#include <string>

namespace LQBatchRename::Infrastructure {

// Reads the identity of the object at a location. Errors are the platform's: a
// std::system_error of the system category carrying the errno (ENOENT, EACCES, ...), which
// RenameDiagnosticEventV1::nativeErrno recognises. Missing values are not errors; they become
// absent tokens or the kind `unknown`.
class FileIdentityReading {
public:
    virtual ~FileIdentityReading() = default;

    // The object at `path` (absolute, taken as given); a symbolic link in the last component is
    // read as the link itself, never followed.
    virtual StableFileIdentity identity(const std::string& path) const = 0;

    // The entry `name` (one component) of the open folder `directoryFD`, never following a
    // symbolic link. The default reads "/proc/self/fd/<directoryFD>/<name>" through identity();
    // LinuxFileIdentityReader reads relative to the descriptor itself.
    virtual StableFileIdentity identityAt(int directoryFD, const std::string& name) const;

    // The object open as `fd` (an O_PATH descriptor is enough), whatever name it has now: a
    // symbolic link opened as itself is read as the link. The default reads the path the kernel
    // gives for "/proc/self/fd/<fd>" through identity(); LinuxFileIdentityReader reads the
    // descriptor itself.
    virtual StableFileIdentity identityOfOpen(int fd) const;
};

} // namespace LQBatchRename::Infrastructure
