#pragma once

#include "UtilityPackage/Utility/Update/UtilityUpdateMessages.h"

#include <exception>
#include <string>
#include <string_view>

namespace Utility {

// Which message of the update area's table a failure of a direct update shows the user.
UtilityUpdateMessage updateFailureMessage(std::exception_ptr error);

// The user's text of that message.
std::string updateFailureUserText(std::exception_ptr error);

// Writes the failure to the diagnostic log: its message code, its case and its English cause
// (with the error's detail where it has one).
void logUpdateFailure(std::string_view topic, std::exception_ptr error);

} // namespace Utility
