#pragma once

// What the update service's tests share: a manual main executor and a manual background runner
// (both run on the test's thread, so every step is deterministic), a recording debug log, a
// scripted transport for the default fetches, and the answers of the client service.

#include "support/ManualMainExecutor.h"
#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "UtilityPackage/Utility/Network/HTTPTransport.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateService.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Utility::UpdateServiceTestSupport {

inline HTTPResponse httpResponse(int status, std::string body = {}) {
    HTTPResponse response;
    response.statusCode = status;
    response.body = std::move(body);
    return response;
}

// Answers every request with the response of `respond`, and records the requests.
class ScriptedTransport final : public HTTPTransport {
public:
    std::function<HTTPResponse(const HTTPRequest&)> respond = [](const HTTPRequest&) { return httpResponse(404); };
    std::vector<HTTPRequest> requests;

    HTTPResponse send(const HTTPRequest& request) override {
        requests.push_back(request);
        return respond(request);
    }
};

inline DoLoadInfoData launchInformation(std::optional<std::string> olVersion) {
    DoLoadInfoData info;
    info.olVersion = std::move(olVersion);
    return info;
}

// An update-set answer with every fact a direct installation needs.
inline ClientUpdateInfo completeAnswer() {
    ClientUpdateInfo info;
    info.onlineVersion = "1.3.0";
    info.onlineVersionDisplay = "1.3.0 (Spring)";
    info.updateMemo = "Faster renaming.";
    info.downloadURLString = "https://downloads.example.com/LQBatchRename-1.3.0.zip";
    info.briscoEdSignature = "  c2lnbmF0dXJl  ";
    info.briscoFileSize = 12345678;
    info.isHighest = "0";
    info.forceUpdate = "1";
    return info;
}

// Hooks whose update-set fetch answers `answer()`, counting the fetches and keeping the contexts.
inline UtilityUpdateService::Hooks answering(std::function<ClientUpdateInfo()> answer, int* fetches = nullptr,
                                      std::vector<UtilityUpdateRequestContext>* contexts = nullptr) {
    UtilityUpdateService::Hooks hooks;
    hooks.fetchClientUpdateSet = [answer = std::move(answer), fetches, contexts](const UtilityUpdateRequestContext& c) {
        if (fetches) ++*fetches;
        if (contexts) contexts->push_back(c);
        return answer();
    };
    return hooks;
}

class Harness {
public:
    LQBatchRename::Fakes::ManualMainExecutor executor;
    std::deque<std::function<void()>> backgroundWork;
    std::vector<std::string> debugLines;
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();

    UtilityUpdateService::Environment environment() {
        UtilityUpdateService::Environment environment;
        environment.backgroundRunner = [this](std::function<void()> work) { backgroundWork.push_back(std::move(work)); };
        environment.session = transport;
        environment.debugLog = [this](std::string_view, std::string_view message) {
            debugLines.emplace_back(message);
        };
        return environment;
    }

    std::unique_ptr<UtilityUpdateService> makeService(UtilityConfiguration configuration,
                                                      UtilityUpdateService::Hooks hooks = {}) {
        return std::make_unique<UtilityUpdateService>(std::move(configuration), executor, std::move(hooks),
                                                      environment());
    }

    // Runs background work and main-executor tasks until neither has anything left.
    void settle() {
        for (;;) {
            bool ran = executor.runAll() > 0;
            while (!backgroundWork.empty()) {
                auto work = std::move(backgroundWork.front());
                backgroundWork.pop_front();
                work();
                ran = true;
            }
            if (!ran) return;
        }
    }

    // One check, settled; the result its completion received (absent when it was never called).
    std::optional<UtilityUpdateCheckResult> check(UtilityUpdateService& service, std::optional<DoLoadInfoData> launch,
                                                  std::optional<UtilityUpdateRequestContext> context = std::nullopt) {
        std::optional<UtilityUpdateCheckResult> received;
        int calls = 0;
        service.checkForUpdates(std::move(launch), std::move(context), [&](const UtilityUpdateCheckResult& result) {
            received = result;
            ++calls;
        });
        settle();
        if (calls > 1) received.reset();
        return received;
    }

    bool logged(std::string_view line) const {
        for (const auto& text : debugLines)
            if (text == line) return true;
        return false;
    }
};

} // namespace Utility::UpdateServiceTestSupport
