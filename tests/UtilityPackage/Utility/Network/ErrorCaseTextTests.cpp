// Every case of the errors below keeps its name and fixed texts byte for byte: the names are what
// logs and diagnostics carry, the texts what a user or a log reads.

#include "UtilityPackage/Utility/Network/HTTPTransportError.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace {

using namespace Utility;

TEST(ErrorCaseTexts, HTTPTransportErrorNames) {
    using Case = HTTPTransportError::Case;
    const std::pair<Case, std::string_view> expected[] = {
        {Case::invalidRequest, "invalidRequest"},
        {Case::unsupportedScheme, "unsupportedScheme"},
        {Case::cannotFindHost, "cannotFindHost"},
        {Case::cannotConnect, "cannotConnect"},
        {Case::timedOut, "timedOut"},
        {Case::secureConnectionFailed, "secureConnectionFailed"},
        {Case::responseTooLarge, "responseTooLarge"},
        {Case::connectionLost, "connectionLost"},
        {Case::transportFailed, "transportFailed"},
    };
    for (const auto& [kind, text] : expected) {
        HTTPTransportError error;
        error.kind = kind;
        EXPECT_EQ(std::string_view(error.what()), text);
    }
}

TEST(ErrorCaseTexts, HTTPTransportErrorDescriptions) {
    using Case = HTTPTransportError::Case;
    const std::pair<Case, std::string_view> expected[] = {
        {Case::invalidRequest, "The request could not be sent as it is."},
        {Case::unsupportedScheme, "The address uses a scheme other than http or https."},
        {Case::cannotFindHost, "The server's host name could not be found."},
        {Case::cannotConnect, "Could not connect to the server."},
        {Case::timedOut, "The request timed out."},
        {Case::secureConnectionFailed, "A secure connection to the server could not be made."},
        {Case::responseTooLarge, "The server's answer is too large."},
        {Case::connectionLost, "The connection to the server was lost."},
        {Case::transportFailed, "The request failed."},
    };
    for (const auto& [kind, text] : expected) {
        HTTPTransportError error;
        error.kind = kind;
        EXPECT_EQ(std::string_view(error.errorDescription()), text);
    }
}

} // namespace
