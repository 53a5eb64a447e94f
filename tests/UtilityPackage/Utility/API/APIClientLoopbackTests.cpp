// The API client end to end: the libcurl transport against a loopback stand-in for the client
// service (tests/fixtures/UtilityAPI/loopback_service.py, run by the system Python). The service
// checks every request on its own with hashlib, urllib.parse and json (headers, the encoding and
// order of the queries and forms, the signatures and the log payload) and answers each of the
// shapes, refusals and malformed bodies the client has to read; a request that fails a check is
// answered with status 400 and the reason on standard error.

#include "UtilityPackage/Utility/API/APIClient.h"

#include "UtilityPackage/Utility/API/HTTPRequestBuilder.h"
#include "UtilityPackage/Utility/Network/CurlHTTPTransport.h"
#include "tests/UtilityPackage/Utility/API/APIClientTestSupport.h"
#include "tests/support/RequiredEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Utility {
namespace {

using namespace APIClientTestSupport;
using ::testing::HasSubstr;
using ::testing::Not;

// The stand-in service as a child process: started with the test keys, it writes its port and
// serves until its standard input closes.
class LoopbackService {
public:
    LoopbackService() = default;
    LoopbackService(const LoopbackService&) = delete;
    LoopbackService& operator=(const LoopbackService&) = delete;
    ~LoopbackService() { stop(); }

    // Empty when the service is up, else why not.
    std::string start() {
        const std::string python = LQBatchRename::TestSupport::systemPython();
        const std::string script = std::string(LQ_TEST_FIXTURES) + "/UtilityAPI/loopback_service.py";
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) return "pipe2 failed";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        std::vector<std::string> arguments{python, script, kKeys.wcKey, kKeys.wssKey, kChannel, kGID};
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        const int spawned = ::posix_spawn(&m_pid, python.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        m_input = input[1];
        m_output = output[0];
        if (spawned != 0) {
            m_pid = -1;
            return "posix_spawn failed: " + std::to_string(spawned);
        }
        // "PORT <n>\n", within 20 seconds.
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (line.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return "the loopback service did not report its port";
            pollfd descriptor{m_output, POLLIN, 0};
            if (::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[64];
            const ssize_t count = ::read(m_output, buffer, sizeof buffer);
            if (count <= 0) return "the loopback service ended before reporting its port";
            line.append(buffer, static_cast<std::size_t>(count));
        }
        if (!line.starts_with("PORT ")) return "unexpected first line: " + line;
        m_port = std::stoi(line.substr(5));
        return {};
    }

    void stop() {
        if (m_input >= 0) ::close(m_input); // the service ends when its input closes
        m_input = -1;
        if (m_pid > 0) {
            int status = 0;
            bool ended = false;
            for (int i = 0; i < 100 && !ended; ++i) {
                ended = ::waitpid(m_pid, &status, WNOHANG) == m_pid;
                if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (!ended) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
            }
            m_pid = -1;
        }
        if (m_output >= 0) ::close(m_output);
        m_output = -1;
    }

    // http://127.0.0.1:<port>/<scenario><rest>
    std::string address(const std::string& scenario, const std::string& rest) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/" + scenario + rest;
    }

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    int m_port = 0;
};

// A machine identifier with every kind of character the encoding must carry.
const std::string kMachine = "机器 A&B=C+D/é~(1)";
const std::string kVersion = "LQBatchRenameForMac_301_1.0.0 (测试)";

struct LoopbackCase {
    const char* name;
    std::string scenario;
    Call call;
    std::string expected;
    std::string versionInfo = kVersion;
    std::string uId = "";
    friend void PrintTo(const LoopbackCase& row, std::ostream* out) { *out << row.name; }
};

class APIClientLoopback : public ::testing::TestWithParam<LoopbackCase> {
protected:
    static void SetUpTestSuite() {
        if (!LQBatchRename::TestSupport::systemPythonHas("")) return;
        s_service = new LoopbackService();
        s_why = s_service->start();
    }
    static void TearDownTestSuite() {
        delete s_service;
        s_service = nullptr;
    }
    void SetUp() override {
        LQ_REQUIRE_SYSTEM_PYTHON("");
        ASSERT_TRUE(s_why.empty()) << s_why;
    }

    // A client whose endpoints all lead to the service under `scenario`, with a base address that
    // has a path of its own and a log host that ends in "/".
    static APIClient clientFor(const std::string& scenario, const RecordingDebugLog& log) {
        return APIClient(makeConfiguration(s_service->address(scenario, "/api"), s_service->address(scenario, "/logs-host/"),
                                           s_service->address(scenario, "/ad")),
                         std::make_shared<CurlHTTPTransport>(), {}, log.sink());
    }

