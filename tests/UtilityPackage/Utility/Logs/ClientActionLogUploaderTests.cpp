#include "UtilityPackage/Utility/Logs/ClientActionLogUploader.h"

#include "Packages/Support/JSONErrors.h"
#include "UtilityPackage/Utility/API/APIClientTestSupport.h"
#include "UtilityPackage/Utility/Models/APIError.h"
#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/utsname.h>

#include <atomic>
#include <optional>

namespace Utility {
namespace {

using namespace std::chrono_literals;
using APIClientTestSupport::ScriptedHTTPTransport;
using Value = UtilityClientActionLogExtValue;

class FakeRuntimeState final : public ClientActionLogRuntimeReading {
public:
    ClientActionLogRuntimeFacts facts;
    ClientActionLogRuntimeFacts currentFacts() const override { return facts; }
};

ClientActionLogRuntimeFacts postingFacts() {
    ClientActionLogRuntimeFacts facts;
    facts.userId = " 42 ";
    facts.sessionId = "S1";
    facts.versionInfo = "1310321";
    facts.systemInfo = {{"serial_number", "M-1"}};
    facts.loadUrlItems = std::map<std::string, std::string, std::less<>>{{"logpost", "1"}};
    return facts;
}

// One uploader over the real API client and a scripted transport. Background work runs inline on
// the test's thread; outcomes wait on the manual main executor until the test runs it.
struct UploaderHarness {
    explicit UploaderHarness(UtilityConfiguration configuration = APIClientTestSupport::makeConfiguration(),
                             std::optional<ClientActionLogUploader::SystemBitsProvider> provider =
                                 ClientActionLogUploader::SystemBitsProvider([] { return std::string("arm64"); }))
        : transport(std::make_shared<ScriptedHTTPTransport>()),
          clock(LQBatchRename::Clock::TimePoint(1'700'000'000'500ms)),
          uploader(std::make_shared<APIClientLogPosting>(std::make_shared<APIClient>(
                       configuration, transport, BatchRenameCore::JSONReadLimits{}, [](auto, auto) {})),
                   runtime, configuration.signingKeys.wcKey, std::move(provider), executor, clock,
                   [](std::function<void()> work) { work(); }, [this] {
                       ++consentQuestions;
                       return consented;
                   }) {
        runtime.facts = postingFacts();
    }

    // Sends, runs the main executor and answers the outcome: "ok" or the error's type.
    template <typename Start>
    std::exception_ptr outcome(Start start) {
        std::optional<std::exception_ptr> result;
        start([&result](std::exception_ptr error) { result = error; });
        EXPECT_FALSE(result) << "the outcome reached the caller inside its call";
        executor.runAll();
        EXPECT_TRUE(result) << "no outcome";
        return result.value_or(nullptr);
    }
    std::exception_ptr send(const UtilityClientActionLogEvent& event) {
        return outcome([&](auto done) { uploader.send(event, done); });
    }
    std::exception_ptr sendSystemData(std::string machineID) {
        return outcome([&](auto done) { uploader.sendSystemDataLog(machineID, done); });
    }
    nlohmann::json body(std::size_t index = 0) const { return nlohmann::json::parse(transport->requests().at(index).body); }
    nlohmann::json data(std::size_t index = 0) const { return nlohmann::json::parse(body(index).at("data").get<std::string>()); }

