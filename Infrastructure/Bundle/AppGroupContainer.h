#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {

class FileSystemCalling;

// Port: the folder that an app group's programs (the application and its file-manager helper)
// share for files: hand-overs and the single-instance socket.
class AppGroupContainerLocating {
public:
    virtual ~AppGroupContainerLocating() = default;
    // The container's absolute path, or nothing when there is none for this user.
    virtual std::optional<std::string> containerPath(std::string_view groupIdentifier) = 0;
};

// $XDG_RUNTIME_DIR/<group>/ (an absolute XDG_RUNTIME_DIR), else $XDG_STATE_HOME/<group>/
// (~/.local/state when unset, empty or relative). The folder is created 0700 when missing and is
// refused (nothing) unless it is a real folder (not a link) owned by the effective user with no
// group or other permission bits. `group` must be one plain path component.
class XDGAppGroupContainers final : public AppGroupContainerLocating {
public:
    using Environment = std::function<std::optional<std::string>(std::string_view name)>;

    XDGAppGroupContainers(Environment environment, FileSystemCalling& calls);
    XDGAppGroupContainers(); // the process's environment and the Linux calls

    std::optional<std::string> containerPath(std::string_view groupIdentifier) override;

private:
    Environment m_environment;
    FileSystemCalling& m_calls;
};

} // namespace LQBatchRename::Infrastructure
