#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {

class FileSystemCalling;

// Why a private folder was refused.
enum class PrivateFolderRefusal {
    none,         // the folder is usable
    unavailable,  // no place for it: the path or its parent is missing or not absolute
    notAFolder,   // a symbolic link or something other than a folder is in its place
    otherOwner,   // another user owns it
    unusable,     // it could not be created, opened, read or its mode repaired (`error` is the errno)
};

struct PrivateFolderCheck {
    std::optional<std::string> folder; // the usable folder, without a trailing "/"
    std::string path;                  // the path that was checked
    PrivateFolderRefusal refusal = PrivateFolderRefusal::none;
    int error = 0;
};

// The rule every private folder of this user follows (the app group's container, the folder of the
// single-instance socket): the folder at the absolute `path` is created with mode 0700 when it is
// missing (its parent must exist), and its path (without a trailing "/") is answered only when it is
// a real folder (the last component is not a symbolic link) owned by the effective user. A folder of
// the user's own with group or other permission bits is repaired to 0700 (the default umask leaves
// 0755); any other folder is refused, never used.
PrivateFolderCheck checkPrivateFolder(std::string_view path, FileSystemCalling& calls);
std::optional<std::string> privateFolder(std::string_view path, FileSystemCalling& calls);

// Port: the folder that an app group's programs (the application and its file-manager helper)
// share for files: hand-overs and the single-instance socket.
class AppGroupContainerLocating {
public:
    virtual ~AppGroupContainerLocating() = default;
    // The container's absolute path, or nothing when there is none for this user.
    virtual std::optional<std::string> containerPath(std::string_view groupIdentifier) = 0;
    // The same, with the reason when there is none.
    virtual PrivateFolderCheck checkContainer(std::string_view groupIdentifier) {
        PrivateFolderCheck check;
        check.folder = containerPath(groupIdentifier);
        if (!check.folder) check.refusal = PrivateFolderRefusal::unavailable;
        return check;
    }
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
    explicit XDGAppGroupContainers(FileSystemCalling& calls); // the process's environment

    std::optional<std::string> containerPath(std::string_view groupIdentifier) override;
    PrivateFolderCheck checkContainer(std::string_view groupIdentifier) override;

private:
    Environment m_environment;
    FileSystemCalling& m_calls;
};

} // namespace LQBatchRename::Infrastructure
