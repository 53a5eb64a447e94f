#pragma once

#include "App/Documents/DocumentPipelineTypesV1.h"
#include "Features/Extraction/ExtractionOperationLog.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticStageV1.h"

#include <exception>
#include <string>

namespace LQBatchRename {

// Stable codes and errno of the errors the pipeline reports in its diagnostic events.
namespace DocumentDiagnosticErrorSupportV1 {
// DocumentAdapterErrorV1 by case; any other error by the extraction log's keyword codes
// (ExtractionOperationLog::keywordErrorCode), else "unclassified-failure".
std::string stableErrorCode(const std::exception& error);
// The POSIX errno behind the error (std::system_error, looking through nested errors), if any.
using ExtractionOperationLog::rawErrno;

// Emits one pipeline event to the context (started / succeeded without error; failed with the
// error's code and errno). Never throws.
void emit(const DocumentDiagnosticContextV1* context, BatchRenameCore::RenameDiagnosticStageV1 stage,
          BatchRenameCore::RenameDiagnosticOutcomeV1 outcome, const std::exception* error = nullptr) noexcept;
} // namespace DocumentDiagnosticErrorSupportV1

} // namespace LQBatchRename
