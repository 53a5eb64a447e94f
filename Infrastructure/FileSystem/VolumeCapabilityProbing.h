#pragma once

#include "Infrastructure/FileSystem/VolumeCapabilities.h"

namespace LQBatchRename::Infrastructure {

struct AuthorizedFileResource;

// Reports the capabilities of the volume that holds an authorized item. Throws the platform's
// error (std::system_error with the errno) when the volume cannot be read; never a partial
// record. Tests of case-insensitive behaviour inject a fake of this port: no case-insensitive
// file system is available on the build machines.
class VolumeCapabilityProbing {
public:
    virtual ~VolumeCapabilityProbing() = default;
    virtual VolumeCapabilities capabilities(const AuthorizedFileResource& resource) const = 0;
};

} // namespace LQBatchRename::Infrastructure
