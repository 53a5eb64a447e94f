/*
 * Assembles the Linux services, handing one LinuxFileIdentityReader both to the bookmark maker and
 * to the identityReader member, so that the two hold the same object and share its ownership.
 */
#include "Infrastructure/FileAccess/FileAccessPlatform.h"

#include "Infrastructure/FileAccess/LinuxFileBookmarks.h"
#include "Infrastructure/FileAccess/SecurityScopeAccessing.h"
#include "Infrastructure/FileSystem/LinuxFileIdentityReader.h"

namespace LQBatchRename::Infrastructure {

FileAccessPlatform FileAccessPlatform::linuxAdapters() {
    auto reader = std::make_shared<LinuxFileIdentityReader>();
    return FileAccessPlatform{std::make_shared<LinuxSecurityScopeAccessor>(), std::make_shared<LinuxFileBookmarks>(reader),
                              reader};
}

} // namespace LQBatchRename::Infrastructure
