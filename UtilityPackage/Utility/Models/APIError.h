#pragma once

#include "Packages/Support/LQError.h"

#include <string>

namespace Utility {

// The failure of a call to the client service, beside the transport's and the JSON decoder's own
// errors, which travel unchanged. Two errors are equal when they have the same case and the same
// payload. what() is the case name; errorDescription() is the English text shown and logged.
struct APIError : BatchRenameCore::LQError {
    enum class Case {
        httpError,     // statusCode: the HTTP status, or -1 for an answer without one
        businessError, // message: the service's own message, unchanged
        invalidURL,    // none: the request's address could not be formed
    };

    Case kind = Case::invalidURL;
    int statusCode = 0;  // httpError only
    std::string message; // businessError only

    static APIError httpError(int statusCode);
    static APIError businessError(std::string message);
    static APIError invalidURL();

    const char* what() const noexcept override;
    // "HTTP " and the status in decimal; the service's message as it came; "Invalid URL".
    std::string errorDescription() const;

    friend bool operator==(const APIError& a, const APIError& b) noexcept;
};

} // namespace Utility
