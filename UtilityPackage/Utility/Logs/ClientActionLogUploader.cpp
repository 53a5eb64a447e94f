#include "UtilityPackage/Utility/Logs/ClientActionLogUploader.h"

#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/TextTrimming.h"
#include "Packages/Support/UnicodeText.h"
#include "UtilityPackage/Utility/API/HTTPRequestBuilder.h"
#include "UtilityPackage/Utility/API/ServiceJSONWriter.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace Utility {

using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;

struct ClientActionLogUploader::Shared {
    std::shared_ptr<ClientLogPosting> apiClient;
    const ClientActionLogRuntimeReading* runtimeState;
    std::string signKey;
    SystemBitsProvider systemBitsProvider;
    LQBatchRename::MainExecutor* mainExecutor;
    const LQBatchRename::Clock* clock;
    BackgroundRunner backgroundRunner;
    SharingConsent sharingConsent;

    std::int64_t now() const {
        return std::chrono::duration_cast<std::chrono::seconds>(clock->now().time_since_epoch()).count();
    }
};

namespace {

std::string storedValue(const std::map<std::string, std::string>& info, const std::string& key) {
    const auto found = info.find(key);
    return found == info.end() ? std::string() : found->second;
}

const std::string* lookUp(const std::map<std::string, std::string>& info, const std::string& key) {
    const auto found = info.find(key);
    return found == info.end() ? nullptr : &found->second;
}

// The version text with its last three characters (code points) replaced by "000" when it has
// more than three.
std::string sourceSystem(std::string_view versionInfo) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < versionInfo.size(); ++i) {
        if ((static_cast<unsigned char>(versionInfo[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    if (starts.size() <= 3) return std::string(versionInfo);
    return std::string(versionInfo.substr(0, starts[starts.size() - 3])) + "000";
}

} // namespace

ClientActionLogUploader::ClientActionLogUploader(std::shared_ptr<ClientLogPosting> apiClient,
                                                 const ClientActionLogRuntimeReading& runtimeState, std::string signKey,
                                                 std::optional<SystemBitsProvider> systemBitsProvider,
                                                 LQBatchRename::MainExecutor& mainExecutor,
                                                 const LQBatchRename::Clock& clock, BackgroundRunner backgroundRunner,
                                                 SharingConsent sharingConsent)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->sharingConsent = std::move(sharingConsent);
    m_shared->apiClient = std::move(apiClient);
    m_shared->runtimeState = &runtimeState;
    m_shared->signKey = std::move(signKey);
    m_shared->systemBitsProvider = systemBitsProvider && *systemBitsProvider
                                       ? std::move(*systemBitsProvider)
                                       : SystemBitsProvider([] { return fetchSystemBits(); });
    m_shared->mainExecutor = &mainExecutor;
    m_shared->clock = &clock;
    m_shared->backgroundRunner = backgroundRunner ? std::move(backgroundRunner) : BackgroundRunner([](std::function<void()> work) {
        std::thread(std::move(work)).detach();
    });
}

bool ClientActionLogUploader::isSharingConsented(const SharingConsent& consent) { return consent && consent(); }

void ClientActionLogUploader::send(const UtilityClientActionLogEvent& event, Completion completion) {
    const ClientActionLogRuntimeFacts facts = m_shared->runtimeState->currentFacts();
    if (!isSharingConsented(m_shared->sharingConsent) || (!shouldPostClientLogs(facts) && event.type != "diagnostic")) {
        complete(m_shared, std::move(completion), nullptr);
        return;
    }
    post(m_shared, makeActionEventLog(event, facts, m_shared->now()), std::move(completion));
}

void ClientActionLogUploader::sendSystemDataLog(std::string machineID, Completion completion) {
    if (!isSharingConsented(m_shared->sharingConsent) || !shouldPostClientLogs(m_shared->runtimeState->currentFacts())) {
        complete(m_shared, std::move(completion), nullptr);
        return;
    }
    std::weak_ptr<Shared> weak = m_shared;
    m_shared->backgroundRunner([weak, provider = m_shared->systemBitsProvider, executor = m_shared->mainExecutor,
                                machineID = std::move(machineID), completion = std::move(completion)]() mutable {
        std::string systemBits;
        std::exception_ptr failure;
        try {
            systemBits = provider();
        } catch (...) {
            failure = std::current_exception();
        }
        executor->post([weak, systemBits = std::move(systemBits), failure, machineID = std::move(machineID),
                        completion = std::move(completion)]() mutable {
            const std::shared_ptr<Shared> shared = weak.lock();
            if (!shared) return; // the uploader is gone with its owner
            if (failure) {
                if (completion) completion(failure);
                return;
            }
            post(shared, makeSystemDataLogAction(machineID, systemBits, shared->runtimeState->currentFacts(),
                                                  shared->now()),
                          std::move(completion));
        });
    });
}

void ClientActionLogUploader::post(const std::shared_ptr<Shared>& shared, const JSONObject& action,
                                   Completion completion) {
    const ClientActionLogRuntimeFacts facts = shared->runtimeState->currentFacts();
    JSONObject payload = makeClientLogPayload(action, facts.versionInfo, shared->signKey);
    std::weak_ptr<Shared> weak = shared;
    shared->backgroundRunner([weak, apiClient = shared->apiClient, executor = shared->mainExecutor,
                                payload = std::move(payload), completion = std::move(completion)]() mutable {
        std::exception_ptr failure;
        try {
            apiClient->postClientLogPayload(payload, true);
        } catch (...) {
            failure = std::current_exception();
        }
        executor->post([weak, failure, completion = std::move(completion)] {
            if (weak.expired()) return;
            if (completion) completion(failure);
        });
    });
}

void ClientActionLogUploader::complete(const std::shared_ptr<Shared>& shared, Completion completion,
                                       std::exception_ptr error) {
    if (!completion) return;
    // Never inline: the caller's call has returned before it hears the outcome.
    shared->mainExecutor->post([completion = std::move(completion), error] { completion(error); });
}

bool ClientActionLogUploader::shouldPostClientLogs(const ClientActionLogRuntimeFacts& facts) {
    if (!facts.loadUrlItems) return false;
    const auto found = facts.loadUrlItems->find("logpost");
    return found != facts.loadUrlItems->end() && found->second == "1";
}

JSONObject ClientActionLogUploader::makeActionEventLog(const UtilityClientActionLogEvent& event,
                                                       const ClientActionLogRuntimeFacts& facts, std::int64_t time) {
    JSONObject extData;
    for (const auto& [key, value] : event.extData) extData.emplace(key, value.toJSON());
    return JSONObject{
        {"time", time},
        {"session_id", facts.sessionId},
        {"m_id", storedValue(facts.systemInfo, "serial_number")},
        {"uid", facts.userId},
        {"user_info", JSONObject{}},
        {"log_type", event.logType},
        {"log_src", facts.versionInfo},
        {"log_content", JSONObject{{"window", event.window},
                                   {"button", event.button},
                                   {"type", event.type},
                                   {"ext_data", std::move(extData)}}},
    };
}

JSONObject ClientActionLogUploader::makeSystemDataLogAction(std::string_view machineID, std::string_view systemBits,
                                                            const ClientActionLogRuntimeFacts& facts, std::int64_t time) {
    const auto& si = facts.systemInfo;
    const std::string bits(systemBits);
    const auto first = [&si](std::initializer_list<const char*> keys, const std::string* extra = nullptr) {
        std::vector<const std::string*> candidates;
        for (const char* key : keys) candidates.push_back(lookUp(si, key));
        if (extra) candidates.push_back(extra);
        return firstNonEmpty(candidates);
    };
    JSONObject content{
        {"system_bits", first({"system_bits"}, &bits)},
        {"system_manufacturer", first({"system_manufacturer", "machine_name", "serial_number"})},
        {"system_model", first({"system_model", "model_name"})},
        {"system_cpu", first({"system_cpu", "cpu_model"})},
        {"system_ver", first({"system_ver", "os_version"})},
        {"system_buildnumber", storedValue(si, "system_buildnumber")},
        {"system_editionid", storedValue(si, "system_editionid")},
        {"system_monitor_scale", storedValue(si, "system_monitor_scale")},
        {"system_monitor_resolution", storedValue(si, "system_monitor_resolution")},
        {"model_name", first({"model_name", "system_model"})},
        {"model_identifier", storedValue(si, "model_identifier")},
        {"cpu_model", first({"cpu_model", "system_cpu"})},
        {"cpu_count", storedValue(si, "cpu_count")},
    };
    return JSONObject{
        {"log_src", facts.versionInfo},
        {"log_type", "2"},
        {"session_id", facts.sessionId},
        {"time", time},
        {"m_id", std::string(machineID)},
        {"uid", facts.userId},
        {"user_info", JSONObject{}},
        {"log_content", std::move(content)},
    };
}

JSONObject ClientActionLogUploader::makeClientLogPayload(const JSONObject& action, std::string_view versionInfo,
                                                         std::string_view signKey) {
    std::string data;
    try {
        data = writeServiceJSON(JSONValue(action));
    } catch (const BatchRenameCore::EncodingError&) {
        data = "{}";
    }
    JSONObject payload;
    for (auto& [key, value] : HTTPRequestBuilder::buildBehaviorLogPayload(data, sourceSystem(versionInfo), signKey)) {
        payload.emplace(key, value);
    }
    return payload;
}

std::string ClientActionLogUploader::firstNonEmpty(const std::vector<const std::string*>& candidates) {
    for (const std::string* candidate : candidates) {
        if (!candidate) continue;
        const std::string_view trimmed = LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks(*candidate);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return {};
}

std::string ClientActionLogUploader::fetchSystemBits() { return fetchSystemBits("/usr/bin/uname"); }

std::string ClientActionLogUploader::fetchSystemBits(const std::string& program) {
    int output[2];
    int errors[2];
    if (pipe2(output, O_CLOEXEC) != 0) return {};
    if (pipe2(errors, O_CLOEXEC) != 0) {
        close(output[0]);
        close(output[1]);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    std::vector<std::string> argumentTexts{program, "-m"};
    std::vector<char*> arguments{argumentTexts[0].data(), argumentTexts[1].data(), nullptr};
    pid_t pid = 0;
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    close(errors[1]);
    if (error != 0) {
        close(output[0]);
        close(errors[0]);
        return {};
    }
    // Standard error is never read; its pipe stays open until the child has exited.
    std::string text;
    char buffer[256];
    for (;;) {
        const ssize_t n = read(output[0], buffer, sizeof buffer);
        if (n > 0) {
            // The answer is one short word; a flood is cut off rather than kept.
            if (text.size() < 4096) text.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    close(output[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    close(errors[0]);
    if (!BatchRenameCore::UnicodeText::isValidUTF8(text)) return {};
    return std::string(LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks(text));
}

} // namespace Utility
