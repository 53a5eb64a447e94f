#include "Infrastructure/FileSystem/FileIdentityReading.h"

namespace LQBatchRename::Infrastructure {

StableFileIdentity FileIdentityReading::identityAt(int directoryFD, const std::string& name) const {
    return identity("/proc/self/fd/" + std::to_string(directoryFD) + "/" + name);
}

} // namespace LQBatchRename::Infrastructure