    static inline LoopbackService* s_service = nullptr;
    static inline std::string s_why;
};

TEST_P(APIClientLoopback, SendsWhatTheServiceChecksAndReadsWhatItAnswers) {
    const LoopbackCase& row = GetParam();
    RecordingDebugLog log;
    const APIClient client = clientFor(row.scenario, log);

    CallInput input;
    input.machineID = kMachine;
    input.versionInfo = row.versionInfo;
    input.uId = row.uId;
    input.token = "tok/SECRET+1 2";
    input.logBody = true;
    const std::string data = R"({"events":[{"name":"launch","path":"a/b","note":"空 格"}]})";
    for (const auto& [key, value] : HTTPRequestBuilder::buildBehaviorLogPayload(data, "mac", kKeys.wcKey))
        input.logPayload.insert_or_assign(key, value);
    input.updateContext = UtilityUpdateRequestContext{"3", " \n", kMachine, "LQBatchRename_301", ""};

    EXPECT_EQ(outcome(client, row.call, input), row.expected) << log.joined();

    // Whatever the service answered, the lines show no token, key or query (the service echoes
    // the token only reversed, and once under "token", which the lines hide).
    for (const DebugLine& line : log.lines()) {
        for (const std::string& secret : {input.token, kKeys.wcKey, kKeys.wssKey})
            EXPECT_THAT(line.message, Not(HasSubstr(secret))) << line.topic;
        if (!line.topic.ends_with(" Body")) {
            EXPECT_THAT(line.message, Not(HasSubstr("?"))) << line.topic;
        }
    }
}

const LoopbackCase kLoopbackCases[] = {
    // Launch information (GET, signed query with "install").
    {"DoLoadInfoData", "ok", Call::doLoadInfo, "version=" + kVersion + " olVersion=2.0.0"},
    {"DoLoadInfoEmptyVersionSendsTheMarketingVersion", "ok", Call::doLoadInfo,
     "version=" + kMarketingVersion + " olVersion=2.0.0", ""},
    {"DoLoadInfoResByResultCode", "res", Call::doLoadInfo, "version=" + kVersion + " olVersion=2.0.0"},
    {"DoLoadInfoRefused", "refused", Call::doLoadInfo, "APIError.businessError:设备受限"},
    {"DoLoadInfoNullPayload", "nopayload", Call::doLoadInfo, "APIError.businessError:Unknown API error"},
    {"DoLoadInfoRefusedWithoutMessage", "nomessage", Call::doLoadInfo, "APIError.businessError:Unknown API error"},
    {"DoLoadInfoNumericErrno", "numbererrno", Call::doLoadInfo, "DecodingError"},
    {"DoLoadInfoStatus500", "status500", Call::doLoadInfo, "APIError.httpError:HTTP 500"},
    {"DoLoadInfoTruncatedBody", "malformed", Call::doLoadInfo, "DecodingError"},
    // Device login (GET, signed query without own parameters).
    {"DeviceUserId", "ok", Call::deviceUserId, "u_id=dev-" + kMachine},
    {"DeviceUserIdDecimalCodeNumberUid", "okdecimal", Call::deviceUserId, "u_id=12345"},
    {"DeviceUserIdWithoutUid", "nouid", Call::deviceUserId, "u_id="},
    {"DeviceUserIdRefused", "refused", Call::deviceUserId, "u_id="},
    {"DeviceUserIdWithoutCode", "nocode", Call::deviceUserId, "u_id="},
    {"DeviceUserIdArray", "array", Call::deviceUserId, "DecodingError"},
    {"DeviceUserIdStatus404", "status404", Call::deviceUserId, "APIError.httpError:HTTP 404"},
    // User data (GET, signed query with "u_id" and "token").
    {"UserDataEmptyUidSentAsZero", "ok", Call::userData,
     "userId=0 userName=李雷 headPortrait=https://img.invalid/2 1+TERCES/kot loginMethod=8"},
    {"UserDataUidSentUnchanged", "ok", Call::userData,
     "userId=u 42 userName=李雷 headPortrait=https://img.invalid/2 1+TERCES/kot loginMethod=8", kVersion, "u 42"},
    {"UserDataBodyNotUTF8", "malformed", Call::userData, "DecodingError"},
    // Ad strip (POST, form signed over its JSON).
    {"ClientAd", "ok", Call::clientAd, "items=[first,second]"},
    {"ClientAdEmptyVersion", "ok", Call::clientAd, "items=[first,second]", ""},
    {"ClientAdNumberCode200Point0", "okdecimal", Call::clientAd, "items=[first]"},
    {"ClientAdWithoutResult", "noresult", Call::clientAd, "items=[]"},
    {"ClientAdRefused", "refused", Call::clientAd, "items=[]"},
    {"ClientAdResultObject", "badresult", Call::clientAd, "DecodingError"},
    {"ClientAdEmpty204", "emptybody204", Call::clientAd, "DecodingError"},
    // Behaviour log (POST, JSON payload signed by its builder).
    {"PostLog", "ok", Call::postLog, "delivered"},
    {"PostLog202", "accepted", Call::postLog, "delivered"},
    {"PostLogArray", "array", Call::postLog, "DecodingError"},
    {"PostLogStatus503", "status503", Call::postLog, "APIError.httpError:HTTP 503"},
    // Update information (GET, the request builder's signed query).
    {"UpdateSet", "ok", Call::updateSet, "success=1 product=u_id=0;system=3;v=" + kMarketingVersion + " version=2.1.0"},
};

INSTANTIATE_TEST_SUITE_P(Table, APIClientLoopback, ::testing::ValuesIn(kLoopbackCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Utility
