#pragma once

// What the API client's tests share: a configuration, a recording debug log, a scripted transport
// and one runner that makes any of the client's calls and writes its outcome as one text.

#include "Packages/Support/JSONErrors.h"
#include "UtilityPackage/Utility/API/APIClient.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Models/APIError.h"
#include "UtilityPackage/Utility/Models/APIResponse.h"
#include "UtilityPackage/Utility/Models/ClientUpdateInfo.h"
#include "UtilityPackage/Utility/Network/HTTPTransport.h"
#include "UtilityPackage/Utility/Network/HTTPTransportError.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace Utility::APIClientTestSupport {

// Keys of the lengths and alphabet the service uses; made up for the tests.
inline const SigningKeys kKeys{"Wc0Key1Test2Value3Ab", "Wss0Key1Test2Value3Abcdefghi"};
inline const std::string kChannel = "301";
inline const std::string kGID = "131";
inline const std::string kMarketingVersion = "3.2.1";

inline UtilityConfiguration makeConfiguration(std::string baseURL, std::string logsURL, std::string wssURL) {
    AppIdentity identity{"LQBatchRename", "com.qm.lqbatchrename", kMarketingVersion, std::nullopt, "QM", "(c) QM",
                         "https://home.example.test", kChannel, kGID, std::string("LQBatchRenameForMac_"), "swiftMac"};
    APIEndpoints endpoints{"prod",
                           std::move(baseURL),
                           std::move(logsURL),
                           std::move(wssURL),
                           "https://advice.example.test",
                           "https://product.example.test",
                           "https://support.example.test",
                           std::nullopt,
                           std::nullopt};
    DistributionConfiguration distribution{DistributionMode::directDistribution};
    ShellBranding branding(std::nullopt, "LQBatchRename", ColorSource::hex("#F7F7F8"), 0.96,
                           ColorSource::hex("#F7F7F8"), 0.96);
    StorageConfiguration storage{"LQBatchRename", "LQBatchRename", StorageMode::legacyDirectApplicationSupport()};
    FeatureFlags flags{false, true, true, false, true};
    return UtilityConfiguration{identity, endpoints, kKeys, distribution, branding, storage, flags};
}

inline UtilityConfiguration makeConfiguration() {
    return makeConfiguration("https://api.example.test/v1", "https://logs.example.test",
                             "http://ads.example.test");
}

struct DebugLine {
    std::string topic;
    std::string message;
    friend bool operator==(const DebugLine&, const DebugLine&) = default;
    friend void PrintTo(const DebugLine& line, std::ostream* out) { *out << line.topic << " | " << line.message; }
};

