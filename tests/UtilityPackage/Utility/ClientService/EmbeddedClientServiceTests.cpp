// The embedded client service: what it answers in place of the vendor's service, and that the
// behaviour logs it is given end up as single lines in the log folder, unsigned, and nowhere else.

#include "UtilityPackage/Utility/ClientService/EmbeddedClientService.h"

#include "Packages/Support/DiagnosticLogFileSink.h"
#include "UtilityPackage/Utility/API/APIClientTestSupport.h"
#include "UtilityPackage/Utility/Logs/ClientActionLogUploader.h"
#include "support/FileContents.h"
#include "support/RecordingDiagnosticLogSink.h"
#include "support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <sstream>
#include <thread>
#include <vector>

namespace Utility {
namespace {

using APIClientTestSupport::makeConfiguration;
using APIClientTestSupport::RecordingDebugLog;
using LQBatchRename::Fakes::RecordingDiagnosticLogSink;
using LQBatchRename::Infrastructure::DiagnosticLogFileSink;
using LQBatchRename::Infrastructure::DiagnosticLogLevel;
using ::testing::HasSubstr;
using ::testing::Not;

// A machine identifier of the shape the launch makes, and the device account it must map to
// (worked out apart from the service with Python's hashlib: the first eight bytes of the SHA-256
// digest of the domain line and the identifier, big-endian, modulo 9 x 10^17, plus 10^17).
const std::string kMachineID = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
// Fixed results instead of a second calculation here, so a change to the derivation shows up as a
// changed account. The formula yields values from 10^17 to 10^18 - 1, which always have 18 digits
// and fit in a signed 64-bit integer.
const std::string kDeviceUser = "998696766821216712";
const std::string kOtherMachineDeviceUser = "411696058626078542"; // of "machine-2"

// Splits at line feeds. A final line feed adds no empty line at the end, and empty text gives no
// lines, so the size of the result can be compared with the number of logs written.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(EmbeddedClientService, LaunchInformationComesFromTheApplicationWithAdsOffAndLogsKept) {
    EmbeddedClientService service(makeConfiguration(), nullptr);
    // Two different install values must get the same answer.
    for (const std::int64_t install : {1, 2}) {
        const DoLoadInfoData info = service.fetchDoLoadInfo(install, kMachineID, "pkg", "13132101");
        // Both the online version and the plain version are the application's own, so comparing
        // them finds nothing newer.
        EXPECT_EQ(info.olVersion, APIClientTestSupport::kMarketingVersion);
        EXPECT_EQ(info.version, APIClientTestSupport::kMarketingVersion);
        EXPECT_EQ(info.updateMemo, std::nullopt);
        EXPECT_FALSE(info.isClientAdEnabled());
        // The uploader's own rule decides from this record that logs are posted (kept here).
        ClientActionLogRuntimeFacts facts;
        // Only the load items are filled in and the other facts keep their defaults, so the
        // decision rests on what this service returned.
        facts.loadUrlItems = info.loadUrlItems();
        EXPECT_TRUE(ClientActionLogUploader::shouldPostClientLogs(facts));
    }
    EXPECT_TRUE(service.fetchClientAd(kMachineID, "13132101").empty());
}

TEST(EmbeddedClientService, DeviceAccountIsStablePerMachineAndRefusedWithoutOne) {
    EmbeddedClientService service(makeConfiguration(), nullptr);
    EXPECT_EQ(service.fetchDeviceUserId(kMachineID, "pkg", "v"), kDeviceUser);
    // Package and version do not enter the derivation, so an upgrade of the application keeps the
    // account.
    EXPECT_EQ(service.fetchDeviceUserId(kMachineID, "other-package", "other-version"), kDeviceUser);
    EXPECT_EQ(service.fetchDeviceUserId("machine-2", "pkg", "v"), kOtherMachineDeviceUser);
    // White space counts as no machine. Without this, all machines lacking an identifier would
    // derive the same account; the answer is an empty text instead of an exception.
    EXPECT_EQ(service.fetchDeviceUserId(" \n", "pkg", "v"), "");
    EXPECT_EQ(service.fetchDeviceUserId("", "pkg", "v"), "");
}

struct UserCase {
    const char* name;
    std::string uId;
    std::optional<std::string> userId;
    // Also tells the test which device login flag to expect: true where a method is given, and
    // absent, not false, where there is none.
    std::optional<std::string> loginMethod;
    friend void PrintTo(const UserCase& row, std::ostream* out) { *out << row.name; }
};

class EmbeddedUserRecords : public ::testing::TestWithParam<UserCase> {};

TEST_P(EmbeddedUserRecords, AnswersTheRecordOfTheAskedIdentifier) {
    EmbeddedClientService service(makeConfiguration(), nullptr);
    // The machine identifier is the same for all rows, so whether an account is this machine's own
    // depends only on `uId`.
    const UserData record = service.fetchUserData(GetParam().uId, "", kMachineID, "pkg", "v");
    EXPECT_EQ(record.userId, GetParam().userId);
    EXPECT_EQ(record.loginMethod, GetParam().loginMethod);
    EXPECT_EQ(record.serverIsDeviceLoginUser(),
              GetParam().loginMethod ? std::optional<bool>(true) : std::optional<bool>());
    // A token changes nothing: the service keeps no sessions.
    EXPECT_EQ(service.fetchUserData(GetParam().uId, "tok-1", kMachineID, "pkg", "v"), record);
}

// Only the account derived from the asking machine gets a login method. Another machine's account
// has the right form but is treated like any unknown identifier: it is echoed back without a
// method. Blanks matter in two ways: " 1001 " keeps its spaces, while an identifier of nothing but
// spaces gives a record with no user id.
INSTANTIATE_TEST_SUITE_P(
    Table, EmbeddedUserRecords,
    ::testing::Values(UserCase{"ThisMachinesDeviceAccount", kDeviceUser, kDeviceUser, "8"},
                      UserCase{"AnotherMachinesDeviceAccount", kOtherMachineDeviceUser, kOtherMachineDeviceUser,
                               std::nullopt},
                      UserCase{"AnIdentifierItNeverIssued", "1001", "1001", std::nullopt},
                      UserCase{"KeptAsGiven", " 1001 ", " 1001 ", std::nullopt},
                      UserCase{"Blank", "  ", std::nullopt, std::nullopt},
                      UserCase{"Empty", "", std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EmbeddedClientService, OffersNoUpdate) {
    EmbeddedClientService service(makeConfiguration(), nullptr);
    const APIResponse<ClientUpdateInfo> envelope =
        service.fetchClientUpdateSet(UtilityUpdateRequestContext{"3", "1001", kMachineID, "pkg", ""});
    EXPECT_TRUE(envelope.isSuccess());
    // "No update" is a successful envelope with a payload, not a missing one, so callers need no
    // special case for it.
    ASSERT_TRUE(envelope.payload().has_value());
    // The opposite of the "0" that accompanies an offered version; the version named below is the
    // application's own.
    EXPECT_EQ(envelope.payload()->isHighest, "1");
    EXPECT_EQ(envelope.payload()->onlineVersion, APIClientTestSupport::kMarketingVersion);
}

TEST(EmbeddedClientService, SkippedDeviceLoginIsADebugLineWithTheReasonOnly) {
    RecordingDebugLog debugLog;
    // The debug log is a separate third argument. The behaviour log sink is null here, so the line
    // cannot have come through that one.
    EmbeddedClientService service(makeConfiguration(), nullptr, debugLog.sink());
    EXPECT_NO_THROW(service.logSkippedDeviceLogin(kMachineID, "pkg", "v", "cached_config_user_id"));
    ASSERT_EQ(debugLog.lines().size(), 1u);
    EXPECT_EQ(debugLog.lines()[0].topic, "DoMidLogin Skipped");
    EXPECT_THAT(debugLog.lines()[0].message, HasSubstr("reason=cached_config_user_id"));
    EXPECT_THAT(debugLog.joined(), Not(HasSubstr(kMachineID)));
}

TEST(EmbeddedClientService, BehaviourLogIsOneNoticeLineOfItsDataWithoutTheSignature) {
    auto sink = std::make_shared<RecordingDiagnosticLogSink>();
    EmbeddedClientService service(makeConfiguration(), sink);
    // The text under "data" becomes the message as it stands, without being parsed or quoted
    // again; "sign" and "source_sys" are both left out.
    service.postClientLogPayload({{"data", R"({"log_type":"1","uid":"7"})"}, {"sign", "ABCDEF0123"}, {"source_sys", "1310000"}},
                                 true);
    // Not a text under "data": the rest of the payload is kept, still without the signature.
    service.postClientLogPayload({{"data", 5}, {"sign", "ABCDEF0123"}, {"source_sys", "1310000"}}, false);
    const auto lines = sink->lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].subsystem, "com.qm.lqbatchrename");
    EXPECT_EQ(lines[0].category, "client-action-log");
    EXPECT_EQ(lines[0].level, DiagnosticLogLevel::notice);
    EXPECT_EQ(lines[0].message, R"({"log_type":"1","uid":"7"})");
    // With the number 5 under "data" there is no text to take over, so the payload itself is
    // written as JSON, less "sign". That is why "source_sys" shows up here but not in the first
    // line.
    EXPECT_EQ(lines[1].message, R"({"data":5,"source_sys":"1310000"})");
}

TEST(EmbeddedClientService, BehaviourLogFollowsTheSinksLevel) {
    auto sink = std::make_shared<RecordingDiagnosticLogSink>();
    // Behaviour logs are written at notice level, which is not in this set, so the one posted
    // below must be dropped.
    sink->setEnabledLevels({DiagnosticLogLevel::error, DiagnosticLogLevel::fault});
    EmbeddedClientService service(makeConfiguration(), sink);
    service.postClientLogPayload({{"data", "{}"}, {"sign", "S"}, {"source_sys", "1"}}, true);
    EXPECT_TRUE(sink->lines().empty());
    // Without a sink the log is dropped, and that is not an error either.
    EmbeddedClientService withoutSink(makeConfiguration(), nullptr);
    EXPECT_NO_THROW(withoutSink.postClientLogPayload({{"data", "{}"}}, true));
}

// Several threads post at once into the log file: every log is one whole line of its own.
TEST(EmbeddedClientService, ConcurrentBehaviourLogsLandAsWholeLinesInTheLogFolder) {
    // Declared first and so destroyed last, after the sink that writes into it.
    LQBatchRename::TestSupport::TemporaryFolder folder;
    auto sink = std::make_shared<DiagnosticLogFileSink>(folder / "logs");
    EmbeddedClientService service(makeConfiguration(), sink);
    constexpr int kThreads = 4;
    constexpr int kLogsPerThread = 25;
    {
        // A `jthread` joins when it is destroyed, so the end of this block waits for all posts.
        // Without the block, the flush and the read below could happen while threads are still
        // writing.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&service, t] {
                // `t` is captured by value because the outer loop goes on changing it while the
                // threads run; `service` is shared by reference on purpose.
                for (int i = 0; i < kLogsPerThread; ++i)
                    service.postClientLogPayload({{"data", "{\"n\":\"" + std::to_string(t) + "-" + std::to_string(i) +
                                                               "\",\"path\":\"a\\nb\"}"},
                                                  {"sign", "SIGNATURE-" + std::to_string(i)},
                                                  {"source_sys", "1310000"}},
                                                 true);
            });
    }
    // Push out what the sink may still hold before the file is read, or the last logs could be
    // missing from the count.
    sink->flush();
    // An unreadable file turns into empty text and then fails on the line count below.
    const std::string text = LQBatchRename::TestSupport::readFile(sink->filePath().string()).value_or("");
    const std::vector<std::string> lines = linesOf(text);
    // 4 threads with 25 logs each make 100 lines. The path in each log holds the JSON escape for a
    // line feed, a backslash and an n; if it were written as a real line feed, each log would take
    // two lines and the count would be 200.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLogsPerThread));
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kLogsPerThread; ++i) {
            // Only the end of a line is compared, which leaves room for whatever the sink puts
            // before the category. The text starts at the category, so log 1-2 cannot be mistaken
            // for 1-12.
            const std::string expected = "client-action-log: {\"n\":\"" + std::to_string(t) + "-" +
                                         std::to_string(i) + "\",\"path\":\"a\\nb\"}";
            // Exactly one match per log: zero would mean a lost or torn line, and two a repeated
            // one. The total alone could hide one of each.
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.ends_with(expected); }),
                      1)
                << expected;
        }
    // Each post carried its own signature, so a single leaked one would be found in the whole
    // text.
    EXPECT_THAT(text, Not(HasSubstr("SIGNATURE")));
}

} // namespace
} // namespace Utility
