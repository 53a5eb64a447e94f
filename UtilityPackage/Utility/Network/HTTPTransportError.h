#pragma once

#include "Packages/Support/LQError.h"

#include <string>
#include <string_view>

namespace Utility {

// Why an exchange brought no answer. Two errors are equal when their cases are; `detail` is the
// transport library's own text for developers and takes no part in the comparison.
// what() is the case name; errorDescription() the English sentence that the client logs.
struct HTTPTransportError : BatchRenameCore::LQError {
    enum class Case {
        invalidRequest,         // a URL that is not absolute http(s), a bad method or header
        unsupportedScheme,      // a scheme other than http and https
        cannotFindHost,         // the host name did not resolve
        cannotConnect,          // the connection was refused or could not be made
        timedOut,               // the connect or total time limit passed
        secureConnectionFailed, // TLS failed: handshake, certificate or host name not trusted
        responseTooLarge,       // the answer's body or header block passed its limit
        connectionLost,         // the connection broke while sending or receiving
        transportFailed,        // any other failure of the transport
    };

    Case kind = Case::transportFailed;
    std::string detail;

    HTTPTransportError() = default;
    explicit HTTPTransportError(Case k, std::string d = {}) : kind(k), detail(std::move(d)) {}

    const char* what() const noexcept override;
    std::string_view errorDescription() const noexcept;

    friend bool operator==(const HTTPTransportError& a, const HTTPTransportError& b) noexcept {
        return a.kind == b.kind;
    }
};

} // namespace Utility
