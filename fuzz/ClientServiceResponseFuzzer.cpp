// The client service's answers: the body of every call the shell makes goes through the service
// client as a 200 answer, so the envelope, its payloads (launch information, user data, ads, the
// device login) and the update information are read as they would be from the network.

#include "FuzzSupport.h"
#include "Packages/Support/JSONErrors.h"
#include "UtilityPackage/Utility/API/APIClient.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Models/APIError.h"
#include "UtilityPackage/Utility/Models/APIResponse.h"
#include "UtilityPackage/Utility/Models/ClientUpdateInfo.h"
#include "UtilityPackage/Utility/Network/HTTPTransport.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateService.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateServiceError.h"

#include <memory>

using namespace Utility;

namespace {

// Answers every request with status 200 and the input as its body.
class AnsweringTransport final : public HTTPTransport {
public:
    // Replaced once per input, so all calls made for one input are answered with the same bytes.
    std::string body;
    HTTPResponse send(const HTTPRequest& request) override { return HTTPResponse{200, request.url, {}, body}; }
};

// Fixed values throughout. The service hosts lie under the reserved .test domain, and the
// transport answers by itself, so no network is involved.
UtilityConfiguration configuration() {
    AppIdentity identity{"LQBatchRename", "com.qm.lqbatchrename", "3.2.1", std::nullopt, "QM", "(c) QM",
                         "https://home.example.test", "301", "131", std::string("LQBatchRenameForMac_"), "swiftMac"};
    APIEndpoints endpoints{"prod", "https://api.example.test/v1", "https://logs.example.test", "http://ads.example.test",
                           "https://advice.example.test", "https://product.example.test", "https://support.example.test",
                           std::nullopt, std::nullopt};
    DistributionConfiguration distribution{DistributionMode::directDistribution};
    ShellBranding branding(std::nullopt, "LQBatchRename", ColorSource::hex("#F7F7F8"), 0.96, ColorSource::hex("#F7F7F8"),
                           0.96);
    StorageConfiguration storage{"LQBatchRename", "LQBatchRename", StorageMode::legacyDirectApplicationSupport()};
    FeatureFlags flags{false, true, true, false, true};
    return UtilityConfiguration{identity,     endpoints, SigningKeys{"Wc0Key1Test2Value3Ab", "Wss0Key1Test2Value3Abcdefghi"},
                                distribution, branding,  storage,
                                flags};
}

template <class F>
void call(F&& body) {
    // These are the three error types a call may end in. Each call is wrapped separately, so a
    // body refused by one reader is still offered to the next.
    LQFuzz::Expecting<APIError, BatchRenameCore::DecodingError, UtilityUpdateServiceError>::run(body);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Transport and client are built on the first input and reused afterwards; only the body
    // changes between runs. The transport comes first because the client is constructed with it.
    static const auto transport = std::make_shared<AnsweringTransport>();
    static const APIClient client(configuration(), transport, {}, [](std::string_view, std::string_view) {});
    // This must come before the calls, since send reads the body at the moment of each request. An
    // input of size zero becomes an empty body.
    transport->body.assign(reinterpret_cast<const char*>(data), size);

    // The results of this and the next three calls are discarded: any decoded value is acceptable,
    // and so is a listed error. The arguments stay constant, so only the body varies.
    call([&] { client.fetchDoLoadInfo(1, "machine", "com.qm.lqbatchrename", "3.2.1"); });
    call([&] { client.fetchClientAd("machine", "3.2.1"); });
    call([&] { client.fetchDeviceUserId("machine", "com.qm.lqbatchrename", "3.2.1"); });
    call([&] { client.fetchUserData("7", "token", "machine", "com.qm.lqbatchrename", "3.2.1"); });
    call([&] {
        const auto request = client.clientUpdateSetRequest({"3", "7", "machine", "com.qm.lqbatchrename", "3.2.1"});
        // The response is decoded as an envelope first, and the update service then takes the
        // information out of it. An error in either step skips the checks below.
        const ClientUpdateInfo info = UtilityUpdateService::clientUpdateInfo(client.send<APIResponse<ClientUpdateInfo>>(request));
        // These three accessors are called only to run them on values taken from the input; their
        // results are not compared with anything.
        info.displayVersion();
        info.downloadURL();
        info.resolvedInstallationType();
        // The yes-or-no answer and the list of missing fields must agree: usable means an empty
        // list, and not usable means at least one field is named.
        LQFuzz::require(info.hasUsableDirectUpdateMetadata() == info.missingDirectUpdateMetadataFields().empty(),
                        "usable update information has missing facts");
    });
    return 0;
}
