#pragma once

#include "Packages/Support/SecureRandom.h"

namespace LQBatchRename {

// The workbench's random numbers (random names and numbers of the rename rules): the core's port.
using WorkspaceRandomSource = BatchRenameCore::RandomNumberSource;
using SystemWorkspaceRandomSource = BatchRenameCore::SecureRandomNumberSource;
using BatchRenameCore::uniformRandomBelow;

} // namespace LQBatchRename
