#include "UtilityPackage/Utility/Network/HTTPTransportError.h"

#include "Packages/Support/CaseText.h"

#include <array>

namespace Utility {

namespace {

constexpr std::array kHTTPTransportErrorNames{
    BatchRenameCore::CaseText{HTTPTransportError::Case::invalidRequest, "invalidRequest"},
    BatchRenameCore::CaseText{HTTPTransportError::Case::unsupportedScheme, "unsupportedScheme"},
    BatchRenameCore::CaseText{HTTPTransportError::Case::cannotFindHost, "cannotFindHost"},
    BatchRenameCore::CaseText{HTTPTransportError::Case::cannotConnect, "cannotConnect"},
    BatchRenameCore::CaseText{HTTPTransportError::Case::timedOut, "timedOut"},
    BatchRenameCore::CaseText{HTTPTransportError::Case::secureConnectionFailed, "secureConnectionFailed"},
    BatchRenameCore::CaseText{HTTPTransportError::Case::responseTooLarge, "responseTooLarge"},
    BatchRenameCore::CaseText{HTTPTransportError::Case::connectionLost, "connectionLost"},
    BatchRenameCore::CaseText{HTTPTransportError::Case::transportFailed, "transportFailed"},
};
static_assert(BatchRenameCore::hasEachCaseOnce(kHTTPTransportErrorNames));

constexpr std::array kHTTPTransportErrorDescriptions{
    BatchRenameCore::CaseText{HTTPTransportError::Case::invalidRequest, "The request could not be sent as it is."},
    BatchRenameCore::CaseText{HTTPTransportError::Case::unsupportedScheme,
                              "The address uses a scheme other than http or https."},
    BatchRenameCore::CaseText{HTTPTransportError::Case::cannotFindHost, "The server's host name could not be found."},
    BatchRenameCore::CaseText{HTTPTransportError::Case::cannotConnect, "Could not connect to the server."},
    BatchRenameCore::CaseText{HTTPTransportError::Case::timedOut, "The request timed out."},
    BatchRenameCore::CaseText{HTTPTransportError::Case::secureConnectionFailed,
                              "A secure connection to the server could not be made."},
    BatchRenameCore::CaseText{HTTPTransportError::Case::responseTooLarge, "The server's answer is too large."},
    BatchRenameCore::CaseText{HTTPTransportError::Case::connectionLost, "The connection to the server was lost."},
    BatchRenameCore::CaseText{HTTPTransportError::Case::transportFailed, "The request failed."},
};
static_assert(BatchRenameCore::hasEachCaseOnce(kHTTPTransportErrorDescriptions));

} // namespace

const char* HTTPTransportError::what() const noexcept {
    return BatchRenameCore::caseText(kHTTPTransportErrorNames, kind, "HTTPTransportError").data();
}

std::string_view HTTPTransportError::errorDescription() const noexcept {
    return BatchRenameCore::caseText(kHTTPTransportErrorDescriptions, kind, "The request failed.");
}

} // namespace Utility