    std::shared_ptr<ScriptedHTTPTransport> transport;
    FakeRuntimeState runtime;
    LQBatchRename::Fakes::ManualMainExecutor executor;
    LQBatchRename::Fakes::FakeClock clock;
    bool consented = true;
    int consentQuestions = 0;
    ClientActionLogUploader uploader;
};

struct GateCase {
    const char* name;
    std::optional<std::map<std::string, std::string, std::less<>>> loadUrlItems;
    std::string type;
    bool posted;
    friend void PrintTo(const GateCase& gate, std::ostream* out) { *out << gate.name; }
};

class PostingGate : public ::testing::TestWithParam<GateCase> {};

TEST_P(PostingGate, PostsOnlyWhenTheServiceAsksOrTheEventIsDiagnostic) {
    UploaderHarness harness;
    harness.runtime.facts.loadUrlItems = GetParam().loadUrlItems;
    EXPECT_EQ(harness.send({"w", "b", GetParam().type, {}, "1"}), nullptr);
    EXPECT_EQ(harness.transport->requests().size(), GetParam().posted ? 1u : 0u);
}

using Items = std::map<std::string, std::string, std::less<>>;
INSTANTIATE_TEST_SUITE_P(
    Cases, PostingGate,
    ::testing::Values(GateCase{"NoLaunchInformation", std::nullopt, "process", false},
                      GateCase{"NoLaunchInformationDiagnostic", std::nullopt, "diagnostic", true},
                      GateCase{"NoLogpost", Items{{"ad", "1"}}, "process", false},
                      GateCase{"NoLogpostDiagnostic", Items{{"ad", "1"}}, "diagnostic", true},
                      GateCase{"LogpostWithSpace", Items{{"logpost", " 1"}}, "process", false},
                      GateCase{"LogpostZero", Items{{"logpost", "0"}}, "process", false},
                      GateCase{"LogpostOn", Items{{"logpost", "1"}}, "process", true},
                      GateCase{"DiagnosticIsExact", Items{}, "Diagnostic", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClientActionLogUploader, NothingLeavesWithoutTheUsersConsentWhateverTheServiceAsks) {
    UploaderHarness harness;
    harness.consented = false;
    std::atomic<int> probes = 0;
    EXPECT_EQ(harness.send({"w", "b", "process", {}, "1"}), nullptr);
    EXPECT_EQ(harness.send({"w", "b", "diagnostic", {}, "1"}), nullptr);
    EXPECT_EQ(harness.sendSystemData("M-1"), nullptr);
    EXPECT_TRUE(harness.transport->requests().empty());
    EXPECT_EQ(harness.consentQuestions, 3) << "the consent is asked at every send, never remembered";

    harness.consented = true;
    EXPECT_EQ(harness.send({"w", "b", "process", {}, "1"}), nullptr);
    EXPECT_EQ(harness.transport->requests().size(), 1u);

    // An uploader given no way to ask sends nothing.
    auto transport = std::make_shared<ScriptedHTTPTransport>();
    const auto configuration = APIClientTestSupport::makeConfiguration();
    FakeRuntimeState runtime;
    runtime.facts = postingFacts();
    ClientActionLogUploader unasked(
        std::make_shared<APIClientLogPosting>(std::make_shared<APIClient>(configuration, transport,
                                                                          BatchRenameCore::JSONReadLimits{}, [](auto, auto) {})),
        runtime, configuration.signingKeys.wcKey, ClientActionLogUploader::SystemBitsProvider([&probes] {
            ++probes;
            return std::string("arm64");
        }),
        harness.executor, harness.clock, [](std::function<void()> work) { work(); });
    unasked.send({"w", "b", "diagnostic", {}, "1"});
    unasked.sendSystemDataLog("M-1");
    harness.executor.runAll();
    EXPECT_TRUE(transport->requests().empty());
    EXPECT_EQ(probes, 0) << "no machine facts gathered for a log that does not leave";
}

TEST(ClientActionLogUploader, PostsTheSignedActionEventWithSortedEscapedData) {
    UploaderHarness harness;
    const UtilityClientActionLogEvent event{
        "主窗口/a", "b", "process",
        {{"path", Value::string("a/b")}, {"note", Value::null()},
         {"counts", Value::numberObject({{"success", 3}, {"fail", 0}})}},
        "1"};
    ASSERT_EQ(harness.send(event), nullptr);

    const auto requests = harness.transport->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].url, "https://logs.example.test/logs/clientlogs");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    const std::string data =
        R"({"log_content":{"button":"b","ext_data":{"counts":{"fail":0,"success":3},"note":null,"path":"a\/b"},)"
        R"("type":"process","window":"主窗口\/a"},"log_src":"1310321","log_type":"1","m_id":"M-1",)"
        R"("session_id":"S1","time":1700000000,"uid":" 42 ","user_info":{}})";
    EXPECT_EQ(harness.body(), (nlohmann::json{{"data", data},
                                              {"sign", "AB4FB61D225A2E29B886E7CB0686335C"},
                                              {"source_sys", "1310000"}}));
}

TEST(ClientActionLogUploader, ReadsTheRuntimeFactsAtTheMomentOfSending) {
    UploaderHarness harness;
    harness.runtime.facts.systemInfo.clear();
    ASSERT_EQ(harness.send(UtilityClientActionLogEvent::winProcess({})), nullptr);
    harness.runtime.facts.userId = "99";
    ASSERT_EQ(harness.send(UtilityClientActionLogEvent::winProcess({})), nullptr);

    EXPECT_EQ(harness.data(0).at("m_id"), "");
    EXPECT_EQ(harness.data(0).at("uid"), " 42 ");
    EXPECT_EQ(harness.data(0).at("log_content").at("ext_data"), nlohmann::json::object());
    EXPECT_EQ(harness.data(1).at("uid"), "99");
}

TEST(ClientActionLogUploader, SourceSystemReplacesTheLastThreeCharactersOfALongerVersion) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"1310321", "1310000"}, {"1234", "1000"}, {"123", "123"}, {"", ""}, {"版本1234", "版本1000"}};
    for (const auto& [versionInfo, expected] : cases) {
        const auto payload = ClientActionLogUploader::makeClientLogPayload({}, versionInfo, "k");
        EXPECT_EQ(payload.at("source_sys").asString(), expected) << versionInfo;
        EXPECT_EQ(payload.at("data").asString(), "{}");
    }
}

