/*
 * Builds the utility shell's configuration from small JSON inputs and checks which source each
 * value comes from: a private shell.json first, then the information table, then a built-in
 * default. makeWith does the building for most tests, and the lookup table reads one value from
 * each result through a Field function. Other tests cover the built-in values of both channels,
 * the product name, addresses that must be rejected, and the update facts. The last group lets the
 * configuration find its own files below a scoped home, and follows an ignored file to its log
 * line and its notice.
 */
#include "App/Shared/Configuration/LQBatchRenameUtilityConfiguration.h"

#include "Infrastructure/Bundle/BundleInformation.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/FileSystemCalling.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfigurationValidator.h"
#include "UtilityPackage/Utility/Configuration/UtilityShellOverrides.h"
#include "support/RecordingLogSink.h"
#include "support/ScopedHome.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <utility>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using Channel = LQBatchRenameUtilityConfiguration::Channel;
using Infrastructure::BundleInformation;
using Infrastructure::LinuxFileSystemCalls;
using Utility::UtilityConfiguration;
using Utility::UtilityShellOverrides;

// The configuration made from an information table (a JSON object) and, when given, a private
// shell.json holding `shellJSON`.
UtilityConfiguration makeWith(Channel channel, const std::string& tableJSON, const std::string& shellJSON = {}) {
    // The table text must be a JSON object, since it is parsed and unwrapped here before the
    // configuration sees it; "{}" leaves every value to the defaults.
    const BundleInformation bundle("com.qm.lqbatchrename", "/usr/bin/LQBatchRename",
                                   BatchRenameCore::parseJSON(tableJSON).asObject(), "", LinuxFileSystemCalls::shared());
    UtilityShellOverrides overrides;
    // Declared at function level so that the file still exists when it is read; the folder goes
    // when the function returns or throws.
    TestSupport::TemporaryFolder folder;
    if (!shellJSON.empty()) {
        const std::string path = folder.write("shell.json", shellJSON);
        // A file that others can read is refused as a whole (see the 0644 cases at the end), so
        // the mode has to be narrowed before the read.
        EXPECT_EQ(::chmod(path.c_str(), 0600), 0);
        overrides = UtilityShellOverrides::read(path, ::geteuid(), LinuxFileSystemCalls::shared());
        // Without this check a rejected file would look like a case that fell back to the table or
        // the default.
        EXPECT_EQ(overrides.outcome(), UtilityShellOverrides::Outcome::loaded);
    }
    return LQBatchRenameUtilityConfiguration::make(channel, bundle, overrides);
}

using Field = std::function<std::optional<std::string>(const UtilityConfiguration&)>;

// One row: the inputs, the value to read and what it should be. An empty shell text means no
// shell.json at all, while an expected nullopt means that the field must be unset.
struct LookupCase {
    const char* name;
    Channel channel;
    std::string table;
    std::string shell;
    Field field;
    std::optional<std::string> expected;
};

const Field gID = [](const UtilityConfiguration& c) -> std::optional<std::string> { return c.appIdentity.gID; };
const Field companyName = [](const UtilityConfiguration& c) -> std::optional<std::string> {
    return c.appIdentity.companyName;
};
// Joining the two names checks in one comparison that the title follows the display name:
// "Alpha|Alpha" passes, "Alpha|Beta" does not.
const Field displayAndTitle = [](const UtilityConfiguration& c) -> std::optional<std::string> {
    return c.appIdentity.displayName + "|" + c.shellBranding.titleText;
};
const Field wcKey = [](const UtilityConfiguration& c) -> std::optional<std::string> { return c.signingKeys.wcKey; };
const Field baseURL = [](const UtilityConfiguration& c) -> std::optional<std::string> { return c.apiEndpoints.baseURL; };
const Field homepage = [](const UtilityConfiguration& c) -> std::optional<std::string> {
    return c.appIdentity.homepageURL;
};
const Field channelCode = [](const UtilityConfiguration& c) -> std::optional<std::string> {
    return c.appIdentity.channel;
};
// A missing settings block gives its own text, so it can't be mistaken for "-|-", which means that
// the block is there but has neither identifier nor page.
const Field appStoreIdentity = [](const UtilityConfiguration& c) -> std::optional<std::string> {
    const auto& store = c.distribution.appStore;
    if (!store) return "no store settings";
    return store->appStoreAppID.value_or("-") + "|" + store->appStoreURL.value_or("-");
};
// The DirectWithoutPublicKey row expects nullopt, so a missing direct block must return something
// else or that row would pass for the wrong reason.
const Field publicKey = [](const UtilityConfiguration& c) -> std::optional<std::string> {
    return c.distribution.direct ? c.distribution.direct->publicEDKey : std::optional<std::string>("no direct settings");
};