// Records the client's debug lines; safe to share between threads. The sink shares the record,
// so a client may outlive the recorder it was given.
class RecordingDebugLog {
public:
    APIDebugLog sink() const {
        return [state = m_state](std::string_view topic, std::string_view message) {
            const std::scoped_lock lock(state->mutex);
            state->lines.push_back({std::string(topic), std::string(message)});
        };
    }
    std::vector<DebugLine> lines() const {
        const std::scoped_lock lock(m_state->mutex);
        return m_state->lines;
    }
    std::vector<std::string> topics() const {
        std::vector<std::string> topics;
        for (const DebugLine& line : lines()) topics.push_back(line.topic);
        return topics;
    }
    std::string joined() const {
        std::string text;
        for (const DebugLine& line : lines()) text += line.topic + " | " + line.message + "\n";
        return text;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<DebugLine> lines;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// A transport that records every request and answers with `answer`, or throws `failure`.
class ScriptedHTTPTransport final : public HTTPTransport {
public:
    std::function<HTTPResponse(const HTTPRequest&)> answer = [](const HTTPRequest& request) {
        return HTTPResponse{200, request.url, {}, "{}"};
    };
    std::optional<HTTPTransportError> failure;

    HTTPResponse send(const HTTPRequest& request) override {
        {
            const std::scoped_lock lock(m_mutex);
            m_requests.push_back(request);
        }
        if (failure) throw *failure;
        return answer(request);
    }
    std::vector<HTTPRequest> requests() const {
        const std::scoped_lock lock(m_mutex);
        return m_requests;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<HTTPRequest> m_requests;
};

// The client's calls, as the test tables name them.
enum class Call { doLoadInfo, deviceUserId, userData, clientAd, postLog, updateSet };

// The debug name each call's lines carry, written out here apart from the client.
inline std::string debugNameOf(Call call) {
    switch (call) {
    case Call::doLoadInfo: return "DoLoadInfo";
    case Call::deviceUserId: return "DoMidLogin";
    case Call::userData: return "GetUserData";
    case Call::clientAd: return "ClientAd";
    case Call::postLog: return "ClientLogUploader";
    case Call::updateSet: return "ClientUpdateSetMac";
    }
    return {};
}

// The arguments of a call.
struct CallInput {
    std::string machineID = "machine-1";
    std::string packageName = "LQBatchRename_301";
    std::string versionInfo = "LQBatchRenameForMac_301_1.0.0";
    std::string uId = "42";
    std::string token = "tok-SECRET-0001";
    std::int64_t install = 1;
    BatchRenameCore::JSONObject logPayload{{"data", "{\"events\":[]}"}, {"sign", "0123"}, {"source_sys", "mac"}};
    bool logBody = false;
    UtilityUpdateRequestContext updateContext{"3", "  ", "machine-1", "LQBatchRename_301", ""};
};

inline std::string optionalText(const std::optional<std::string>& text) { return text ? *text : "(none)"; }

// Runs one call and writes what came out: the value in a short form, or the error's type, case
// and text.
inline std::string outcome(const APIClient& client, Call call, const CallInput& input = {}) {
    try {
        switch (call) {
        case Call::doLoadInfo: {
            const DoLoadInfoData info =
                client.fetchDoLoadInfo(input.install, input.machineID, input.packageName, input.versionInfo);
            return "version=" + optionalText(info.version) + " olVersion=" + optionalText(info.olVersion);
        }
        case Call::deviceUserId:
            return "u_id=" + client.fetchDeviceUserId(input.machineID, input.packageName, input.versionInfo);
        case Call::userData: {
            const UserData user =
                client.fetchUserData(input.uId, input.token, input.machineID, input.packageName, input.versionInfo);
            return "userId=" + optionalText(user.userId) + " userName=" + optionalText(user.userName) +
                   " headPortrait=" + optionalText(user.headPortrait) +
                   " loginMethod=" + optionalText(user.loginMethod);
        }
        case Call::clientAd: {
            std::string names;
            for (const UtilityClientAdInfo& item : client.fetchClientAd(input.machineID, input.versionInfo))
                names += (names.empty() ? "" : ",") + item.name;
            return "items=[" + names + "]";
        }
        case Call::postLog:
            client.postClientLogPayload(input.logPayload, input.logBody);
            return "delivered";
        case Call::updateSet: {
            const auto envelope = client.send<APIResponse<ClientUpdateInfo>>(client.clientUpdateSetRequest(input.updateContext));
            const auto& payload = envelope.payload();
            return std::string("success=") + (envelope.isSuccess() ? "1" : "0") +
                   " product=" + (payload ? optionalText(payload->productName) : "(no payload)") +
                   " version=" + (payload ? optionalText(payload->onlineVersion) : "(no payload)");
        }
        }
        return "unknown call";
    } catch (const APIError& error) {
        return "APIError." + std::string(error.what()) + ":" + error.errorDescription();
    } catch (const BatchRenameCore::DecodingError&) {
        return "DecodingError";
    } catch (const BatchRenameCore::EncodingError&) {
        return "EncodingError";
    } catch (const HTTPTransportError& error) {
        return "HTTPTransportError." + std::string(error.what());
    }
}

// Splits an encoded query or form text into its entries, percent-decoded (a test-side reader:
// "+" is not a space here, since the client never writes one for a space).
inline std::map<std::string, std::string> decodedEntries(std::string_view text) {
    const auto decode = [](std::string_view piece) {
        std::string out;
        for (std::size_t i = 0; i < piece.size(); ++i) {
            if (piece[i] == '%' && i + 2 < piece.size()) {
                out.push_back(static_cast<char>(std::stoi(std::string(piece.substr(i + 1, 2)), nullptr, 16)));
                i += 2;
            } else {
                out.push_back(piece[i]);
            }
        }
        return out;
    };
    std::map<std::string, std::string> entries;
    if (text.empty()) return entries;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('&', start);
        const std::string_view piece = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
        const std::size_t equals = piece.find('=');
        entries[decode(piece.substr(0, equals))] = equals == std::string_view::npos ? "" : decode(piece.substr(equals + 1));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return entries;
}

// The URL without its query, and the query alone.
inline std::string withoutQuery(const std::string& url) { return url.substr(0, url.find('?')); }
inline std::string queryOf(const std::string& url) {
    const std::size_t question = url.find('?');
    return question == std::string::npos ? std::string() : url.substr(question + 1);
}

} // namespace Utility::APIClientTestSupport