TEST(ClientActionLogUploader, ALogThatCannotBeWrittenIsSentAsAnEmptyObject) {
    const auto payload = ClientActionLogUploader::makeClientLogPayload({{"bad", std::string("\xff")}}, "1", "k");
    EXPECT_EQ(payload.at("data").asString(), "{}");
    // MD5 of "{}k".
    EXPECT_EQ(payload.at("sign").asString(), "E71DBA8E493592C5FBE2085DDE7ABE1F");
}

template <typename Error>
bool holds(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const Error&) {
        return true;
    } catch (...) {
    }
    return false;
}

TEST(ClientActionLogUploader, DeliveryFailuresReachTheCallerUnchangedAndAreNotRetried) {
    {
        UploaderHarness harness;
        harness.transport->failure = HTTPTransportError(HTTPTransportError::Case::timedOut, "slow");
        EXPECT_TRUE(holds<HTTPTransportError>(harness.send(UtilityClientActionLogEvent::winProcess({}))));
        EXPECT_EQ(harness.transport->requests().size(), 1u);
    }
    {
        UploaderHarness harness;
        harness.transport->answer = [](const HTTPRequest& r) { return HTTPResponse{503, r.url, {}, "{}"}; };
        const auto error = harness.send(UtilityClientActionLogEvent::winProcess({}));
        ASSERT_TRUE(holds<APIError>(error));
        try {
            std::rethrow_exception(error);
        } catch (const APIError& apiError) {
            EXPECT_EQ(apiError.statusCode, 503);
        }
    }
    {
        UploaderHarness harness;
        harness.transport->answer = [](const HTTPRequest& r) { return HTTPResponse{200, r.url, {}, "[]"}; };
        EXPECT_TRUE(holds<BatchRenameCore::DecodingError>(harness.sendSystemData("M")));
    }
    {
        UploaderHarness harness(APIClientTestSupport::makeConfiguration("https://api.example.test", "not a url",
                                                                        "http://ads.example.test"));
        EXPECT_TRUE(holds<APIError>(harness.send({"w", "b", "diagnostic", {}, "9"})));
        EXPECT_TRUE(harness.transport->requests().empty());
    }
}

