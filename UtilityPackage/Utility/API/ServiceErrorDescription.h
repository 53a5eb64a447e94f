#pragma once

#include <exception>
#include <string>

namespace Utility {

// The English description of a failure of a client-service call, as debug lines and failed
// results show it: the client's own errors (APIError, HTTPTransportError) by their descriptions,
// an undecodable or unwritable body by a fixed sentence, any other exception by what(). Empty for
// a null pointer.
std::string describeServiceError(const std::exception_ptr& error);

} // namespace Utility
