#pragma once

#include <string>

namespace LQBatchRename::Infrastructure {

// Where the operation side keeps its files: $XDG_DATA_HOME/LQBatchRename (or
// ~/.local/share/LQBatchRename when XDG_DATA_HOME is unset, empty or not absolute). Nothing is
// created here; each store creates its own folder, 0700, when it first writes.
namespace OperationStorageLocations {

// $XDG_DATA_HOME/LQBatchRename.
std::string applicationDataDirectory();
// .../LQBatchRename/OperationJournals
std::string operationJournalsDirectory();
// .../LQBatchRename/OperationRecoveryEvidence
std::string operationRecoveryEvidenceDirectory();

} // namespace OperationStorageLocations
} // namespace LQBatchRename::Infrastructure
