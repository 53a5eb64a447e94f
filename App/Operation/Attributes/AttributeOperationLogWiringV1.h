#pragma once

#include "Features/Attributes/Domain/AttributeOperationLog.h"

#include <exception>
#include <string>

namespace LQBatchRename {

// The application's side of the attributes family's log (its lines go straight to the
// application's log sink).
namespace AttributeOperationLogWiringV1 {

// The error label of the attribute lines written on the application side: an error of the access
// coordinator reads "FileAccess." + its case ("FileAccess.identityChanged"; the grant is not
// shown), any other error AttributeOperationLog::nsErrorLabel.
std::string errorLabel(const std::exception& error);
std::string errorLabel(const std::exception_ptr& error);

} // namespace AttributeOperationLogWiringV1

} // namespace LQBatchRename
