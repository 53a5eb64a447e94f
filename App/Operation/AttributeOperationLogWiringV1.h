#pragma once

#include "Features/Attributes/Domain/AttributeOperationLog.h"

#include <exception>
#include <string>

namespace LQBatchRename {

// The application's side of the attributes family's log: its lines go to the application log
// (Logger, subsystem "com.qm.lqbatchrename", category "AttributeOperation") at debug, notice (the
// log's default level) and error.
namespace AttributeOperationLogWiringV1 {

// Makes the attributes family write through the application log. Idempotent; the composition
// calls it when it builds the runtime.
void install();

// The error label of the attribute lines written on the application side: an error of the access
// coordinator reads "FileAccess." + its case ("FileAccess.identityChanged"; the grant is not
// shown), any other error AttributeOperationLog::nsErrorLabel.
std::string errorLabel(const std::exception& error);
std::string errorLabel(const std::exception_ptr& error);

} // namespace AttributeOperationLogWiringV1

} // namespace LQBatchRename
