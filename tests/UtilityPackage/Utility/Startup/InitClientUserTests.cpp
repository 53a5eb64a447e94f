/*
 * Drives the client through launch, sign-in and logout, and follows the user identifier through
 * the request sent, the runtime state, config.json and the store's memory. The launch tests seed
 * the file and the memory and then start the client. The sign-in and logout tests begin from
 * SignedInRig, which writes the outcome of a launch straight into the state and the memory, so
 * their request lists hold no launch traffic. Tables cover the choices between stored, device and
 * signed-in users as well as the failures, and debug lines tell apart failures that give the same
 * answer.
 */
#include "UtilityPackage/Utility/Startup/InitClientTestSupport.h"
#include "UtilityPackage/Utility/Startup/StartupConfigPrinting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Utility {
namespace {

using TestSupport::LaunchRig;
using TestSupport::ServiceRequest;
using TestSupport::userRecord;

// Both constants must equal what the rig produces: the version text of its configuration and its
// providedPackageName. The launch tests check that the client arrives at them, while SignedInRig
// sets them itself.
const std::string kInitClientUserVersion = "131120301";
const std::string kInitClientUserPackage = "Provided_301_120";

// ---- The user of this machine at launch ----

struct LaunchUserCase {
    const char* name;
    // GoogleTest finds this friend by argument lookup and prints the row's name instead of its raw
    // bytes.
    friend void PrintTo(const LaunchUserCase& c, std::ostream* out) { *out << c.name; }
    std::string storedUserId;       // config.json's "user_id"
    std::string deviceUserId;       // the store's memory before the launch
    std::string loginUserId;
    std::string token;
    std::optional<std::string> skipReason; // none: the device login is sent
    // Expected in the userData request and, after the launch, in the runtime state, config.json
    // and the stored record alike.
    std::string fetchedUserId;
    std::string fetchedToken;
    // Expected both as the state's device flag and as the presence of deviceUserInfo in the
    // store's memory.
    bool deviceAccount;
    std::string loginUserIdAfter;
};

class InitClientLaunchUser : public ::testing::TestWithParam<LaunchUserCase> {};

// The rows fix this order: a device identifier in memory skips the device login, otherwise a
// stored user does, and only with neither is the login sent. The reason and the user fetched are
// separate choices. With 1001 stored and device 900 known, the reason is cached_device_user_id,
// yet 1001 is fetched.
TEST_P(InitClientLaunchUser, ChoosesTheUserToFetchAndWhetherItIsTheDeviceAccount) {
    const LaunchUserCase& c = GetParam();
    LaunchRig rig;
    // The identifier is pasted into the JSON unescaped, so a row must not contain quotes or
    // backslashes. The file has to exist before the store is made.
    rig.seedConfig(R"({"fsi":"1","user_id":")" + c.storedUserId + R"("})");
    auto store = rig.makeStore();
    // The client shares this store, so values set here are its starting memory, and the checks
    // below read its changes from the same object.
    store->runtimeMemory.deviceUserId = c.deviceUserId;
    store->runtimeMemory.loginUserId = c.loginUserId;
    store->runtimeMemory.token = c.token;
    auto client = rig.makeClient(store);

    EXPECT_TRUE(rig.launch(*client));

    const auto skipped = rig.service->requests("skippedDeviceLogin");
    if (c.skipReason) {
        EXPECT_TRUE(rig.service->requests("deviceUserId").empty());
        // An assertion rather than an expectation, because the next line indexes the list and must
        // not run when it is empty.
        ASSERT_EQ(skipped.size(), 1u);
        // The extra parentheses keep the commas inside the braces from being read as separate
        // macro arguments.
        EXPECT_EQ(skipped[0], (ServiceRequest{"skippedDeviceLogin", {"SERIAL-1", kInitClientUserPackage, kInitClientUserVersion, *c.skipReason}}));
    } else {
        EXPECT_TRUE(skipped.empty());
        EXPECT_EQ(rig.service->requests("deviceUserId").size(), 1u);
    }
    // Comparing the whole list also proves that the user was fetched exactly once.
    EXPECT_EQ(rig.service->requests("userData"),
              (std::vector<ServiceRequest>{{"userData", {c.fetchedUserId, c.fetchedToken, "SERIAL-1", kInitClientUserPackage, kInitClientUserVersion}}}));
    EXPECT_EQ(rig.state.userId(), c.fetchedUserId);
    EXPECT_EQ(rig.state.isDeviceLoginUser(), c.deviceAccount);
    // For the row stored as "  1001  " this reads back 1001, so the spaces do not survive the
    // launch.
    EXPECT_EQ(store->loadConfig().userId, c.fetchedUserId);
    EXPECT_EQ(store->runtimeMemory.userInfo, userRecord(c.fetchedUserId));
    EXPECT_EQ(store->runtimeMemory.deviceUserInfo.has_value(), c.deviceAccount);
    EXPECT_EQ(store->runtimeMemory.loginUserId, c.loginUserIdAfter);
}

// The rows also settle whose account it is. A stored 1001 with no device or login known counts as
// the device account. Beside device 900 it is a login, and loginUserId becomes 1001. When the
// memory names another login, 2002, the token decides: without one 1001 is still the device
// account, with "tok" it is not, and 2002 stays in memory either way.
INSTANTIATE_TEST_SUITE_P(
    Table, InitClientLaunchUser,
    ::testing::Values(
        // What a relaunch meets: an empty memory.
        LaunchUserCase{"NoStoredUserLogsInTheDevice", "", "", "", "", std::nullopt, "1001", "", true, ""},
        LaunchUserCase{"StoredUserTrimmedSkipsTheDeviceLogin", "  1001  ", "", "", "", "cached_config_user_id", "1001",
                       "", true, ""},
        // What the memory may hold when the launch runs again in one process.
        LaunchUserCase{"KnownDeviceFetchedAgain", "", "900", "", "", "cached_device_user_id", "900", "", true, ""},
        LaunchUserCase{"StoredUserIsTheKnownDevice", "900", "900", "", "", "cached_device_user_id", "900", "", true, ""},
        LaunchUserCase{"StoredUserBesideTheDeviceIsALogin", "1001", "900", "", "", "cached_device_user_id", "1001", "",
                       false, "1001"},
        LaunchUserCase{"StoredUserIsTheLogin", "1001", "", "1001", "tok", "cached_config_user_id", "1001", "tok", false,
                       "1001"},
        LaunchUserCase{"OtherLoginWithoutToken", "1001", "", "2002", "", "cached_config_user_id", "1001", "", true, "2002"},
        LaunchUserCase{"OtherLoginWithToken", "1001", "", "2002", "tok", "cached_config_user_id", "1001", "tok", false,
                       "2002"}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty device identifier is not an error: the client still asks for a user record, with an
// empty identifier, and the launch succeeds. This plain test shares its suite name with the table
// above but is registered apart, since the table's instances carry the Table/ prefix.
TEST(InitClientLaunchUser, ADeviceLoginRefusedByTheServiceFetchesTheAnonymousRecord) {
    LaunchRig rig;
    rig.service->deviceUserId = [] { return std::string(); };
    rig.service->userData = [](const std::string&) { return UserData{}; };
    auto store = rig.makeStore();
    auto client = rig.makeClient(store);

    EXPECT_TRUE(rig.launch(*client));
    // The service sends the empty identifier as "0".
    EXPECT_EQ(rig.service->requests("userData").at(0).arguments.at(0), "");
    // The state holds an empty record here, not the absence of one that a logout leaves behind.
    EXPECT_EQ(rig.state.userData(), UserData{});
    EXPECT_EQ(rig.state.userId(), "");
    EXPECT_EQ(store->loadConfig().userId, "");
    EXPECT_EQ(store->runtimeMemory.deviceUserId, "");
    // The record came without an identifier, so the store's memory keeps none, although the state
    // above does.
    EXPECT_EQ(store->runtimeMemory.userInfo, std::nullopt);
    EXPECT_EQ(rig.service->requests("clientLog").size(), 1u);
}

// The default device login gives 1001, but the fetched record says " 1500 ", and that text goes
// untrimmed into the state and the file. Sign-in differs: there the identifier taken from a record
// is trimmed.
TEST(InitClientLaunchUser, ARecordOfAnotherIdentifierWinsOverTheRequestedOne) {
    LaunchRig rig;
    rig.service->userData = [](const std::string&) { return userRecord(" 1500 "); };
    auto store = rig.makeStore();
    auto client = rig.makeClient(store);
    EXPECT_TRUE(rig.launch(*client));
    EXPECT_EQ(rig.state.userId(), " 1500 "); // taken as it came
    EXPECT_EQ(store->loadConfig().userId, " 1500 ");
}

struct LaunchUserFailure {
    const char* name;
    friend void PrintTo(const LaunchUserFailure& c, std::ostream* out) { *out << c.name; }
    bool deviceLoginFails;
    // Makes the report of a skipped device login throw, which also requires a launch that skips
    // the login.
    bool skipLogFails;
    bool userFetchFails;
    bool launches;
    // The complete debug line the client must write, since logged() compares whole lines.
    std::string line;
};

class InitClientLaunchUserFailure : public ::testing::TestWithParam<LaunchUserFailure> {};

// A failed device login or user fetch ends the launch with false and sends no client log. A failed
// skip report only leaves a debug line, and the launch goes on to succeed.
TEST_P(InitClientLaunchUserFailure, DeviceLoginAndUserFetchFailuresFailTheLaunchWithoutTheSystemLog) {
    const LaunchUserFailure& c = GetParam();
    LaunchRig rig;
    // The skip report is sent only when a user is already known, so this row stores one. The other
    // rows start without a file and therefore reach the device login.
    if (c.skipLogFails) rig.seedConfig(R"({"user_id":"1001"})");
    // The flag is copied into the closure, so the script does not depend on the table row's
    // lifetime.
    rig.service->deviceUserId = [fails = c.deviceLoginFails] {
        if (fails) throw APIError::httpError(500);
        return std::string("1001");
    };
    rig.service->skippedDeviceLogin = [fails = c.skipLogFails] {
        if (fails) throw APIError::invalidURL();
    };
    rig.service->userData = [fails = c.userFetchFails](const std::string& uId) {
        if (fails) throw APIError::httpError(404);
        return userRecord(uId);
    };
    auto client = rig.makeClient(rig.makeStore());

    EXPECT_EQ(rig.launch(*client), c.launches);
    // The client log request marks a launch that got through: one on success, none after a
    // failure.
    EXPECT_EQ(rig.service->requests("clientLog").size(), c.launches ? 1u : 0u);
    EXPECT_TRUE(rig.logged(c.line)) << ::testing::PrintToString(rig.debugLines);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InitClientLaunchUserFailure,
    ::testing::Values(
        LaunchUserFailure{"DeviceLogin", true, false, false, false, "device user initialization failed: HTTP 500"},
        LaunchUserFailure{"UserFetch", false, false, true, false, "user data initialization failed: HTTP 404"},
        LaunchUserFailure{"SkipLogOnlyReported", false, true, false, true,
                          "reason=cached_config_user_id; request unavailable: Invalid URL"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Sign-in ----

// A rig whose runtime state holds the launch facts of a launch that logged in the device 1001.
struct SignedInRig : LaunchRig {
    // As members of the derived rig, the client and then the store are destroyed before the base
    // members that the client's callbacks refer to.
    std::shared_ptr<StartupConfigStore> store;
    std::unique_ptr<InitClient> client;

    explicit SignedInRig(bool withStore = true) {
        if (withStore) {
            store = makeStore();
            store->runtimeMemory.deviceUserId = "1001";
            store->runtimeMemory.deviceUserInfo = userRecord("1001");
            store->runtimeMemory.userInfo = userRecord("1001");
        } else {
            // Given no store, the client makes its own from the configuration. The empty namespace
            // prevents that, so it has to be set before makeClient.
            configuration.storage.namespace_ = "";
        }
        // Passes a copy of the pointer, so the tests keep access to the store the client uses. It
        // is null when the rig was asked for none.
        client = makeClient(store);
        // Without a launch nothing has filled these facts in, and the expected requests carry them
        // as machine identifier, package name and version.
        state.setSystemInfo({{"serial_number", "SERIAL-1"}});
        state.setPackageName(kInitClientUserPackage);
        state.setVersionInfo(kInitClientUserVersion);
        state.recordUserData(userRecord("1001"));
        state.recordUserId("1001", true);
    }

    bool signIn(const std::string& token, const std::string& userId) {
        return await([&](InitClient::BoolCompletion done) {
            client->recordLoginAndRefreshUserData(token, userId, std::move(done));
            // Runs after the client's call has returned but before await drains the executor. It
            // captures the identifier shown while the fetch result is still waiting to be applied.
            shownBeforeAnswer = state.userId();
        });
    }
    // Meant to follow clearLoginInformation, which drops the signed-in user but does not fetch the
    // device account.
    bool refreshDevice() {
        return await([&](InitClient::BoolCompletion done) {
            client->refreshDeviceUserAfterLoginInformationClear(std::move(done));
        });
    }

    std::string shownBeforeAnswer;
};

TEST(InitClientSignIn, RecordsTheSignedInUserAtOnceThenItsRecord) {
    SignedInRig rig;
    // Signing in with an empty token must not erase the one held: the request below still carries
    // "held".
    rig.store->runtimeMemory.token = "held";
    // The padded identifier shows two treatments: the record is stored as it came, with " 2002 ",
    // while the state and config.json get the trimmed 2002.
    rig.service->userData = [](const std::string&) { return userRecord(" 2002 "); };

    EXPECT_TRUE(rig.signIn("", "2002"));
    EXPECT_EQ(rig.shownBeforeAnswer, "2002");
    EXPECT_EQ(rig.service->requests(),
              (std::vector<ServiceRequest>{{"userData", {"2002", "held", "SERIAL-1", kInitClientUserPackage, kInitClientUserVersion}}}));
    EXPECT_EQ(rig.state.userId(), "2002");
    EXPECT_FALSE(rig.state.isDeviceLoginUser());
    EXPECT_EQ(rig.state.userData(), userRecord(" 2002 "));
    EXPECT_EQ(rig.store->loadConfig().userId, "2002");
    EXPECT_EQ(rig.store->runtimeMemory.loginUserId, "2002");
    EXPECT_EQ(rig.store->runtimeMemory.userInfo, userRecord(" 2002 "));
    // The signed-in record replaces userInfo only. The device's own record stays for a later
    // logout.
    EXPECT_EQ(rig.store->runtimeMemory.deviceUserInfo, userRecord("1001"));
}

TEST(InitClientSignIn, SendsTheNewTokenAndFallsBackToTheRequestedIdentifier) {
    SignedInRig rig;
    // A record whose identifier is blank after trimming does not replace the requested one. The
    // requested " 2002\n" is itself trimmed, so 2002 is sent, shown and stored.
    rig.service->userData = [](const std::string&) { return userRecord("  "); };
    EXPECT_TRUE(rig.signIn("fresh", " 2002\n"));
    EXPECT_EQ(rig.service->requests("userData").at(0).arguments.at(0), "2002");
    EXPECT_EQ(rig.service->requests("userData").at(0).arguments.at(1), "fresh");
    EXPECT_EQ(rig.store->runtimeMemory.token, "fresh");
    EXPECT_EQ(rig.state.userId(), "2002");
    EXPECT_EQ(rig.store->loadConfig().userId, "2002");
}

// The token is stored before the identifier is checked, so it changes even though the answer is
// false and the device user stays in place.
TEST(InitClientSignIn, ABlankIdentifierFetchesNothingButTheTokenIsKept) {
    SignedInRig rig;
    EXPECT_FALSE(rig.signIn("tok", "  "));
    EXPECT_TRUE(rig.service->requests().empty());
    EXPECT_EQ(rig.state.userId(), "1001");
    EXPECT_TRUE(rig.state.isDeviceLoginUser());
    EXPECT_EQ(rig.store->runtimeMemory.token, "tok");
    EXPECT_TRUE(rig.logged("login user data refresh skipped: missing userId")) << ::testing::PrintToString(rig.debugLines);
}

TEST(InitClientSignIn, AFailedFetchKeepsTheEarlyIdentifierAndAnswersFalse) {
    SignedInRig rig;
    // The explicit return type is needed: a body that only throws would be deduced as void and
    // would not fit the script's signature.
    rig.service->userData = [](const std::string&) -> UserData { throw APIError::httpError(500); };
    EXPECT_FALSE(rig.signIn("tok", "2002"));
    // The identifier shown at once is not rolled back when the fetch fails. The record still
    // belongs to 1001, so the identifier and the record differ until a later refresh.
    EXPECT_EQ(rig.state.userId(), "2002");
    EXPECT_FALSE(rig.state.isDeviceLoginUser());
    EXPECT_EQ(rig.state.userData(), userRecord("1001")); // nothing after the failure
    EXPECT_EQ(rig.store->runtimeMemory.userInfo, userRecord("1001"));
    EXPECT_TRUE(rig.logged("login user data refresh failed: HTTP 500")) << ::testing::PrintToString(rig.debugLines);
}

// The state takes the identifier before the store is looked for, so it shows 2002 although the
// answer is false and no request goes out.
TEST(InitClientSignIn, WithoutAStoreTheIdentifierIsShownButNothingIsFetched) {
    SignedInRig rig(false);
    EXPECT_FALSE(rig.signIn("tok", "2002"));
    EXPECT_TRUE(rig.service->requests().empty());
    EXPECT_EQ(rig.state.userId(), "2002");
    EXPECT_TRUE(rig.logged("login user data refresh skipped: startup storage is unavailable"))
        << ::testing::PrintToString(rig.debugLines);
}

// ---- Logout ----

TEST(InitClientLogout, ClearingForgetsTheSignedInUserButKeepsTheDeviceAccount) {
    SignedInRig rig;
    // Asserted, because clearing would prove nothing if no user had been signed in and written to
    // config.json.
    ASSERT_TRUE(rig.signIn("tok", "2002"));
    ASSERT_EQ(rig.store->loadConfig().userId, "2002");

    rig.client->clearLoginInformation();
    EXPECT_EQ(rig.state.userData(), std::nullopt);
    EXPECT_EQ(rig.state.userId(), "");
    // Clearing sets the device flag back to true even though no identifier is shown yet.
    EXPECT_TRUE(rig.state.isDeviceLoginUser());
    EXPECT_EQ(rig.store->loadConfig().userId, "");
    EXPECT_EQ(rig.store->runtimeMemory.token, "");
    EXPECT_EQ(rig.store->runtimeMemory.loginUserId, "");
    EXPECT_EQ(rig.store->runtimeMemory.userInfo, std::nullopt);
    // The device identifier must survive the clearing, because the refresh falls back on it when
    // the device login yields none.
    EXPECT_EQ(rig.store->runtimeMemory.deviceUserId, "1001");
    EXPECT_EQ(rig.store->runtimeMemory.deviceUserInfo, userRecord("1001"));

    EXPECT_TRUE(rig.refreshDevice());
    // The last userData request is the refresh, the first being the sign-in. Its token is empty
    // because clearing dropped "tok".
    EXPECT_EQ(rig.service->requests("userData").back(),
              (ServiceRequest{"userData", {"1001", "", "SERIAL-1", kInitClientUserPackage, kInitClientUserVersion}}));
    EXPECT_EQ(rig.state.userId(), "1001");
    EXPECT_TRUE(rig.state.isDeviceLoginUser());
    EXPECT_EQ(rig.store->loadConfig().userId, "1001");
    EXPECT_EQ(rig.store->runtimeMemory.userInfo, userRecord("1001"));
}

TEST(InitClientLogout, ClearingWithoutAStoreStillClearsTheRuntimeUser) {
    SignedInRig rig(false);
    rig.client->clearLoginInformation();
    EXPECT_EQ(rig.state.userId(), "");
    EXPECT_EQ(rig.state.userData(), std::nullopt);
    // Clearing works on the state alone, but restoring the device account needs the store, so this
    // answers false and sends nothing.
    EXPECT_FALSE(rig.refreshDevice());
    EXPECT_TRUE(rig.service->requests().empty());
}

// Without consent to sharing usage data no request names the machine or the package, and a logout
// sends no device login: the device account known from before comes back, or the user stays out.
TEST(InitClientLogout, WithoutConsentNoRequestNamesTheMachineOrThePackage) {
    // Each pass builds a fresh rig, so neither requests nor memory carry over from one case to the
    // other.
    for (const bool deviceKnown : {true, false}) {
        SCOPED_TRACE(deviceKnown ? "device account known" : "no device account");
        SignedInRig rig;
        rig.usageDataConsent = false;
        if (!deviceKnown) rig.store->runtimeMemory.deviceUserId.clear();

        ASSERT_TRUE(rig.signIn("tok", "2002"));
        rig.client->clearLoginInformation();
        // Expected to be true in both passes: having no device account to restore is a finished
        // logout here, not a failure.
        EXPECT_TRUE(rig.refreshDevice());

        // The machine and package arguments stay in place as empty strings, while the version is
        // still sent. Comparing the full list also shows that no device login or skip report went
        // out.
        std::vector<ServiceRequest> expected{{"userData", {"2002", "tok", "", "", kInitClientUserVersion}}};
        if (deviceKnown) expected.push_back({"userData", {"1001", "", "", "", kInitClientUserVersion}});
        EXPECT_EQ(rig.service->requests(), expected);
        EXPECT_EQ(rig.state.userId(), deviceKnown ? "1001" : "");
        EXPECT_EQ(rig.store->loadConfig().userId, deviceKnown ? "1001" : "");
    }
}

struct LogoutCase {
    const char* name;
    friend void PrintTo(const LogoutCase& c, std::ostream* out) { *out << c.name; }
    bool withSerial;
    // Scripts the device login during the refresh: a new identifier, an empty one for a refusal,
    // or a throw.
    std::function<std::string()> deviceLogin;
    bool fetchFails;
    // The machine identifier expected in the device login. Without a serial number the previous
    // device user, 1001, is sent in its place.
    std::string loginMachineId;
    std::string fetchedId;
    // The machine identifier expected in the user fetch. It gets no such substitute and is empty
    // without a serial number.
    std::string fetchMachineId;
    bool answer;
    // Checked apart from the answer, because a renewed device identifier is kept even when the
    // user fetch then fails.
    std::string deviceUserIdAfter;
    // An empty text means that the row checks no debug line.
    std::string line;
};

class InitClientLogoutRefresh : public ::testing::TestWithParam<LogoutCase> {};

// Every row expects the device login first and the user fetch second, even when the login is
// refused or throws.
TEST_P(InitClientLogoutRefresh, RestoresTheDeviceAccount) {
    const LogoutCase& c = GetParam();
    SignedInRig rig;
    // Replaces the facts that SignedInRig put into the state, leaving none under serial_number.
    if (!c.withSerial) rig.state.setSystemInfo({{"machine_name", "box"}});
    rig.client->clearLoginInformation();
    rig.service->deviceUserId = c.deviceLogin;
    rig.service->userData = [fails = c.fetchFails](const std::string& uId) {
        if (fails) throw APIError::httpError(503);
        return userRecord(uId);
    };

    EXPECT_EQ(rig.refreshDevice(), c.answer);
    EXPECT_EQ(rig.service->requests(),
              (std::vector<ServiceRequest>{{"deviceUserId", {c.loginMachineId, kInitClientUserPackage, kInitClientUserVersion}},
                                           {"userData", {c.fetchedId, "", c.fetchMachineId, kInitClientUserPackage, kInitClientUserVersion}}}));
    EXPECT_EQ(rig.store->runtimeMemory.deviceUserId, c.deviceUserIdAfter);
    // The file and the state take the identifier only after a successful fetch. On a failure both
    // stay as the clearing left them, empty.
    EXPECT_EQ(rig.store->loadConfig().userId, c.answer ? c.fetchedId : "");
    EXPECT_EQ(rig.state.userId(), c.answer ? c.fetchedId : "");
    if (!c.line.empty()) {
        EXPECT_TRUE(rig.logged(c.line)) << ::testing::PrintToString(rig.debugLines);
    }
}

// A device login that gives 1500 replaces 1001 for the fetch and in memory. One that answers empty
// or throws falls back to 1001, and only the throw is logged. In FetchFails the login has already
// stored 1500 when the fetch throws, so memory says 1500 while the answer is false and no user is
// shown.
INSTANTIATE_TEST_SUITE_P(
    Table, InitClientLogoutRefresh,
    ::testing::Values(
        LogoutCase{"RenewedDevice", true, [] { return std::string("1500"); }, false, "SERIAL-1", "1500", "SERIAL-1",
                   true, "1500", ""},
        LogoutCase{"RefusedLoginUsesPreviousDevice", true, [] { return std::string(); }, false, "SERIAL-1", "1001",
                   "SERIAL-1", true, "1001", ""},
        LogoutCase{"FailedLoginUsesPreviousDevice", true,
                   []() -> std::string { throw APIError::httpError(500); }, false, "SERIAL-1", "1001", "SERIAL-1", true,
                   "1001", "logout device user refresh failed: HTTP 500"},
        LogoutCase{"FetchFails", true, [] { return std::string("1500"); }, true, "SERIAL-1", "1500", "SERIAL-1", false,
                   "1500", "logout user data refresh failed: HTTP 503"},
        LogoutCase{"NoSerialNumber", false, [] { return std::string(); }, false, "1001", "1001", "", true, "1001", ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Utility
