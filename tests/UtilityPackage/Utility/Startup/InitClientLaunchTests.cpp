/*
 * Runs whole launches of the start-up client against a LaunchRig, which holds a scripted service,
 * a fake clock, a defaults store and the launch settings. A launch settles identifier, version and
 * package name, sends doLoadInfo, then clientAd if enabled, then the user requests, and last
 * clientLog; the tests compare the request list with the runtime state, the store's memory and
 * config.json. The rig is adjusted before the launch, and one test launches four times on the same
 * rig, where config.json carries the result from one run to the next. The last tests cover the
 * package name marker and the thread hand-over.
 */
#include "UtilityPackage/Utility/Startup/InitClientTestSupport.h"
#include "UtilityPackage/Utility/Startup/StartupConfigPrinting.h"

#include "Packages/Support/FileSystemCalling.h"
#include "UtilityPackage/Utility/Network/HTTPTransportError.h"
#include "support/FakeFileSystemCalls.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

namespace Utility {
namespace {

using TestSupport::LaunchRig;
using TestSupport::ServiceRequest;
using TestSupport::userRecord;

// This text ends in the version digits 120, from 1.2.0, and the channel 301, the order checked in
// DefaultPackageNameAndVersionText; kPackage has channel and version the other way round.
const std::string kVersion = "131120301";
// The name the rig's provider answers, used when there is neither a stored name nor a marker.
const std::string kPackage = "Provided_301_120";

DoLoadInfoData launchInfo(std::string loadUrl) {
    DoLoadInfoData info;
    info.loadUrlRaw = std::move(loadUrl);
    return info;
}

UtilityClientAdInfo adNamed(std::string name) {
    UtilityClientAdInfo ad;
    ad.name = std::move(name);
    return ad;
}

// ---- The whole launch ----

TEST(InitClientLaunch, WithoutAStoreAnswersFalseAfterStampingTheLaunchAndAsksNothing) {
    LaunchRig rig;
    rig.configuration.storage.namespace_ = "  "; // the client's own store cannot be made
    auto client = rig.makeClient(nullptr);
    ASSERT_EQ(client->startupConfigStore(), nullptr);

    EXPECT_FALSE(rig.launch(*client));
    // The launch instant is recorded before the store is needed, so it is set although the launch
    // answers false.
    EXPECT_EQ(rig.state.appStartTime(), rig.clock.now());
    EXPECT_EQ(rig.state.sessionId(), "");
    EXPECT_TRUE(rig.state.systemInfo().empty());
    EXPECT_EQ(rig.state.versionInfo(), "");
    EXPECT_EQ(rig.state.packageName(), "");
    EXPECT_TRUE(rig.service->requests().empty());
}

TEST(InitClientStore, IsMadeFromTheStorageSettingsAndThePlatformFolders) {
    LQBatchRename::TestSupport::TemporaryFolder tmp;
    const UtilityConfiguration configuration = TestSupport::validDirectConfiguration();
    const std::map<std::string, std::string> variables{{"HOME", tmp / "home"},
                                                       {"XDG_DATA_HOME", tmp / "data"},
                                                       {"XDG_CACHE_HOME", tmp / "cache"}};
    // Answers from the map instead of the process environment; a name outside the map counts as
    // unset.
    const auto environment = [&variables](std::string_view name) -> std::optional<std::string> {
        const auto found = variables.find(std::string(name));
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };

    const auto store = InitClient::makeStartupConfigStore(configuration, environment, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->fileURL(), StorageFileURL::directoryURL(tmp / "data/LQBatchRename/Shell/LQBatchRename") + "config.json");
    // Making the store already writes the file, with the encoding of a default StartupConfig.
    EXPECT_EQ(TestSupport::readText(tmp / "data/LQBatchRename/Shell/LQBatchRename/config.json"),
              StartupConfig{}.encoded());

    // Each refusal starts from a copy of the valid configuration and changes one setting, so the
    // null answer has one cause.
    UtilityConfiguration invalid = configuration;
    invalid.storage.startupConfigDirectoryName = " ";
    EXPECT_EQ(InitClient::makeStartupConfigStore(invalid, environment, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared()), nullptr);
    // The legacy folder belongs to the direct edition only.
    invalid = configuration;
    invalid.distribution.mode = DistributionMode::appStore;
    EXPECT_EQ(InitClient::makeStartupConfigStore(invalid, environment, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared()), nullptr);
    // No folder without an absolute home.
    EXPECT_EQ(InitClient::makeStartupConfigStore(configuration, [](std::string_view) { return std::nullopt; }, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared()), nullptr);
}

TEST(InitClientLaunch, FirstLaunchRecordsEveryFactAndLogsInTheDeviceAccount) {
    LaunchRig rig;
    // The 123 ms show that milliseconds survive: the timestamp is 1772352000123 and not a whole
    // second.
    rig.clock.advance(std::chrono::milliseconds(123));
    // The setting ad:1 is what makes the launch send clientAd.
    rig.service->doLoadInfo = [] { return launchInfo("ad:1;logpost:1"); };
    rig.service->clientAd = [] { return std::vector<UtilityClientAdInfo>{adNamed("b"), adNamed("a")}; };
    auto store = rig.makeStore();
    auto client = rig.makeClient(store);

    EXPECT_TRUE(rig.launch(*client));

    const std::vector<ServiceRequest> requests = rig.service->requests();
    ASSERT_EQ(requests.size(), 5u) << ::testing::PrintToString(requests);
    // The leading "2" is the install flag of a launch that finds no config.json.
    EXPECT_EQ(requests[0], (ServiceRequest{"doLoadInfo", {"2", "SERIAL-1", kPackage, kVersion}}));
    EXPECT_EQ(requests[1], (ServiceRequest{"clientAd", {"SERIAL-1", kVersion}}));
    EXPECT_EQ(requests[2], (ServiceRequest{"deviceUserId", {"SERIAL-1", kPackage, kVersion}}));
    // The user identifier answered by deviceUserId is the first argument here, so these two
    // requests cannot change places.
    EXPECT_EQ(requests[3], (ServiceRequest{"userData", {"1001", "", "SERIAL-1", kPackage, kVersion}}));
    EXPECT_EQ(requests[4].name, "clientLog");
    EXPECT_NE(requests[4].arguments.at(0).find("SERIAL-1"), std::string::npos) << requests[4].arguments[0];

    // The runtime state.
    const auto launchInstant = LQBatchRename::Fakes::FakeClock::defaultEpochTime + std::chrono::milliseconds(123);
    EXPECT_EQ(rig.state.appStartTime(), LQBatchRename::Clock::TimePoint(launchInstant));
    EXPECT_EQ(rig.state.sessionId().size(), 32u);
    // 13 timestamp digits are followed by 19 random characters, which are not compared.
    EXPECT_EQ(rig.state.sessionId().substr(0, 13), "1772352000123");
    EXPECT_EQ(rig.state.systemInfo().at("serial_number"), "SERIAL-1");
    EXPECT_EQ(rig.state.systemInfo().at("machine_name"), "box");
    EXPECT_EQ(rig.state.versionInfo(), kVersion);
    EXPECT_EQ(rig.state.packageName(), kPackage);
    EXPECT_EQ(rig.state.doLoadInfo(), launchInfo("ad:1;logpost:1"));
    ASSERT_EQ(rig.state.clientAdInfo().size(), 2u);
    // The service's order is kept: b stays ahead of a.
    EXPECT_EQ(rig.state.clientAdInfo()[0].name, "b");
    EXPECT_EQ(rig.state.userId(), "1001");
    EXPECT_TRUE(rig.state.isDeviceLoginUser());
    EXPECT_EQ(rig.state.userData(), userRecord("1001"));

    // The store's memory.
    const StartupRuntimeMemory& memory = store->runtimeMemory;
    EXPECT_EQ(memory.appStartTime, 1772352000123);
    EXPECT_EQ(memory.sessionId, rig.state.sessionId());
    EXPECT_EQ(memory.machineId, "SERIAL-1");
    EXPECT_EQ(memory.systemInfo, (UtilityHardwareInfo::Facts{{"machine_name", "box"}, {"serial_number", "SERIAL-1"}}));
    EXPECT_EQ(memory.versionInfo, kVersion);
    EXPECT_EQ(memory.version, "1.2.0");
    EXPECT_EQ(memory.channel, "301");
    EXPECT_EQ(memory.packageName, kPackage);
    EXPECT_EQ(memory.doLoadInfo, launchInfo("ad:1;logpost:1"));
    EXPECT_EQ(memory.deviceUserId, "1001");
    EXPECT_EQ(memory.userInfo, userRecord("1001"));
    // The device account fills both user records, while loginUserId below stays empty.
    EXPECT_EQ(memory.deviceUserInfo, userRecord("1001"));
    EXPECT_EQ(memory.loginUserId, "");

    // config.json.
    const StartupConfig stored = store->loadConfig();
    // An answered product request stores "1", which is the flag the next launch sends.
    EXPECT_EQ(stored.fsi, "1");
    EXPECT_EQ(stored.packageName, kPackage);
    EXPECT_EQ(stored.userId, "1001");
    EXPECT_TRUE(rig.logged("package_name=" + kPackage)) << ::testing::PrintToString(rig.debugLines);
}

TEST(InitClientLaunch, MachineIdentifierComesFromTheDefaultsWhenTheFactsHaveNone) {
    LaunchRig rig;
    // A serial number of spaces counts as none, so the identifier is taken from the defaults and
    // replaces the blank in the runtime state.
    rig.facts = {{"machine_name", "box"}, {"serial_number", "  "}};
    rig.defaults.values[InitClient::generatedMachineIdKey(rig.configuration.appIdentity.bundleIdentifier)] =
        BatchRenameCore::JSONValue(std::string("GENERATED-7"));
    auto store = rig.makeStore();
    auto client = rig.makeClient(store);

    EXPECT_TRUE(rig.launch(*client));
    EXPECT_EQ(rig.state.systemInfo().at("serial_number"), "GENERATED-7");
    EXPECT_EQ(store->runtimeMemory.machineId, "GENERATED-7");
    EXPECT_EQ(rig.service->requests("doLoadInfo").at(0).arguments.at(1), "GENERATED-7");
}

// ---- The install flag across launches ----

struct InstallCase {
    const char* name;
    // GoogleTest finds this friend by argument-dependent lookup and prints the case name in
    // failures instead of the object's bytes.
    friend void PrintTo(const InstallCase& c, std::ostream* out) { *out << c.name; }
    std::optional<std::string> storedFile; // none: no config.json
    std::string sentInstall;
};

class InitClientInstallFlag : public ::testing::TestWithParam<InstallCase> {};

TEST_P(InitClientInstallFlag, IsOneOnlyForAStoredFsiOfExactlyOne) {
    LaunchRig rig;
    if (GetParam().storedFile) rig.seedConfig(*GetParam().storedFile);
    auto client = rig.makeClient(rig.makeStore());
    EXPECT_TRUE(rig.launch(*client));
    EXPECT_EQ(rig.service->requests("doLoadInfo").at(0).arguments.at(0), GetParam().sentInstall);
}

// The flag is compared without trimming: " 1" and "01" both send 2, while the JSON number 1 is
// read as the text 1. A file that is not JSON does not stop the launch; it sends 2 like a missing
// one.
INSTANTIATE_TEST_SUITE_P(
    Table, InitClientInstallFlag,
    ::testing::Values(InstallCase{"NoFile", std::nullopt, "2"},
                      InstallCase{"TextOne", R"({"fsi":"1"})", "1"},
                      InstallCase{"NumberOne", R"({"fsi":1})", "1"},
                      InstallCase{"LeadingSpace", R"({"fsi":" 1"})", "2"},
                      InstallCase{"LeadingZero", R"({"fsi":"01"})", "2"},
                      InstallCase{"Two", R"({"fsi":"2"})", "2"},
                      InstallCase{"NotJSON", "fsi=1", "2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InitClientLaunch, TheInstallFlagFollowsTheLastProductRequestAcrossLaunches) {
    LaunchRig rig;
    std::vector<std::string> sent;
    auto launchOnce = [&rig, &sent](bool serviceAnswers) {
        // Captured by value, because the service keeps the function after launchOnce has returned.
        rig.service->doLoadInfo = [serviceAnswers] {
            if (!serviceAnswers) throw APIError::httpError(503);
            return launchInfo("logpost:1");
        };
        // The rig's service remembers earlier launches, so this count is the index of the first
        // request of this launch.
        const std::size_t before = rig.service->requests("doLoadInfo").size();
        auto client = rig.makeClient(rig.makeStore()); // each launch a new process: an empty memory
        const bool launched = rig.launch(*client);
        sent.push_back(rig.service->requests("doLoadInfo").at(before).arguments.at(0));
        return launched;
    };

    EXPECT_TRUE(launchOnce(true));
    EXPECT_TRUE(launchOnce(true));
    EXPECT_FALSE(launchOnce(false));
    EXPECT_TRUE(launchOnce(true));
    // Each launch sends what the one before stored: no file sends 2; two answered requests store
    // 1, so launches two and three send 1; the failed third stores 2, which the fourth sends.
    EXPECT_EQ(sent, (std::vector<std::string>{"2", "1", "1", "2"}));
}

// ---- Failures of the launch ----

TEST(InitClientLaunch, AFailedProductRequestStoresFsiTwoAndStopsTheLaunch) {
    LaunchRig rig;
    rig.seedConfig(R"({"fsi":"1","user_id":"","last_tip_update_time":0,"packagename":"Kept"})");
    // The return type has to be written out: a lambda that only throws would deduce void.
    rig.service->doLoadInfo = []() -> DoLoadInfoData { throw APIError::httpError(500); };
    auto store = rig.makeStore();
    auto client = rig.makeClient(store);

    EXPECT_FALSE(rig.launch(*client));
    EXPECT_EQ(rig.service->requestNames(), std::vector<std::string>{"doLoadInfo"});
    // Only fsi changes, from 1 to 2; the package name and the other fields are written back as
    // they were read.
    EXPECT_EQ(store->loadConfig(), (StartupConfig{"2", "", 0, "Kept"}));
    EXPECT_EQ(rig.state.doLoadInfo(), std::nullopt);
    EXPECT_TRUE(rig.state.clientAdInfo().empty());
    EXPECT_EQ(rig.state.userId(), "");
    EXPECT_EQ(rig.state.packageName(), "Kept"); // the facts before the failure stay
    EXPECT_TRUE(rig.logged("doLoadInfo failed: HTTP 500")) << ::testing::PrintToString(rig.debugLines);
}

TEST(InitClientLaunch, AConfigFileThatCannotBeReadIsNeverOverwritten) {
    const std::string stored = R"({"fsi":"1","user_id":"7","last_tip_update_time":5,"packagename":"Stored"})";
    for (const bool serviceAnswers : {true, false}) {
        SCOPED_TRACE(serviceAnswers ? "product request answered" : "product request failed");
        LaunchRig rig;
        rig.seedConfig(stored);
        LQBatchRename::Infrastructure::Testing::FakeFileSystemCalls calls;
        auto store = rig.makeStore(calls);
        // Set after makeStore(), so the store is made with working reads and the failures begin
        // with the launch.
        calls.failEvery("read", EIO);
        if (!serviceAnswers) rig.service->doLoadInfo = []() -> DoLoadInfoData { throw APIError::httpError(500); };
        auto client = rig.makeClient(store);

        EXPECT_EQ(rig.launch(*client), serviceAnswers);
        // An answered request would store 1 and a failed one 2. Either write would start from
        // fields that were not read and lose user 7 and the package name, so neither may happen.
        EXPECT_EQ(TestSupport::readText(rig.configFile()), stored);
        EXPECT_EQ(rig.service->requests("doLoadInfo").at(0).arguments.at(0), "2"); // what could be read
    }
}

// ---- Advertisement items ----

struct AdCase {
    const char* name;
    friend void PrintTo(const AdCase& c, std::ostream* out) { *out << c.name; }
    std::string loadUrl;
    bool adRequestFails;
    bool expectRequest;
    std::vector<std::string> expectedNames;
    std::string expectedLine;
};

class InitClientAds : public ::testing::TestWithParam<AdCase> {};

TEST_P(InitClientAds, FillTheAdStripWithoutEverStoppingTheLaunch) {
    const AdCase& c = GetParam();
    LaunchRig rig;
    rig.service->doLoadInfo = [loadUrl = c.loadUrl] { return launchInfo(loadUrl); };
    rig.service->clientAd = [fails = c.adRequestFails] {
        if (fails) throw HTTPTransportError(HTTPTransportError::Case::timedOut);
        return std::vector<UtilityClientAdInfo>{adNamed("first"), adNamed("second")};
    };
    auto client = rig.makeClient(rig.makeStore());
    // Observers see the list assigned even when it stays empty.
    int adAssignments = 0;
    const auto token = rig.state.observe([&adAssignments](const UtilityRuntimeStateChange& change) {
        // Counts finished assignments to the ad list and ignores other properties and phases.
        if (change.property == UtilityRuntimeStateProperty::clientAdInfo &&
            change.phase == UtilityRuntimeStateChangePhase::didChange) {
            ++adAssignments;
        }
    });

    EXPECT_TRUE(rig.launch(*client));
    EXPECT_EQ(rig.service->requests("clientAd").size(), c.expectRequest ? 1u : 0u);
    std::vector<std::string> names;
    for (const UtilityClientAdInfo& ad : rig.state.clientAdInfo()) names.push_back(ad.name);
    EXPECT_EQ(names, c.expectedNames);
    // With no ad setting, with ad:0 and after a failure the list is assigned once all the same, as
    // an empty one, so observers hear that the step is done.
    EXPECT_EQ(adAssignments, 1);
    if (!c.expectedLine.empty()) {
        EXPECT_TRUE(rig.logged(c.expectedLine)) << ::testing::PrintToString(rig.debugLines);
    }
    EXPECT_EQ(rig.service->requests("userData").size(), 1u);
}

// Only ad:1 leads to a request; ad:0 and a missing setting both skip it. A timeout differs from
// these in that the request is counted and its error text logged.
INSTANTIATE_TEST_SUITE_P(
    Table, InitClientAds,
    ::testing::Values(AdCase{"Enabled", "ad:1;logpost:1", false, true, {"first", "second"}, ""},
                      AdCase{"Disabled", "ad:0;logpost:1", false, false, {}, ""},
                      AdCase{"NoSetting", "logpost:1", false, false, {}, ""},
                      AdCase{"RequestFails", "ad:1", true, true, {},
                             "clientAd failed: " +
                                 std::string(HTTPTransportError(HTTPTransportError::Case::timedOut).errorDescription())}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Editions without a user at launch ----

TEST(InitClientLaunch, ChannelThreeHundredAndTheStoreEditionSkipTheUserButSendTheSystemLog) {
    for (const bool storeEdition : {false, true}) {
        SCOPED_TRACE(storeEdition ? "store edition" : "channel 300");
        LaunchRig rig;
        if (storeEdition) {
            rig.configuration = TestSupport::validAppStoreConfiguration();
        } else {
            rig.configuration.appIdentity.channel = "300";
        }
        auto store = rig.makeStore();
        auto client = rig.makeClient(store);

        EXPECT_TRUE(rig.launch(*client));
        // Neither deviceUserId nor userData is asked, so the user identifier stays empty in the
        // state and in config.json.
        EXPECT_EQ(rig.service->requestNames(), (std::vector<std::string>{"doLoadInfo", "clientLog"}));
        EXPECT_EQ(rig.state.userId(), "");
        EXPECT_EQ(store->loadConfig().userId, "");
    }
}

TEST(InitClientLaunch, ASystemLogThatFailsIsOnlyReported) {
    LaunchRig rig;
    rig.service->clientLog = [] { throw APIError::httpError(502); };
    auto client = rig.makeClient(rig.makeStore());
    EXPECT_TRUE(rig.launch(*client));
    EXPECT_EQ(rig.service->requests("clientLog").size(), 1u);
    EXPECT_TRUE(rig.logged("postSystemData failed: HTTP 502")) << ::testing::PrintToString(rig.debugLines);
}

TEST(InitClientLaunch, WithoutConsentTheSystemLogStaysOnTheMachineAndTheLaunchGoesOn) {
    LaunchRig rig;
    // Channel 300 leaves out the user requests, so the missing clientLog is the one difference
    // that consent makes.
    rig.configuration.appIdentity.channel = "300";
    rig.usageDataConsent = false;
    auto client = rig.makeClient(rig.makeStore());
    EXPECT_TRUE(rig.launch(*client));
    EXPECT_EQ(rig.service->requestNames(), (std::vector<std::string>{"doLoadInfo"}));
}

TEST(InitClientLaunch, TheMachineIdentifierNeverAppearsInADebugLine) {
    LaunchRig rig;
    // The service's own message carries the identifier, so it has to be taken out of the error
    // text before the line is logged.
    rig.service->doLoadInfo = []() -> DoLoadInfoData { throw APIError::businessError("no product for SERIAL-1"); };
    auto client = rig.makeClient(rig.makeStore());
    EXPECT_FALSE(rig.launch(*client));
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(rig.debugLines.empty());
    for (const std::string& line : rig.debugLines) EXPECT_EQ(line.find("SERIAL-1"), std::string::npos) << line;
}

// ---- Package name ----

struct PackageCase {
    const char* name;
    friend void PrintTo(const PackageCase& c, std::ostream* out) { *out << c.name; }
    bool storeEdition;
    std::optional<std::string> storedName;
    std::optional<std::string> marker;
    std::string expected;
    int expectedMarkerReads;
};

class InitClientPackageName : public ::testing::TestWithParam<PackageCase> {};

TEST_P(InitClientPackageName, StoredThenMarkerThenProvider) {
    const PackageCase& c = GetParam();
    LaunchRig rig;
    if (c.storeEdition) rig.configuration = TestSupport::validAppStoreConfiguration();
    if (c.storedName) {
        // The name is spliced in without JSON escaping, so a case may not use quotes, backslashes
        // or line breaks here.
        rig.seedConfig(R"({"fsi":"2","packagename":")" + *c.storedName + R"("})");
    }
    rig.marker = c.marker;
    auto store = rig.makeStore();
    auto client = rig.makeClient(store);

    EXPECT_TRUE(rig.launch(*client));
    EXPECT_EQ(rig.state.packageName(), c.expected);
    EXPECT_EQ(store->runtimeMemory.packageName, c.expected);
    EXPECT_EQ(store->loadConfig().packageName, c.expected);
    // The name is settled before the product request, so the service gets the same text as the
    // state, the memory and config.json.
    EXPECT_EQ(rig.service->requests("doLoadInfo").at(0).arguments.at(2), c.expected);
    EXPECT_EQ(rig.markerReads, c.expectedMarkerReads);
}

// A stored name ends the search with no marker read, and the store edition goes straight to the
// provider. Blankness is judged on trimmed text but the name is kept whole: "Marker_1\n" is used
// with its line break, while " \n" falls through to the provider.
INSTANTIATE_TEST_SUITE_P(
    Table, InitClientPackageName,
    ::testing::Values(
        PackageCase{"StoredWinsOverMarker", false, "Stored_1", "Marker_1", "Stored_1", 0},
        PackageCase{"MarkerKeepsItsLineBreak", false, std::nullopt, "Marker_1\n", "Marker_1\n", 1},
        PackageCase{"BlankStoredNameIsMissing", false, "  ", "Marker_1", "Marker_1", 1},
        PackageCase{"NoMarkerUsesProvider", false, std::nullopt, std::nullopt, kPackage, 1},
        PackageCase{"BlankMarkerUsesProvider", false, std::nullopt, " \n", kPackage, 1},
        PackageCase{"StoreEditionNeverReadsMarker", true, std::nullopt, "Marker_1", kPackage, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InitClientLaunch, AnEmptyProvidedPackageNameIsStoredAndReportedAsEmpty) {
    LaunchRig rig;
    rig.providedPackageName = "";
    auto store = rig.makeStore();
    auto client = rig.makeClient(store);
    EXPECT_TRUE(rig.launch(*client));
    EXPECT_EQ(rig.state.packageName(), "");
    EXPECT_TRUE(rig.logged("package_name=(empty)")) << ::testing::PrintToString(rig.debugLines);
    EXPECT_EQ(TestSupport::readText(rig.configFile()).find(R"("packagename":"")") != std::string::npos, true);
}

TEST(InitClientNames, DefaultPackageNameAndVersionText) {
    AppIdentity identity = TestSupport::validDirectConfiguration().appIdentity;
    identity.displayName = "Demo";
    identity.channel = "5";
    identity.marketingVersion = "1.10.2";
    identity.gID = "88";

    struct Case {
        std::optional<std::string> buildName;
        std::string expected;
    };
    // The parts are joined by underscores after the dots are dropped: 1.10.2 gives 1102. The build
    // name is trimmed, and a blank or absent one falls back to the display name; a trailing
    // underscore is kept, hence the doubled one in Name__5_1102.
    for (const Case& c : {Case{"  ", "Demo_5_1102"}, Case{"Name_", "Name__5_1102"}, Case{std::nullopt, "Demo_5_1102"},
                          Case{" Build\n", "Build_5_1102"}}) {
        identity.buildName = c.buildName;
        EXPECT_EQ(InitClient::defaultPackageName(identity), c.expected);
    }
    // 88, then 1102, then channel 5, joined without separators.
    EXPECT_EQ(InitClient::versionInfo(identity), "8811025");
}

// ---- The installed-package-name marker ----

TEST(InitClientMarker, ReadsTheMarkerExactlyAndRefusesAnythingElse) {
    LQBatchRename::TestSupport::TemporaryFolder tmp;
    const std::string root = StorageFileURL::directoryURL(tmp / "share");
    auto& calls = LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared();
    auto read = [&](const std::string& bundle) { return InitClient::readInstalledPackageNameMarker(bundle, root, calls); };
    LQBatchRename::Infrastructure::Testing::makeFolder(tmp / "share");
    // Makes the bundle's folder and writes the marker bytes as given, so invalid text can be
    // placed too.
    auto place = [&](const std::string& bundle, const std::string& bytes) {
        LQBatchRename::Infrastructure::Testing::makeFolder(tmp / ("share/" + bundle));
        TestSupport::writeText(tmp / ("share/" + bundle + "/packagename.dat"), bytes);
    };

    EXPECT_EQ(read("com.example.none"), std::nullopt); // absent is normal

    place("com.example.a", "Pkg_301_120\n");
    EXPECT_EQ(read("com.example.a"), "Pkg_301_120\n");

    place("com.example.empty", "");
    EXPECT_EQ(read("com.example.empty"), std::nullopt);

    // A lone 0xE9 byte is not valid UTF-8, so the marker is refused rather than repaired.
    place("com.example.latin1", "Caf\xe9");
    EXPECT_EQ(read("com.example.latin1"), std::nullopt);

    // One byte over the limit is refused whole, not cut down to it.
    place("com.example.large", std::string(InitClient::maximumMarkerBytes + 1, 'x'));
    EXPECT_EQ(read("com.example.large"), std::nullopt);

    // A FIFO in the marker's place cannot hold the launch.
    LQBatchRename::Infrastructure::Testing::makeFolder(tmp / "share/com.example.fifo");
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here; a
    // blocking open would hang this test.
    ASSERT_EQ(::mkfifo((tmp / "share/com.example.fifo/packagename.dat").c_str(), 0644), 0);
    EXPECT_EQ(read("com.example.fifo"), std::nullopt);

    // The bundle identifier names one folder inside the marker folder and no other.
    place("inside", "Escaped");
    // This path leads back to the marker just placed in share/inside, so nullopt comes from
    // refusing the identifier and not from a missing file.
    EXPECT_EQ(InitClient::readInstalledPackageNameMarker("../share/inside", root, calls), std::nullopt);
    EXPECT_EQ(InitClient::readInstalledPackageNameMarker("..", StorageFileURL::directoryURL(tmp / "share/inside/x"), calls),
              std::nullopt);
    // An empty identifier would name the marker folder itself.
    EXPECT_EQ(read(""), std::nullopt);
}

// ---- Threads ----

TEST(InitClientThreads, TheLaunchRunsItsRequestsOneAfterAnotherOnTheBackgroundRunner) {
    LaunchRig rig;
    TestSupport::ThreadRunner threads;
    rig.runner = threads.runner();
    rig.service->doLoadInfo = [] { return launchInfo("ad:1;logpost:1"); };
    const std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::thread::id> serviceThreads;
    std::mutex seen;
    rig.service->skippedDeviceLogin = [&] {
        // The hook runs on a background thread, so the list is guarded.
        std::scoped_lock lock(seen);
        serviceThreads.push_back(std::this_thread::get_id());
    };
    // The stored user 1001 makes the launch use skippedDeviceLogin in place of deviceUserId.
    rig.seedConfig(R"({"fsi":"1","user_id":"1001"})");
    auto client = rig.makeClient(rig.makeStore());

    std::optional<bool> answer;
    std::thread::id answeredOn;
    client->start([&](bool launched) {
        answer = launched;
        answeredOn = std::this_thread::get_id();
    });
    // A limit in real time: a launch that never answers fails the check below instead of hanging
    // the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!answer && std::chrono::steady_clock::now() < deadline) {
        // The start callback runs inside runAll() on this thread, so `answer` needs no lock; the
        // short sleep applies only when nothing was queued.
        if (rig.executor.runAll() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Joined before serviceThreads and the recorded requests are read, so no thread is still
    // writing them.
    threads.joinAll();

    ASSERT_EQ(answer, true);
    EXPECT_EQ(answeredOn, mainThread);
    EXPECT_FALSE(rig.service->everOverlapped());
    EXPECT_EQ(rig.service->requestNames(),
              (std::vector<std::string>{"doLoadInfo", "clientAd", "skippedDeviceLogin", "userData", "clientLog"}));
    ASSERT_EQ(serviceThreads.size(), 1u);
    EXPECT_NE(serviceThreads[0], mainThread);
}

TEST(InitClientThreads, WorkThatComesBackAfterTheClientIsGoneIsDropped) {
    LaunchRig rig;
    std::vector<std::function<void()>> parked;
    // Work is kept here rather than run, so the client can be destroyed between the hand-over and
    // the work.
    rig.runner = [&parked](std::function<void()> work) { parked.push_back(std::move(work)); };
    auto client = rig.makeClient(rig.makeStore());
    bool answered = false;
    client->start([&answered](bool) { answered = true; });
    client.reset();
    // The work must not reach the runner again, as adding to `parked` could invalidate this loop.
    // It has to find the client gone and stop before any request.
    for (auto& work : parked) work();
    rig.executor.runAll();
    EXPECT_FALSE(answered);
    EXPECT_TRUE(rig.service->requests().empty());
}

} // namespace
} // namespace Utility