TEST(ClientActionLogUploader, SystemDataLogDescribesTheMachineFromItsFacts) {
    UploaderHarness harness;
    harness.runtime.facts.systemInfo = {
        {"machine_name", "   "},        {"serial_number", " SN-7\n"},   {"model_name", " 20XW0055GE "},
        {"cpu_model", "M2"},            {"os_version", "Debian GNU/Linux 12 (bookworm)"}, {"system_buildnumber", " 6.1.0-18-amd64 "},
        {"system_editionid", "Linux"},  {"cpu_count", "8"},             {"system_monitor_scale", "200"},
        {"model_identifier", "20XW0055GE"}};
    ASSERT_EQ(harness.sendSystemData("MID"), nullptr);

    const auto data = harness.data();
    EXPECT_EQ(data.at("log_type"), "2");
    EXPECT_EQ(data.at("m_id"), "MID");
    EXPECT_EQ(data.at("time"), 1'700'000'000);
    EXPECT_EQ(data.at("user_info"), nlohmann::json::object());
    EXPECT_EQ(data.at("log_content"), (nlohmann::json{{"system_bits", "arm64"},
                                                       {"system_manufacturer", "SN-7"},
                                                       {"system_model", "20XW0055GE"},
                                                       {"system_cpu", "M2"},
                                                       {"system_ver", "Debian GNU/Linux 12 (bookworm)"},
                                                       {"system_buildnumber", " 6.1.0-18-amd64 "},
                                                       {"system_editionid", "Linux"},
                                                       {"system_monitor_scale", "200"},
                                                       {"system_monitor_resolution", ""},
                                                       {"model_name", "20XW0055GE"},
                                                       {"model_identifier", "20XW0055GE"},
                                                       {"cpu_model", "M2"},
                                                       {"cpu_count", "8"}}));
}

TEST(ClientActionLogUploader, SystemBitsComeFromTheFactsFirstAndTheProbeIsSkippedWhenPostingIsOff) {
    std::atomic<int> probes = 0;
    UploaderHarness harness(APIClientTestSupport::makeConfiguration(), [&probes] {
        ++probes;
        return std::string("");
    });
    harness.runtime.facts.systemInfo["system_bits"] = " x86_64 ";
    ASSERT_EQ(harness.sendSystemData("M"), nullptr);
    EXPECT_EQ(harness.data().at("log_content").at("system_bits"), "x86_64");
    harness.runtime.facts.systemInfo.erase("system_bits");
    ASSERT_EQ(harness.sendSystemData("M"), nullptr);
    EXPECT_EQ(harness.data(1).at("log_content").at("system_bits"), "");
    EXPECT_EQ(probes, 2);

    harness.runtime.facts.loadUrlItems.reset();
    ASSERT_EQ(harness.sendSystemData("M"), nullptr);
    EXPECT_EQ(probes, 2);
    EXPECT_EQ(harness.transport->requests().size(), 2u);
}

TEST(ClientActionLogUploader, AnOutcomeAfterTheUploaderIsGoneIsDropped) {
    auto transport = std::make_shared<ScriptedHTTPTransport>();
    FakeRuntimeState runtime;
    runtime.facts = postingFacts();
    LQBatchRename::Fakes::ManualMainExecutor executor;
    LQBatchRename::Fakes::FakeClock clock;
    std::function<void()> pending;
    bool heard = false;
    {
        ClientActionLogUploader uploader(
            std::make_shared<APIClientLogPosting>(std::make_shared<APIClient>(
                APIClientTestSupport::makeConfiguration(), transport, BatchRenameCore::JSONReadLimits{},
                [](auto, auto) {})),
            runtime, "k", std::nullopt, executor, clock, [&pending](std::function<void()> work) { pending = work; },
            [] { return true; });
        uploader.sendSystemDataLog("M", [&heard](std::exception_ptr) { heard = true; });
    }
    pending();
    executor.runAll();
    EXPECT_FALSE(heard);
    EXPECT_TRUE(transport->requests().empty());
}

TEST(ClientActionLogUploaderSystemBits, RunsUnameAndIsEmptyWhenItCannotBeLaunched) {
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    EXPECT_EQ(ClientActionLogUploader::fetchSystemBits(), names.machine);
    EXPECT_EQ(ClientActionLogUploader::fetchSystemBits("/nonexistent/uname"), "");
}

} // namespace
} // namespace Utility
