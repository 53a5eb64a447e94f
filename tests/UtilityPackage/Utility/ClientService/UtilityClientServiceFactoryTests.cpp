// Which form of the client service a configuration gets: HTTP when it names a service address,
// the embedded service for the built-in address under the reserved ".invalid" domain.

#include "UtilityPackage/Utility/ClientService/UtilityClientServiceFactory.h"

#include "UtilityPackage/Utility/API/APIClientTestSupport.h"
#include "UtilityPackage/Utility/ClientService/APIClientService.h"
#include "UtilityPackage/Utility/ClientService/EmbeddedClientService.h"
#include "support/RecordingDiagnosticLogSink.h"

#include <gtest/gtest.h>

#include <ostream>

namespace Utility {
namespace {

using namespace APIClientTestSupport;

struct AddressCase {
    const char* name;
    std::string baseURL;
    bool http;
    friend void PrintTo(const AddressCase& row, std::ostream* out) { *out << row.name; }
};

class ClientServiceForm : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ClientServiceForm, FollowsTheBaseAddress) {
    const UtilityConfiguration configuration =
        makeConfiguration(GetParam().baseURL, "https://logs.example.test", "http://ads.example.test");
    EXPECT_EQ(namesClientServiceAddress(configuration), GetParam().http);
    auto transport = std::make_shared<ScriptedHTTPTransport>();
    auto sink = std::make_shared<LQBatchRename::Fakes::RecordingDiagnosticLogSink>();
    const std::shared_ptr<UtilityClientService> service = makeUtilityClientService(configuration, transport, sink);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(dynamic_cast<APIClientService*>(service.get()) != nullptr, GetParam().http);
    EXPECT_EQ(dynamic_cast<EmbeddedClientService*>(service.get()) != nullptr, !GetParam().http);
    // The HTTP form talks through the given transport; the embedded one keeps logs in the given sink.
    service->postClientLogPayload({{"data", "{}"}, {"sign", "S"}, {"source_sys", "1"}}, false);
    EXPECT_EQ(transport->requests().size(), GetParam().http ? 1u : 0u);
    EXPECT_EQ(sink->lines().size(), GetParam().http ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClientServiceForm,
    ::testing::Values(AddressCase{"BuiltInAddress", std::string(kEmbeddedClientServiceBaseURL), false},
                      AddressCase{"InvalidDomainAnyCaseTrailingDot", "https://API.Service.INVALID./v1", false},
                      AddressCase{"TheReservedNameItself", "https://invalid", false},
                      AddressCase{"Empty", "", false},
                      AddressCase{"NotAnAddress", "client service", false},
                      AddressCase{"OtherScheme", "ftp://api.example.test", false},
                      AddressCase{"ServiceHost", "https://api.example.test/v1", true},
                      AddressCase{"NameEndingInInvalidButNotUnderIt", "https://notinvalid/v1", true},
                      AddressCase{"InvalidAsAnInnerLabel", "https://invalid.example.test", true},
                      AddressCase{"LoopbackService", "http://127.0.0.1:8080/api", true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Utility
