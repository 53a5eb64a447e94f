#pragma once

#include "Infrastructure/FileSystem/FileProcessingResultV1.h"
#include "Infrastructure/FileSystem/FileRenameExecutionResult.h"
#include "Infrastructure/FileSystem/FolderRenameResult.h"
#include "Infrastructure/FileSystem/NoOverwriteMove.h"

#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure {

// Every name a no-overwrite move outcome goes by, one row per case. The families name the same
// outcome differently on purpose: the move's own code is the effect's view; a move into a folder
// reports the transfer codes; the processing executor needs a state and journal event besides;
// the folder and file rename steps raise their own failure cases. `operationFailed` carries its
// code, which every string column stands for with "".
struct NoOverwriteMoveNames {
    NoOverwriteMoveOutcome::Case outcome;
    std::string_view moveCode;      // `NoOverwriteMoveOutcome::code`; "" for `moved`
    std::string_view transferCode;  // a move into a folder that did not report `moved`
    FileProcessingItemStateV1 processingState;
    std::string_view processingCode;
    FileProcessingJournalEventV1 processingEvent;
    std::optional<FolderRenameFailureCode> folderRenameFailure; // raised by the folder rename step
    std::optional<FileRenameFailure> fileRenameFailure;         // none: committed, carried code or recovery
};

// The row of `outcome`.
const NoOverwriteMoveNames& namesOf(NoOverwriteMoveOutcome::Case outcome);

// The code `outcome` goes by in `column`: the carried code for `operationFailed`.
std::string codeIn(const NoOverwriteMoveOutcome& outcome, std::string_view NoOverwriteMoveNames::*column);

} // namespace LQBatchRename::Infrastructure
