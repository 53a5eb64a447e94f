#include "Infrastructure/Bundle/BundleInformation.h"

#include "Packages/Support/FileSystemCalling.h"
#include "support/FakeFileSystemCalls.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace LQBatchRename::Infrastructure {
namespace {

using BatchRenameCore::JSONValue;
using TestSupport::TemporaryFolder;

BundleInformation::Environment bundleInformationEnvironmentOf(std::map<std::string, std::string> values) {
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        auto it = values.find(std::string(name));
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

class BundleInformationTest : public ::testing::Test {
protected:
    BundleInformationTest() { std::filesystem::create_directories(folder / "config/LQBatchRename"); }

    BundleInformation application() {
        return BundleInformation::application(bundleInformationEnvironmentOf({{"XDG_CONFIG_HOME", folder / "config"}}),
                                              LinuxFileSystemCalls::shared());
    }
    void writeOverride(const std::string& text, mode_t mode = 0600) {
        const std::string file = folder.write("config/LQBatchRename/bundle-info.json", text);
        ::chmod(file.c_str(), mode);
    }

    TemporaryFolder folder;
};

TEST_F(BundleInformationTest, BothProgramsCarryTheSameSchemeAndAppGroupAndTheApplicationsName) {
    const auto environment = bundleInformationEnvironmentOf({{"XDG_CONFIG_HOME", folder / "config"}});
    const BundleInformation app = BundleInformation::application(environment, LinuxFileSystemCalls::shared());
    const BundleInformation helper = BundleInformation::finderExtension(environment, LinuxFileSystemCalls::shared());

    EXPECT_EQ(app.identifier(), "com.qm.lqbatchrename");
    EXPECT_EQ(helper.identifier(), "com.qm.lqbatchrename.findersync");
    for (const BundleInformation* bundle : {&app, &helper}) {
        EXPECT_EQ(bundle->string("LQBatchRenameFinderURLScheme"), "lqbatchrename");
        EXPECT_EQ(bundle->string("LQBatchRenameFinderSettingsAppGroup"), "com.qm.lqbatchrename.finder");
        EXPECT_EQ(bundle->string("LQBatchRenameFinderMenuTitle"), std::string(BundleInformation::productDisplayName));
        EXPECT_EQ(bundle->string("CFBundleDisplayName"), std::string(BundleInformation::productDisplayName));
        EXPECT_EQ(bundle->overrideFilePath(), folder / "config/LQBatchRename/bundle-info.json");
    }
}

TEST_F(BundleInformationTest, ExecutablePathIsTheRunningProgramReadThroughTheCalls) {
    EXPECT_EQ(application().executablePath(), std::filesystem::read_symlink("/proc/self/exe").string());

    Testing::FakeFileSystemCalls calls;
    calls.failEvery("readLinkAt", EACCES);
    const BundleInformation bundle = BundleInformation::application(bundleInformationEnvironmentOf({}), calls);
    EXPECT_EQ(bundle.executablePath(), "");
}

TEST_F(BundleInformationTest, OverrideFileFollowsTheConfigurationHome) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::string expected;
    };
    const Case cases[] = {
        {{{"XDG_CONFIG_HOME", "/cfg/"}, {"HOME", "/home/u"}}, "/cfg/LQBatchRename/bundle-info.json"},
        {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.config/LQBatchRename/bundle-info.json"},
        {{{"XDG_CONFIG_HOME", "relative/cfg"}, {"HOME", "/home/u"}}, "/home/u/.config/LQBatchRename/bundle-info.json"},
        {{{"HOME", "/home/u"}}, "/home/u/.config/LQBatchRename/bundle-info.json"},
    };
    for (const Case& c : cases) {
        const auto bundle = BundleInformation::finderExtension(bundleInformationEnvironmentOf(c.environment), LinuxFileSystemCalls::shared());
        EXPECT_EQ(bundle.overrideFilePath(), c.expected);
    }
}

TEST_F(BundleInformationTest, OverrideFileIsReadAfreshAtEveryLookupKeyByKey) {
    const BundleInformation bundle = application();
    writeOverride(R"({"LQBatchRenameFinderURLScheme": "first", "Other": 3})");
    EXPECT_EQ(bundle.string("LQBatchRenameFinderURLScheme"), "first");
    EXPECT_EQ(bundle.object("Other"), JSONValue(3));
    // Keys the file does not hold keep their built-in values.
    EXPECT_EQ(bundle.string("LQBatchRenameFinderSettingsAppGroup"), "com.qm.lqbatchrename.finder");

    writeOverride(R"({"LQBatchRenameFinderURLScheme": "second"})");
    EXPECT_EQ(bundle.string("LQBatchRenameFinderURLScheme"), "second");
    EXPECT_EQ(bundle.object("Other"), std::nullopt);

    std::filesystem::remove(bundle.overrideFilePath());
    EXPECT_EQ(bundle.string("LQBatchRenameFinderURLScheme"), "lqbatchrename");
}

TEST_F(BundleInformationTest, UnusableOverrideFileCountsAsEmpty) {
    const BundleInformation bundle = application();
    const std::string key = "LQBatchRenameFinderURLScheme";
    const std::string tooLarge =
        R"({"LQBatchRenameFinderURLScheme": "big")" + std::string(BundleInformation::maximumOverrideBytes, ' ') + "}";
    for (const std::string& text : {std::string(R"(["not", "an", "object"])"), std::string("{broken"),
                                    std::string(R"({"a": 1, "a": 2, "LQBatchRenameFinderURLScheme": "dup"})"), tooLarge}) {
        writeOverride(text);
        EXPECT_EQ(bundle.string(key), "lqbatchrename") << text.substr(0, 60);
    }

    // A FIFO in the file's place is not waited on.
    std::filesystem::remove(bundle.overrideFilePath());
    ASSERT_EQ(::mkfifo(bundle.overrideFilePath().c_str(), 0600), 0);
    EXPECT_EQ(bundle.string(key), "lqbatchrename");
}

// The file can name the update key and the service's address: only the user's own private file
// counts, as for shell.json.
TEST_F(BundleInformationTest, AnOverrideFileOthersCanReachOrThatIsNotTheUsersOwnCountsAsEmpty) {
    const BundleInformation bundle = application();
    const std::string key = "LQBatchRenameFinderURLScheme";
    const std::string text = R"({"LQBatchRenameFinderURLScheme": "hostile"})";
    for (const mode_t mode : {0644, 0640, 0604, 0620, 0602, 0666}) {
        writeOverride(text, mode);
        EXPECT_EQ(bundle.string(key), "lqbatchrename") << std::oct << mode;
    }
    writeOverride(text, 0600);
    EXPECT_EQ(bundle.string(key), "hostile");
    ASSERT_EQ(::chown(bundle.overrideFilePath().c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)), 0);
    EXPECT_EQ(bundle.string(key), "lqbatchrename") << "another user's file";

