#pragma once

#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"

#include <optional>
#include <string>
#include <string_view>

namespace Utility {

// Makes the full URLs of the client service's operations and pages from the configured endpoints.
// Every URL is made one way (makeURL): the endpoint, the path's components appended one by one,
// then the caller's query, which must already be percent-encoded and is never encoded or signed
// here. An absent result means the URL cannot be formed.
class URLBuilder {
public:
    explicit URLBuilder(APIEndpoints endpoints);

    const APIEndpoints& endpoints() const { return m_endpoints; }

    // `query`: empty, or an already percent-encoded query without the leading "?".
    std::optional<std::string> clientUpdateSetURL(std::string_view query) const; // baseURL
    std::optional<std::string> doLoadInfoURL(std::string_view query) const;      // baseURL
    std::optional<std::string> clientLogsURL() const;                            // logsURL, no query
    std::optional<std::string> clientAdURL(std::string_view query) const;        // wssURL
    std::optional<std::string> loginURL(std::string_view query) const;           // baseURL
    std::optional<std::string> userCenterURL(std::string_view query) const;      // baseURL
    std::optional<std::string> customerServiceURL(std::string_view query) const; // baseURL
    std::optional<std::string> feedbackURL(std::string_view query) const;        // trAdviceURL

    // The endpoint (an absolute URL) with every non-empty "/"-separated piece of `path` appended
    // as one path component (characters a path segment may not hold percent-encoded, exactly one
    // "/" before each piece, none after the last), then, when `query` is not empty, `query` as
    // the query part in place of any the endpoint had. Absent when the endpoint is not an
    // absolute URL or `query` is not well-formed percent-encoding (a raw space, "#", a lone "%").
    static std::optional<std::string> makeURL(std::string_view endpoint, std::string_view path, std::string_view query);

    friend bool operator==(const URLBuilder&, const URLBuilder&) = default;

private:
    APIEndpoints m_endpoints;
};

} // namespace Utility
