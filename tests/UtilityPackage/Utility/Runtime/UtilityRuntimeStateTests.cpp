#include "UtilityPackage/Utility/Runtime/UtilityRuntimeState.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace Utility {
namespace {

using Property = UtilityRuntimeStateProperty;
using Phase = UtilityRuntimeStateChangePhase;

UserData user(std::optional<std::string> userId, std::optional<std::string> loginMethod) {
    return UserData{std::move(userId), std::nullopt, std::nullopt, std::move(loginMethod)};
}

// Records every notice together with the value the property has when the notice arrives.
struct Recorder {
    struct Notice {
        UtilityRuntimeStateChange change;
        std::string userIdSeen;
        bool flagSeen;
        friend bool operator==(const Notice&, const Notice&) = default;
    };
    std::vector<Notice> notices;
    UtilityObservationToken token;

    explicit Recorder(UtilityRuntimeState& state) {
        token = state.observe([this, &state](const UtilityRuntimeStateChange& change) {
            notices.push_back({change, state.userId(), state.isDeviceLoginUser()});
        });
    }
    std::vector<UtilityRuntimeStateChange> changes() const {
        std::vector<UtilityRuntimeStateChange> result;
        for (const Notice& notice : notices) result.push_back(notice.change);
        return result;
    }
};

void fillLaunchFacts(UtilityRuntimeState& state) {
    state.setAppStartTime(UtilityRuntimeState::TimePoint(std::chrono::seconds(1'700'000'000)));
    state.setSessionId("S");
    state.setVersionInfo("V");
    state.setSystemInfo({{"serial_number", "M"}});
    state.setPackageName("P");
    state.setDoLoadInfo(DoLoadInfoData{"2", "1", "", "ad:1"});
    UtilityClientAdInfo item;
    item.name = "a";
    state.setClientAdInfo({item});
}

TEST(UtilityRuntimeState, StartsWithoutLaunchFactsOrUser) {
    const UtilityRuntimeState state;
    const UtilityRuntimeStateReadable& readable = state;
    EXPECT_EQ(readable.appStartTime(), std::nullopt);
    EXPECT_EQ(readable.sessionId(), "");
    EXPECT_EQ(readable.versionInfo(), "");
    EXPECT_EQ(readable.packageName(), "");
    EXPECT_EQ(readable.userId(), "");
    EXPECT_TRUE(readable.systemInfo().empty());
    EXPECT_EQ(readable.doLoadInfo(), std::nullopt);
    EXPECT_TRUE(readable.clientAdInfo().empty());
    EXPECT_EQ(readable.userData(), std::nullopt);
    EXPECT_TRUE(readable.isDeviceLoginUser());
}

TEST(UtilityRuntimeState, EveryAssignmentIsAnnouncedBeforeAndAfterItIsStored) {
    UtilityRuntimeState state;
    std::vector<std::string> seen;
    UtilityObservationToken token = state.observe([&](const UtilityRuntimeStateChange& change) {
        if (change.property == Property::sessionId)
            seen.push_back((change.phase == Phase::willChange ? "will:" : "did:") + state.sessionId());
    });
    state.setSessionId("A");
    state.setSessionId("A"); // an equal value is announced too
    EXPECT_EQ(seen, (std::vector<std::string>{"will:", "did:A", "will:A", "did:A"}));

    token.reset();
    state.setSessionId("B");
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(state.sessionId(), "B");
}

TEST(UtilityRuntimeState, ADroppedTokenOutlivingTheStateIsHarmless) {
    UtilityObservationToken token;
    {
        UtilityRuntimeState state;
        token = state.observe([](const UtilityRuntimeStateChange&) {});
    }
    token.reset();
}

TEST(UtilityRuntimeState, ObserverDroppedDuringANoticeIsNotCalledAgain) {
    UtilityRuntimeState state;
    int secondCalls = 0;
    UtilityObservationToken second;
    UtilityObservationToken first = state.observe([&](const UtilityRuntimeStateChange&) { second.reset(); });
    second = state.observe([&](const UtilityRuntimeStateChange&) { ++secondCalls; });
    state.setUserId("1");
    EXPECT_EQ(secondCalls, 0);
}

TEST(UtilityRuntimeState, RecordingAnAbsentRecordKeepsTheUser) {
    UtilityRuntimeState state;
    state.recordUserId("42", false);
    Recorder recorder(state);
    state.recordUserData(std::nullopt);
    EXPECT_EQ(state.userData(), std::nullopt);
    EXPECT_EQ(state.userId(), "42");
    EXPECT_FALSE(state.isDeviceLoginUser());
    EXPECT_EQ(recorder.changes(), (std::vector<UtilityRuntimeStateChange>{{Property::userData, Phase::willChange},
                                                                          {Property::userData, Phase::didChange}}));
}

struct RecordCase {
    const char* name;
    UserData record;
    std::string expectedUserId; // before: "old", device flag false
    bool expectedFlag;
    std::vector<Property> assigned;
};

class RecordUserData : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordUserData, TakesWhatTheRecordSaysAboutTheUser) {
    UtilityRuntimeState state;
    state.recordUserId("old", false);
    Recorder recorder(state);
    state.recordUserData(GetParam().record);
    EXPECT_EQ(state.userData(), GetParam().record);
    EXPECT_EQ(state.userId(), GetParam().expectedUserId);
    EXPECT_EQ(state.isDeviceLoginUser(), GetParam().expectedFlag);
    std::vector<UtilityRuntimeStateChange> expected;
    for (const Property property : GetParam().assigned) {
        expected.push_back({property, Phase::willChange});
        expected.push_back({property, Phase::didChange});
    }
    EXPECT_EQ(recorder.changes(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecordUserData,
    ::testing::Values(
        RecordCase{"PaddedEightIsTheDeviceAccount", user("123", " 8\n"), "123", true,
                   {Property::userData, Property::userId, Property::isDeviceLoginUser}},
        RecordCase{"OtherMethodIsASignedInUser", user("123", "1"), "123", false,
                   {Property::userData, Property::userId, Property::isDeviceLoginUser}},
        RecordCase{"BlankMethodKeepsTheFlag", user("123", " "), "123", false, {Property::userData, Property::userId}},
        RecordCase{"AbsentMethodKeepsTheFlag", user("123", std::nullopt), "123", false,
                   {Property::userData, Property::userId}},
        RecordCase{"EmptyIdIsTaken", user("", std::nullopt), "", false, {Property::userData, Property::userId}},
        RecordCase{"IdIsNotTrimmed", user(" 9 ", std::nullopt), " 9 ", false, {Property::userData, Property::userId}},
        RecordCase{"AbsentIdKeepsTheIdentifier", user(std::nullopt, "8"), "old", true,
                   {Property::userData, Property::isDeviceLoginUser}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RecordIdCase {
    const char* name;
    std::optional<UserData> stored;
    std::string userId;
    bool flag;
    bool expectedFlag;
};

class RecordUserId : public ::testing::TestWithParam<RecordIdCase> {};

TEST_P(RecordUserId, StoresTheIdentifierAndLetsTheMatchingRecordDecideTheFlag) {
    UtilityRuntimeState state;
    state.recordUserData(GetParam().stored);
    state.setIsDeviceLoginUser(!GetParam().expectedFlag); // so the flag must be assigned
    Recorder recorder(state);
    state.recordUserId(GetParam().userId, GetParam().flag);
    EXPECT_EQ(state.userId(), GetParam().userId);
    EXPECT_EQ(state.isDeviceLoginUser(), GetParam().expectedFlag);
    EXPECT_EQ(state.userData(), GetParam().stored);
    // The identifier is stored first; the flag's notices see it.
    ASSERT_EQ(recorder.notices.size(), 4u);
    EXPECT_EQ(recorder.notices[0].change, (UtilityRuntimeStateChange{Property::userId, Phase::willChange}));
    EXPECT_EQ(recorder.notices[2].change, (UtilityRuntimeStateChange{Property::isDeviceLoginUser, Phase::willChange}));
    EXPECT_EQ(recorder.notices[2].userIdSeen, GetParam().userId);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecordUserId,
    ::testing::Values(
        RecordIdCase{"BlankIdentifierTakesTheArgument", user("123", "8"), "   ", false, false},
        RecordIdCase{"SameUserTrimmedTakesTheServerValue", user("123", "8"), " 123 ", false, true},
        RecordIdCase{"SameUserServerSaysSignedIn", user(" 123\n", "1"), "123", true, false},
        RecordIdCase{"OtherUserTakesTheArgument", user("456", "8"), " 123 ", false, false},
        RecordIdCase{"RecordWithoutIdTakesTheServerValue", user(std::nullopt, "2"), "123", true, false},
        RecordIdCase{"RecordWithBlankIdTakesTheServerValue", user("  ", "8"), "123", false, true},
        RecordIdCase{"RecordWithoutMethodTakesTheArgument", user("123", std::nullopt), "123", false, false},
        RecordIdCase{"NoRecordTakesTheArgument", std::nullopt, "123", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UtilityRuntimeState, ClearingForgetsTheUserAndKeepsTheLaunchFacts) {
    UtilityRuntimeState state;
    fillLaunchFacts(state);
    state.recordUserData(user("7", "1"));
    state.recordUserId("7", false);
    Recorder recorder(state);
    state.clearUserData();

    EXPECT_EQ(state.userData(), std::nullopt);
    EXPECT_EQ(state.userId(), "");
    EXPECT_TRUE(state.isDeviceLoginUser());
    EXPECT_EQ(recorder.changes(), (std::vector<UtilityRuntimeStateChange>{
                                      {Property::userData, Phase::willChange},
                                      {Property::userData, Phase::didChange},
                                      {Property::userId, Phase::willChange},
                                      {Property::userId, Phase::didChange},
                                      {Property::isDeviceLoginUser, Phase::willChange},
                                      {Property::isDeviceLoginUser, Phase::didChange}}));

    UtilityRuntimeState expected;
    fillLaunchFacts(expected);
    EXPECT_EQ(state.appStartTime(), expected.appStartTime());
    EXPECT_EQ(state.sessionId(), "S");
    EXPECT_EQ(state.versionInfo(), "V");
    EXPECT_EQ(state.systemInfo(), expected.systemInfo());
    EXPECT_EQ(state.packageName(), "P");
    EXPECT_EQ(state.doLoadInfo(), expected.doLoadInfo());
    EXPECT_EQ(state.clientAdInfo(), expected.clientAdInfo());
}

} // namespace
} // namespace Utility
