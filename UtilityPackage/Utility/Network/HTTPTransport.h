#pragma once

#include "UtilityPackage/Utility/Network/HTTPMessages.h"
#include "UtilityPackage/Utility/Network/HTTPTransportError.h"

namespace Utility {

// Sends one HTTP request and waits for its answer. Blocking; safe to call from several threads at
// once. Any status counts as an answer (judging it is the caller's business); an exchange that
// brings no answer throws HTTPTransportError.
class HTTPTransport {
public:
    virtual ~HTTPTransport() = default;
    virtual HTTPResponse send(const HTTPRequest& request) = 0;
};

} // namespace Utility
