#pragma once

#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"

#include <optional>
#include <string>

struct statx;

namespace LQBatchRename {

// What the file list reads of one item on disk. The item itself is read, never the target of a
// symbolic link: a link is listed, renamed and dated as the link.
struct WorkspaceFileFacts {
    bool isDirectory = false;
    std::optional<BatchRenameCore::RuleDate> creationDate{};     // only where the file system reports a birth time
    std::optional<BatchRenameCore::RuleDate> modificationDate{}; // content modification

    friend bool operator==(const WorkspaceFileFacts&, const WorkspaceFileFacts&) = default;
};

// The facts in a statx(2) answer: the fields its `stx_mask` holds, dates floored to milliseconds.
WorkspaceFileFacts workspaceFileFacts(const struct statx& status);

class WorkspaceFileFactsReading {
public:
    virtual ~WorkspaceFileFactsReading() = default;
    // No value when nothing can be read at `path` (it does not exist, or the read failed).
    virtual std::optional<WorkspaceFileFacts> read(const std::string& path) const = 0;
};

// One statx(2) with AT_SYMLINK_NOFOLLOW asking for the type, the modification and the birth time.
// Stateless; any thread may use it.
class LinuxWorkspaceFileFactsReader final : public WorkspaceFileFactsReading {
public:
    static const LinuxWorkspaceFileFactsReader& shared();
    std::optional<WorkspaceFileFacts> read(const std::string& path) const override;
};

} // namespace LQBatchRename