    // A link in the file's place is not followed, even to a private file of the user's.
    std::filesystem::remove(bundle.overrideFilePath());
    const std::string target = folder.write("private.json", text);
    ::chmod(target.c_str(), 0600);
    std::filesystem::create_symlink(target, bundle.overrideFilePath());
    EXPECT_EQ(bundle.string(key), "lqbatchrename") << "a link";
}

TEST_F(BundleInformationTest, TrimmedStringTrimsWhiteSpaceAndLineBreaksOrFallsBack) {
    struct Case {
        const char* name;
        std::string json; // the override's value for the key
        std::string expected;
    };
    const Case cases[] = {
        {"Plain", R"("custom")", "custom"},
        {"AsciiSpaceAndBreaks", R"(" \t\r\n custom scheme \n\u000b\f")", "custom scheme"},
        {"UnicodeSpaces", R"("\u3000\u00a0\u2028custom\u0085\u2029\u202f")", "custom"},
        {"InnerSpacesKept", R"("  a  b  ")", "a  b"},
        {"SpacesOnly", R"(" \n\t\u3000 ")", "fallback"},
        {"Empty", R"("")", "fallback"},
        {"NotAString", R"(42)", "fallback"},
        {"Null", R"(null)", "fallback"},
    };
    const BundleInformation bundle = application();
    for (const Case& c : cases) {
        writeOverride(R"({"Key": )" + c.json + "}");
        EXPECT_EQ(bundle.trimmedString("Key", "fallback"), c.expected) << c.name;
    }
    std::filesystem::remove(bundle.overrideFilePath());
    EXPECT_EQ(bundle.trimmedString("Key", "fallback"), "fallback") << "Absent";
    // A value that is a string is answered as stored by string(), trimmed only by trimmedString().
    writeOverride(R"({"Key": " x "})");
    EXPECT_EQ(bundle.string("Key"), " x ");
}

} // namespace
} // namespace LQBatchRename::Infrastructure
