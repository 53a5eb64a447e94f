#pragma once

#include "UtilityPackage/Utility/Network/HTTPTransport.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace Utility {

// The transport over libcurl: one easy handle per call, no signals, http and https only, the
// server's certificate and host name always verified, redirects never followed, and an answer
// whose body passes the limit refused while it streams in (never buffered whole).
class CurlHTTPTransport final : public HTTPTransport {
public:
    struct Options {
        // Cap on making the connection (TCP and TLS); the request's timeout caps the whole call.
        std::chrono::milliseconds connectTimeout{15'000};
        std::size_t maxResponseBodyBytes = 10u * 1024u * 1024u;
        std::size_t maxResponseHeaderBytes = 256u * 1024u;
        // Extra trust anchors (a PEM file) in place of the system's; empty for the system's store.
        std::string caCertificatesFile;
    };

    CurlHTTPTransport();
    explicit CurlHTTPTransport(Options options);

    HTTPResponse send(const HTTPRequest& request) override;

private:
    Options m_options;
};

} // namespace Utility