class ConfigurationLookup : public ::testing::TestWithParam<LookupCase> {};

// For ShellFileWinsOverTheTable the table says "1" and shell.json says "2", so gID must read "2".
// With " " in shell.json the value counts as empty, and the table's "1" stands.
TEST_P(ConfigurationLookup, TakesTheValueOrTheDefault) {
    const LookupCase& c = GetParam();
    EXPECT_EQ(c.field(makeWith(c.channel, c.table, c.shell)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConfigurationLookup,
    ::testing::Values(
        LookupCase{"WhiteSpaceOnlyIsIgnored", Channel::dmg, R"({"UtilityGID":" \n\t "})", "", gID, "131"},
        LookupCase{"UnexpandedReferenceIsIgnored", Channel::dmg, R"j({"UtilityCompanyName":"ACME $(COMPANY)"})j", "",
                   companyName, "岚桥软件有限公司"},
        LookupCase{"SurroundingWhiteSpaceIsTrimmed", Channel::dmg, "{\"UtilityGID\":\"\\u3000 77\\n\"}", "", gID, "77"},
        LookupCase{"NonStringValueIsIgnored", Channel::dmg, R"({"UtilityGID":5})", "", gID, "131"},
        LookupCase{"BundleNameWinsOverDisplayName", Channel::dmg,
                   R"({"CFBundleName":" Alpha ","CFBundleDisplayName":"Beta"})", "", displayAndTitle, "Alpha|Alpha"},
        LookupCase{"DisplayNameWithoutBundleName", Channel::dmg, R"j({"CFBundleName":"$(NAME)","CFBundleDisplayName":"Beta"})j",
                   "", displayAndTitle, "Beta|Beta"},
        LookupCase{"BuiltInDisplayName", Channel::dmg, "{}", "", displayAndTitle,
                   std::string(BundleInformation::productDisplayName) + "|" +
                       std::string(BundleInformation::productDisplayName)},
        LookupCase{"ShellFileWinsOverTheTable", Channel::dmg, R"({"UtilityGID":"1"})", R"({"UtilityGID":"2"})", gID, "2"},
        LookupCase{"EmptyShellValueLeavesTheTable", Channel::dmg, R"({"UtilityGID":"1"})", R"({"UtilityGID":" "})", gID,
                   "1"},
        LookupCase{"SigningKeyFromTheShellFile", Channel::dmg, "{}", R"({"UtilityWCKey":"realKey123"})", wcKey,
                   "realKey123"},
        LookupCase{"SigningKeyNeverFromTheTable", Channel::dmg, R"({"UtilityWCKey":"tableKey"})", "", wcKey,
                   "LQBRPlaceholderWC020"},
        LookupCase{"ServiceAddressDefaultsToTheEmbeddedService", Channel::dmg, "{}", "", baseURL,
                   "https://client-service.invalid"},
        LookupCase{"ServiceAddressFromTheShellFile", Channel::dmg, "{}",
                   R"({"UtilityBaseURL":"https://service.example.com/api"})", baseURL, "https://service.example.com/api"},
        LookupCase{"HomepageFromTheTable", Channel::dmg, R"({"UtilityHomepageURL":" https://home.example.com "})", "",
                   homepage, "https://home.example.com"},
        LookupCase{"DirectChannelCode", Channel::dmg, "{}", "", channelCode, "301"},
        LookupCase{"StoreChannelCode", Channel::appStore, "{}", "", channelCode, "300"},
        LookupCase{"StoreWithoutIdentifierHasNoPage", Channel::appStore, R"({"UtilityAppStoreAppID":"  "})", "",
                   appStoreIdentity, "-|-"},
        LookupCase{"StoreIdentifierGivesItsPage", Channel::appStore, R"({"UtilityAppStoreAppID":"123456"})", "",
                   appStoreIdentity, "123456|https://apps.apple.com/app/id123456"},
        LookupCase{"DirectWithoutPublicKey", Channel::dmg, "{}", "", publicKey, std::nullopt},
        LookupCase{"DirectWithPublicKey", Channel::dmg, R"({"BriscoPublicEDKey":"a2V5"})", "", publicKey, "a2V5"}),
    [](const auto& info) { return std::string(info.param.name); });

// Empty text passes, so the caller checks the lengths as well. Reading the bytes as unsigned char
// matters because isalnum is undefined for negative values, which a plain char can give for
// non-ASCII text.
bool isAlphanumeric(const std::string& text) {
    for (unsigned char c : text) {
        if (!std::isalnum(c)) return false;
    }
    return true;
}

TEST(LQBatchRenameUtilityConfiguration, BuiltInConfigurationOfEitherChannelPassesTheShellsValidator) {
    for (Channel channel : {Channel::dmg, Channel::appStore}) {
        // With an empty table and no shell.json, all values here are the built-in ones, so the
        // validator is judging the defaults themselves.
        const UtilityConfiguration configuration = makeWith(channel, "{}");
        EXPECT_NO_THROW(Utility::UtilityConfigurationValidator::validate(configuration));
        // The exact lengths pin the built-in keys; a replacement default of another length fails
        // here even if the validator accepts it.
        EXPECT_EQ(configuration.signingKeys.wcKey.size(), 20u);
        EXPECT_EQ(configuration.signingKeys.wssKey.size(), 28u);
        EXPECT_TRUE(isAlphanumeric(configuration.signingKeys.wcKey) && isAlphanumeric(configuration.signingKeys.wssKey));
        // The same with a store identifier: the derived page is accepted too.
        EXPECT_NO_THROW(Utility::UtilityConfigurationValidator::validate(
            makeWith(channel, R"({"UtilityAppStoreAppID":"123456","BriscoPublicEDKey":"a2V5"})")));
    }
    // The two channels must differ in more than their code: the direct one has no store block and
    // keeps the older support folder, while the store one uses the sandbox container and may not
    // install updates from outside.
    const UtilityConfiguration direct = makeWith(Channel::dmg, "{}");
    EXPECT_EQ(direct.distribution.mode, Utility::DistributionMode::directDistribution);
    EXPECT_FALSE(direct.distribution.appStore.has_value());
    EXPECT_EQ(direct.storage.mode.kind(), Utility::StorageMode::Case::legacyDirectApplicationSupport);
    EXPECT_EQ(direct.shellBranding.logo, Utility::ImageSource::assetName("ProductLogo", "com.qm.lqbatchrename"));
    const UtilityConfiguration store = makeWith(Channel::appStore, "{}");
    EXPECT_EQ(store.storage.mode.kind(), Utility::StorageMode::Case::sandboxContainer);
    EXPECT_FALSE(store.distribution.appStore->allowsExternalUpdateInstall);
}

// The program's own table names the edition once: the window title, the sidebar brand and the
// file-manager menu read the same name, and it is the Linux edition's name, not another platform's.
TEST(LQBatchRenameUtilityConfigurationName, TheProgramsOwnTableGivesTitleBrandAndFileManagerMenuOneLinuxName) {
    // An empty folder as the configuration home keeps the settings of whoever runs the test out of
    // the result. The lookup below answers nothing for other variables, so the real environment is
    // not consulted through it.
    TestSupport::TemporaryFolder configHome;
    const BundleInformation bundle = BundleInformation::application(
        [&](std::string_view name) -> std::optional<std::string> {
            if (name == "XDG_CONFIG_HOME") return configHome.path();
            return std::nullopt;
        },
        LinuxFileSystemCalls::shared());
    // Empty overrides leave the name to the bundle's own table, which is what the test is about.
    const UtilityConfiguration configuration = LQBatchRenameUtilityConfiguration::make(Channel::dmg, bundle, {});
    const std::string name = configuration.appIdentity.displayName;
    EXPECT_EQ(configuration.shellBranding.titleText, name);
    EXPECT_EQ(bundle.string("LQBatchRenameFinderMenuTitle"), name);
    EXPECT_NE(name.find("Linux"), std::string::npos) << name;
    EXPECT_EQ(name.find("Mac"), std::string::npos) << name;
    // A missing build name passes here as empty text; BuiltInUpdateFactsDescribeALinuxSystem is
    // the test that requires one.
    EXPECT_EQ(configuration.appIdentity.buildName.value_or("").find("Mac"), std::string::npos);
}

// An address that does not parse stops start-up with what to fix: the key, the text, the file that
// gave it and what to put there instead.
TEST(LQBatchRenameUtilityConfiguration, AnAddressThatDoesNotParseNamesItsKeyItsFileAndTheRemedy) {
    // key and text are what the error must report, fromShell says which source must be blamed, and
    // remedy is a fragment of the advice that the user must see.
    struct Case {
        const char* name;
        Channel channel;
        std::string table;
        std::string shell;
        std::string key;
        std::string text;
        bool fromShell;
        const char* remedy;
    };
    for (const Case& c : std::vector<Case>{
             {"page in shell.json", Channel::dmg, "{}", R"({"UtilityProductURL":"https://exa mple.com"})",
              "UtilityProductURL", "https://exa mple.com", true, "https://"},
             {"service in shell.json", Channel::dmg, "{}", R"({"UtilityLogsURL":"not a url"})", "UtilityLogsURL",
              "not a url", true, "https://"},
             {"page in the information table", Channel::dmg, R"({"UtilitySupportURL":"https://exa mple.org/help"})", {}, "UtilitySupportURL",
              "https://exa mple.org/help", false, "重新安装"},
             {"store identifier in shell.json", Channel::appStore, "{}", R"({"UtilityAppStoreAppID":"12 34"})",
              "UtilityAppStoreAppID", "12 34", true, "数字编号"},
         }) {
        SCOPED_TRACE(c.name);
        try {
            // The throw unwinds makeWith, so its temporary folder is already gone in the handler;
            // the path in the error is compared as text and never opened.
            makeWith(c.channel, c.table, c.shell);
            ADD_FAILURE() << "the configuration was made";
        } catch (const LQBatchRenameUtilityConfiguration::InvalidAddress& invalid) {
            EXPECT_EQ(invalid.key(), c.key);
            // Containment is enough, so the reported text may be longer than the configured value,
            // as with a page address built around the identifier.
            EXPECT_NE(invalid.text().find(c.text), std::string::npos) << invalid.text();
            // rfind with start 0 can only match at the beginning, so this requires the fixed
            // message as a prefix and allows details after it.
            EXPECT_EQ(std::string(invalid.what()).rfind(LQBatchRenameUtilityConfiguration::invalidURLMessage, 0), 0u);
            // Compares two truth values, so it works both ways: a shell.json case must name that
            // file, and the table case must not.
            EXPECT_EQ(invalid.file().find("shell.json") != std::string::npos, c.fromShell) << invalid.file();
            const std::string message = invalid.userMessage();
            EXPECT_NE(message.find("“" + c.key + "”"), std::string::npos) << message;
            EXPECT_NE(message.find(c.text), std::string::npos) << message;
            EXPECT_NE(message.find("不是有效的网址"), std::string::npos) << message;
            EXPECT_NE(message.find(c.remedy), std::string::npos) << message;
            if (c.fromShell) EXPECT_NE(message.find(invalid.file()), std::string::npos) << message;
        }
    }
}

// The update facts the build sends and writes into the local feed describe this system: the lowest
// kernel release it needs is one this machine meets, and the package name names no other platform.
TEST(LQBatchRenameUtilityConfiguration, BuiltInUpdateFactsDescribeALinuxSystem) {
    const UtilityConfiguration direct = makeWith(Channel::dmg, "{}");
    // Both levels are optional and are dereferenced on the next line, so the test has to stop here
    // if either is missing.
    ASSERT_TRUE(direct.distribution.direct && direct.distribution.direct->minimumSystemVersion);
    const std::string minimum = *direct.distribution.direct->minimumSystemVersion;
    utsname system{};
    ASSERT_EQ(::uname(&system), 0);
    int needMajor = 0, needMinor = 0, haveMajor = 0, haveMinor = 0;
    // A result of 2 means that both numbers were read. Text after them is ignored, so a release
    // such as "6.8.0-45-generic" gives 6 and 8.
    ASSERT_EQ(std::sscanf(minimum.c_str(), "%d.%d", &needMajor, &needMinor), 2) << minimum;
    ASSERT_EQ(std::sscanf(system.release, "%d.%d", &haveMajor, &haveMinor), 2) << system.release;
    // Pairs compare the major number first: a minimum of 5.15 is met by kernel 6.2 although 15 is
    // greater than 2. Comparing the minor numbers separately would get this wrong.
    EXPECT_LE(std::pair(needMajor, needMinor), std::pair(haveMajor, haveMinor))
        << "minimum " << minimum << " above this kernel " << system.release;

    ASSERT_TRUE(direct.appIdentity.buildName);
    EXPECT_EQ(direct.appIdentity.buildName->find("Mac"), std::string::npos) << *direct.appIdentity.buildName;
    EXPECT_NE(direct.appIdentity.buildName->find("Linux"), std::string::npos) << *direct.appIdentity.buildName;
}

} // namespace
} // namespace LQBatchRename

namespace LQBatchRename {
namespace {

// A shell.json or bundle-info.json that is there but ignored is logged with its reason, and its notice
// says what was wrong and how to put it right; one that is read or absent says nothing.
struct IgnoredCase {
    const char* name;
    // A null pointer leaves the file out, and mode then has no effect.
    const char* bytes; // nothing: no file
    mode_t mode;
    const char* logged;
    // Null also selects the quiet branch of the test, where logged is not looked at.
    const char* advice; // nothing: no notice
    const char* file = "shell.json";
};

class IgnoredShellOverrides : public ::testing::TestWithParam<IgnoredCase> {};

TEST_P(IgnoredShellOverrides, AreLoggedAndToldWithTheirRemedy) {
    // Must exist before the configuration is made, because the overload used below is given no
    // path and finds its files under this home.
    TestSupport::ScopedHome home;
    // Installed ahead of the call so that lines logged while the files are being read are
    // captured.
    Fakes::ScopedRecordingLog log;
    const std::string folder = home / "XDG_CONFIG_HOME/LQBatchRename";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + GetParam().file;
    if (GetParam().bytes != nullptr) {
        std::ofstream(path) << GetParam().bytes;
        // The mode given to a new file depends on the umask of the test run, so it is set
        // outright; otherwise a strict umask could turn the 0644 cases into private files.
        ASSERT_EQ(::chmod(path.c_str(), GetParam().mode), 0);
    }
    // Starts unset, so a value afterwards can only have come from the call.
    std::optional<std::string> notice;
    (void)LQBatchRenameUtilityConfiguration::make(Channel::dmg, Infrastructure::LinuxFileSystemCalls::shared(), &notice);
    // Files that were accepted or absent must leave no trace in either place. The log is searched
    // for the file's name followed by "ignored", so unrelated lines do not fail the case.
    if (GetParam().advice == nullptr) {
        EXPECT_EQ(notice, std::nullopt);
        EXPECT_FALSE(log.anyMessageContains(std::string(GetParam().file) + " ignored"));
        return;
    }
    ASSERT_TRUE(notice.has_value());
    // The full path is required, not just the file name, so that the reader of the notice knows
    // which file to change.
    EXPECT_NE(notice->find(path), std::string::npos) << *notice;
    EXPECT_NE(notice->find(GetParam().advice), std::string::npos) << *notice;
    EXPECT_TRUE(log.anyMessageContains(GetParam().logged));
}

// Each failing row has a single fault: the 0644 rows hold valid JSON, and the broken ones are
// private, so the reason reported can't come from the other check. BundlePrivateWithANumber shows
// that a number among the values does not cause bundle-info.json to be ignored. Rows that name no
// file use shell.json.
INSTANTIATE_TEST_SUITE_P(
    Table, IgnoredShellOverrides,
    ::testing::Values(IgnoredCase{"DefaultUmask", R"({"Channel": "301"})", 0644,
                                  "shell.json ignored outcome=refused reason=open-permissions", "chmod 600"},
                      IgnoredCase{"BrokenJSON", R"({"Channel": "301")", 0600, "shell.json ignored outcome=malformed",
                                  "JSON 对象"},
                      IgnoredCase{"Private", R"({"Channel": "301"})", 0600, "", nullptr},
                      IgnoredCase{"Absent", nullptr, 0600, "", nullptr},
                      IgnoredCase{"BundleDefaultUmask", R"({"Channel": "301"})", 0644,
                                  "bundle-info.json ignored reason=open-permissions", "chmod 600", "bundle-info.json"},
                      IgnoredCase{"BundleBrokenJSON", R"({"Channel": )", 0600, "bundle-info.json ignored", "JSON 对象",
                                  "bundle-info.json"},
                      IgnoredCase{"BundlePrivateWithANumber", R"({"Channel": "301", "Count": 1})", 0600, "", nullptr,
                                  "bundle-info.json"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace LQBatchRename
