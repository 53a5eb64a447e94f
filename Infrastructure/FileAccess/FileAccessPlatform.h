#pragma once

#include <memory>

namespace LQBatchRename::Infrastructure {

class FileBookmarking;
class FileIdentityReading;
class SecurityScopeAccessing;

// The platform services the grant stores reach files through. Tests replace single members.
struct FileAccessPlatform {
    std::shared_ptr<const SecurityScopeAccessing> scopeAccessor;
    std::shared_ptr<const FileBookmarking> bookmarks;
    std::shared_ptr<const FileIdentityReading> identityReader;

    // The Linux adapters: LinuxSecurityScopeAccessor, LinuxFileBookmarks, LinuxFileIdentityReader.
    static FileAccessPlatform linuxAdapters();
};

} // namespace LQBatchRename::Infrastructure
