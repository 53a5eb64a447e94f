#pragma once

#include <string>

namespace LQBatchRename::Infrastructure {

// Opening and closing the access scope of an item. Whoever starts access stops it on every path
// before returning; a start that answered false is never stopped.
class SecurityScopeAccessing {
public:
    virtual ~SecurityScopeAccessing() = default;
    // True when access was started and must later be stopped.
    virtual bool startAccessing(const std::string& url) const = 0;
    virtual void stopAccessing(const std::string& url) const = 0;
};

// On Linux there is no scope to open: access "starts" when the path can be reached with this
// process's effective credentials (every folder on the way searchable, the item present; a
// symbolic link as the last component counts as itself), and stopping does nothing.
class LinuxSecurityScopeAccessor final : public SecurityScopeAccessing {
public:
    bool startAccessing(const std::string& url) const override;
    void stopAccessing(const std::string& url) const override;
};

// The file manager's tests, with this process's effective credentials and following symbolic
// links as it does.
namespace FileManagerTests {
bool fileExists(const std::string& path);
bool isExistingDirectory(const std::string& path);
bool isReadableFile(const std::string& path);
} // namespace FileManagerTests

} // namespace LQBatchRename::Infrastructure
