#pragma once

#include "App/Workspace/WorkspaceFileRow.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {

// What a row's rule input is made from: while these stay the same, so does the input.
struct RuleInputSource {
    WorkspaceFolderPath parentPath;
    std::string originalName;
    bool isDirectory = false;
    std::optional<BatchRenameCore::RuleDate> createdAt;
    std::optional<BatchRenameCore::RuleDate> modifiedAt;

    RuleInputSource() = default;
    explicit RuleInputSource(const WorkspaceFileRow& row)
        : parentPath(row.parentPath),
          originalName(row.originalName),
          isDirectory(row.isDirectory()),
          createdAt(row.createdAt),
          modifiedAt(row.modifiedAt) {}
    bool matches(const WorkspaceFileRow& row) const {
        return isDirectory == row.isDirectory() && createdAt == row.createdAt && modifiedAt == row.modifiedAt &&
               originalName == row.originalName && parentPath == row.parentPath;
    }
};

// The rule inputs of every listed row, in row order, with what each was made from.
struct WorkspaceRuleInputsSnapshot {
    std::shared_ptr<std::vector<BatchRenameCore::RuleInput>> inputs;
    std::shared_ptr<std::vector<RuleInputSource>> sources;
};

} // namespace LQBatchRename
