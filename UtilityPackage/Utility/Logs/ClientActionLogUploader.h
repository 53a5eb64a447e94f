#pragma once

#include "Infrastructure/Scheduling/Clock.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Packages/Support/JSONValue.h"
#include "UtilityPackage/Utility/ClientActionLog/UtilityClientActionLogEvent.h"
#include "UtilityPackage/Utility/Logs/ClientActionLogRuntimeFacts.h"
#include "UtilityPackage/Utility/Logs/ClientLogPosting.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Utility {

// Sends the shell's behaviour logs, one signed payload per log: action events (what the user or
// the application did) and the system-data log that describes the machine once per launch.
// Nothing leaves without the user's consent to share usage data, whatever service is configured:
// the consent is asked for at every call, and an uploader given no way to ask sends nothing. With
// consent, whether anything is sent is the client service's decision, the "logpost" setting of the
// launch information; "diagnostic" events are sent regardless of it.
//
// Used on the main thread: each call reads the runtime facts there, at the moment of sending,
// builds and signs the payload, and hands the blocking delivery (and the system-bits probe) to
// the background runner; the outcome comes back on the main executor. A log that is not sent
// (posting off) completes without error; a failed delivery completes with the deliverer's error,
// unchanged. Nothing is retried or queued. Logs sent by different calls are independent.
class ClientActionLogUploader {
public:
    // Runs a blocking piece of work off the main thread.
    using BackgroundRunner = std::function<void(std::function<void()>)>;
    // Answers the processor-architecture text; blocking, run by the background runner.
    using SystemBitsProvider = std::function<std::string()>;
    // The outcome of one call, on the main executor: null when the log was sent or not meant to be.
    using Completion = std::function<void(std::exception_ptr)>;
    // Answers, on the main executor, whether the user consents to usage data leaving the machine.
    using SharingConsent = std::function<bool()>;

    // `signKey` is the query-signing key of the configuration. Without a provider the uploader
    // uses fetchSystemBits(); without a runner, each piece of work gets a thread of its own.
    // The executor, clock and runtime reader must outlive every call's completion.
    ClientActionLogUploader(std::shared_ptr<ClientLogPosting> apiClient, const ClientActionLogRuntimeReading& runtimeState,
                            std::string signKey, std::optional<SystemBitsProvider> systemBitsProvider,
                            LQBatchRename::MainExecutor& mainExecutor, const LQBatchRename::Clock& clock,
                            BackgroundRunner backgroundRunner = {}, SharingConsent sharingConsent = {});

    // Posts the event, or completes at once without consent, or when posting is off and its type
    // is not "diagnostic".
    void send(const UtilityClientActionLogEvent& event, Completion completion = {});
    // Posts the system-data log of this launch for `machineID`, or completes at once (without
    // asking for the system bits) without consent or when posting is off.
    void sendSystemDataLog(std::string machineID, Completion completion = {});

    // Posting is on exactly when the launch information's "LoadUrl" settings hold "logpost" with
    // the value "1", untrimmed.
    static bool shouldPostClientLogs(const ClientActionLogRuntimeFacts& facts);
    // Whether `consent` is given and answers yes.
    static bool isSharingConsented(const SharingConsent& consent);
    // The eight members of an action event's log; `time` in whole seconds since 1970.
    static BatchRenameCore::JSONObject makeActionEventLog(const UtilityClientActionLogEvent& event,
                                                         const ClientActionLogRuntimeFacts& facts, std::int64_t time);
    // The eight members of the system-data log, its "log_content" of thirteen texts drawn from the
    // system information (first non-empty trimmed candidate, or the stored value as it is).
    static BatchRenameCore::JSONObject makeSystemDataLogAction(std::string_view machineID, std::string_view systemBits,
                                                              const ClientActionLogRuntimeFacts& facts, std::int64_t time);
    // {"data", "sign", "source_sys"}: the log as compact JSON with sorted keys ("/" written "\/",
    // other characters as they are; "{}" when the log cannot be written), signed with `signKey`;
    // the source system is the version text with its last three characters replaced by "000"
    // when it has more than three, else the version text itself.
    static BatchRenameCore::JSONObject makeClientLogPayload(const BatchRenameCore::JSONObject& action,
                                                           std::string_view versionInfo, std::string_view signKey);
    // The first candidate that is present and not empty once trimmed of white space and line
    // breaks, trimmed; empty text when there is none.
    static std::string firstNonEmpty(const std::vector<const std::string*>& candidates);

    // The output of "/usr/bin/uname -m", trimmed; empty text when it cannot be run or its output
    // is not UTF-8. Blocking.
    static std::string fetchSystemBits();
    // The same probe over another program (with the single argument "-m").
    static std::string fetchSystemBits(const std::string& program);

private:
    struct Shared;
    // Signs the log with the version text read now and hands it to the deliverer.
    static void post(const std::shared_ptr<Shared>& shared, const BatchRenameCore::JSONObject& action,
                     Completion completion);
    static void complete(const std::shared_ptr<Shared>& shared, Completion completion, std::exception_ptr error);

    std::shared_ptr<Shared> m_shared;
};

} // namespace Utility
