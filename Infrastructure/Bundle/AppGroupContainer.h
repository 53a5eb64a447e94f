#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {

class FileSystemCalling;

// The rule every private folder of this user follows (the app group's container, the folder of the
// single-instance socket): the folder at the absolute `path` is created with mode 0700 when it is
// missing (its parent must exist), and its path (without a trailing "/") is answered only when it is
// a real folder (the last component is not a symbolic link), owned by the effective user, with no
// group or other permission bits. Nothing otherwise: a folder that fails is never repaired or used.
std::optional<std::string> privateFolder(std::string_view path, FileSystemCalling& calls);
std::optional<std::string> privateFolder(std::string_view path);

// Port: the folder that an app group's programs (the application and its file-manager helper)
// share for files: hand-overs and the single-instance socket.
class AppGroupContainerLocating {
public:
    virtual ~AppGroupContainerLocating() = default;
    // The container's absolute path, or nothing when there is none for this user.
    virtual std::optional<std::string> containerPath(std::string_view groupIdentifier) = 0;
};

// $XDG_RUNTIME_DIR/<group> (an absolute XDG_RUNTIME_DIR), else $XDG_STATE_HOME/<group>
// (~/.local/state when unset, empty or relative; missing components of it are created 0700). The
// container follows `privateFolder`: a refused folder under the runtime folder gives nothing, with
// no retreat to the state folder. `group` must be one plain path component, else nothing. The path
// answered has no trailing "/".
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
