/*
 * Turns update-service replies into plain values or errors, and errors into text. The wrapped
 * fetch passes each response through clientUpdateInfo(), which yields the payload or throws a
 * clientUpdateSetFailed that errorDescription() can later put into words. The size query is
 * separate: an unusable reply gives an absent value instead of an error.
 */
#include "UtilityPackage/Utility/Update/UtilityUpdateService.h"

#include "UtilityPackage/Utility/API/ServiceErrorDescription.h"


#include <limits>

// The update service's default fetches and the descriptions of their failures.

namespace Utility {

namespace {

// A base-10 signed 64-bit integer with an optional leading sign and nothing else.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Catches a lone sign as well as empty text.
    if (text.empty()) return std::nullopt;
    // Accumulated as a negative number so that the smallest value fits.
    std::int64_t value = 0;
    for (const char character : text) {
        if (character < '0' || character > '9') return std::nullopt;
        const int digit = character - '0';
        // Checked before multiplying, since signed overflow is undefined. With 922337203685477580
        // read so far, a next digit 8 just reaches the minimum, while 9 moves the bound to
        // -922337203685477579 and is rejected.
        if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    // The minimum has no positive counterpart, so negating it would overflow.
    if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    return -value;
}

} // namespace

ClientUpdateInfo UtilityUpdateService::clientUpdateInfo(const APIResponse<ClientUpdateInfo>& response) {
    // A successful response without a payload counts as a failure too.
    if (response.isSuccess() && response.payload()) return *response.payload();
    throw UtilityUpdateServiceError::clientUpdateSetFailed(response.errorMessage());
}

UtilityUpdateService::ClientUpdateSetFetch
UtilityUpdateService::fetchingClientUpdateSet(ClientUpdateSetEnvelopeFetch envelopeFetch) {
    // The returned function owns the envelope fetch, so it can outlive this call.
    return [envelopeFetch = std::move(envelopeFetch)](const UtilityUpdateRequestContext& context) {
        return clientUpdateInfo(envelopeFetch(context));
    };
}

std::optional<std::int64_t> UtilityUpdateService::remoteContentLength(HTTPTransport& session, const UtilityURL& url) {
    HTTPRequest request;
    request.method = "HEAD";
    request.url = url.text();
    request.timeout = HTTPRequest::defaultTimeout;
    const HTTPResponse response = session.send(request);
    // Redirect statuses (3xx) still count as an answer here.
    if (response.statusCode < 200 || response.statusCode > 399) return std::nullopt;
    const std::optional<std::string> length = response.header("Content-Length");
    if (!length || length->empty()) return std::nullopt;
    return parseInteger(*length);
}

std::string UtilityUpdateService::errorDescription(std::exception_ptr error) {
    if (!error) return {};
    try {
        // Rethrowing is the way to reach the type behind an exception_ptr; nothing escapes,
        // because the last handler catches the rest.
        std::rethrow_exception(error);
    } catch (const UtilityUpdateServiceError& failure) {
        return failure.errorDescription();
    } catch (...) {
        return describeServiceError(error);
    }
}

} // namespace Utility
