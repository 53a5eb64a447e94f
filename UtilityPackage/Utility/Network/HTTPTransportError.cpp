#include "UtilityPackage/Utility/Network/HTTPTransportError.h"

namespace Utility {

const char* HTTPTransportError::what() const noexcept {
    switch (kind) {
    case Case::invalidRequest: return "invalidRequest";
    case Case::unsupportedScheme: return "unsupportedScheme";
    case Case::cannotFindHost: return "cannotFindHost";
    case Case::cannotConnect: return "cannotConnect";
    case Case::timedOut: return "timedOut";
    case Case::secureConnectionFailed: return "secureConnectionFailed";
    case Case::responseTooLarge: return "responseTooLarge";
    case Case::connectionLost: return "connectionLost";
    case Case::transportFailed: return "transportFailed";
    }
    return "HTTPTransportError";
}

std::string_view HTTPTransportError::errorDescription() const noexcept {
    switch (kind) {
    case Case::invalidRequest: return "The request could not be sent as it is.";
    case Case::unsupportedScheme: return "The address uses a scheme other than http or https.";
    case Case::cannotFindHost: return "The server's host name could not be found.";
    case Case::cannotConnect: return "Could not connect to the server.";
    case Case::timedOut: return "The request timed out.";
    case Case::secureConnectionFailed: return "A secure connection to the server could not be made.";
    case Case::responseTooLarge: return "The server's answer is too large.";
    case Case::connectionLost: return "The connection to the server was lost.";
    case Case::transportFailed: return "The request failed.";
    }
    return "The request failed.";
}

} // namespace Utility
