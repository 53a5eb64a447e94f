#include "UtilityPackage/Utility/Configuration/UtilityShellOverrides.h"

#include "Packages/Support/FileSystemCalling.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>

namespace Utility {
namespace {

using LQBatchRename::Infrastructure::LinuxFileSystemCalls;
using LQBatchRename::TestSupport::TemporaryFolder;
using Outcome = UtilityShellOverrides::Outcome;

// Writes `bytes` to shell.json in `folder` with `mode`; answers its path.
std::string writeOverrides(const TemporaryFolder& folder, const std::string& bytes, mode_t mode = 0600) {
    const std::string path = folder.write("shell.json", bytes);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
}

UtilityShellOverrides readAsOwner(const std::string& path) {
    return UtilityShellOverrides::read(path, ::geteuid(), LinuxFileSystemCalls::shared());
}

TEST(UtilityShellOverrides, TrimsValuesAndDropsEmptyAndUnexpandedOnes) {
    TemporaryFolder folder;
    const auto overrides = readAsOwner(writeOverrides(folder, R"json({
        "UtilityWCKey": "  KEY0123456789ABCDEFG\n",
        "Channel": "\u3000301\t",
        "UtilityGID": "   ",
        "UtilityBuildName": "",
        "UtilityWSSKey": "$(UTILITY_WSS_KEY)",
        "UtilityProductURL": "https://www.example.com/$(PRODUCT)"
    })json"));
    ASSERT_EQ(overrides.outcome(), Outcome::loaded);
    const std::map<std::string, std::string, std::less<>> expected{{"Channel", "301"},
                                                                   {"UtilityWCKey", "KEY0123456789ABCDEFG"}};
    EXPECT_EQ(overrides.values(), expected);
    EXPECT_EQ(overrides.value("Channel"), "301");
    EXPECT_EQ(overrides.value("UtilityGID"), std::nullopt);
    EXPECT_EQ(overrides.value("UtilityGID", "131"), "131");
    EXPECT_EQ(overrides.value("UtilityWSSKey", "built-in"), "built-in");
}

TEST(UtilityShellOverrides, MissingFileLeavesTheBuiltInValues) {
    TemporaryFolder folder;
    const auto overrides = readAsOwner(folder / "shell.json");
    EXPECT_EQ(overrides.outcome(), Outcome::missing);
    EXPECT_TRUE(overrides.values().empty());
}

// The file may hold the signing keys: only the user's own regular file, closed to everyone else,
// and small, is read; anything else counts as empty as a whole.
struct RefusalCase {
    const char* name;
    std::function<std::string(const TemporaryFolder&)> make; // answers the path to read
    Outcome outcome;
    uid_t ownerOffset = 0; // the reader expects geteuid() + this
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class RefusedFiles : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedFiles, ReadAsEmpty) {
    TemporaryFolder folder;
    const std::string path = GetParam().make(folder);
    const auto overrides =
        UtilityShellOverrides::read(path, ::geteuid() + GetParam().ownerOffset, LinuxFileSystemCalls::shared());
    EXPECT_EQ(overrides.outcome(), GetParam().outcome);
    EXPECT_TRUE(overrides.values().empty());
}

const std::string kOneValue = R"({"Channel": "301"})";

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedFiles,
    ::testing::Values(
        RefusalCase{"ReadableByOthers", [](const auto& f) { return writeOverrides(f, kOneValue, 0644); },
                    Outcome::refused},
        RefusalCase{"ReadableByGroup", [](const auto& f) { return writeOverrides(f, kOneValue, 0640); },
                    Outcome::refused},
        RefusalCase{"WritableByOthers", [](const auto& f) { return writeOverrides(f, kOneValue, 0602); },
                    Outcome::refused},
        RefusalCase{"AnotherUsersFile", [](const auto& f) { return writeOverrides(f, kOneValue); }, Outcome::refused,
                    1},
        RefusalCase{"SymbolicLink",
                    [](const auto& f) {
                        const std::string target = writeOverrides(f, kOneValue);
                        const std::string link = f / "link.json";
                        EXPECT_EQ(::symlink(target.c_str(), link.c_str()), 0);
                        return link;
                    },
                    Outcome::refused},
        RefusalCase{"Folder",
                    [](const auto& f) {
                        const std::string path = f / "shell.json";
                        EXPECT_EQ(::mkdir(path.c_str(), 0700), 0);
                        return path;
                    },
                    Outcome::refused},
        RefusalCase{"FIFOWithoutWriter",
                    [](const auto& f) {
                        const std::string path = f / "shell.json";
                        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
                        return path;
                    },
                    Outcome::refused},
        RefusalCase{"OneByteOver64KiB",
                    [](const auto& f) {
                        std::string bytes = R"({"Channel": ")";
                        bytes += std::string(UtilityShellOverrides::maximumBytes - bytes.size() - 2 + 1, 'x');
                        bytes += "\"}";
                        return writeOverrides(f, bytes);
                    },
                    Outcome::refused},
        RefusalCase{"NotAnObject", [](const auto& f) { return writeOverrides(f, R"(["Channel", "301"])"); },
                    Outcome::malformed},
        RefusalCase{"NumberValue", [](const auto& f) { return writeOverrides(f, R"({"Channel": "301", "UtilityGID": 131})"); },
                    Outcome::malformed},
        RefusalCase{"NestedObject", [](const auto& f) { return writeOverrides(f, R"({"Channel": {"a": "b"}})"); },
                    Outcome::malformed},
        RefusalCase{"DuplicateKey", [](const auto& f) { return writeOverrides(f, R"({"Channel": "1", "Channel": "2"})"); },
                    Outcome::malformed},
        RefusalCase{"BrokenJSON", [](const auto& f) { return writeOverrides(f, R"({"Channel": "301")"); },
                    Outcome::malformed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UtilityShellOverrides, ReadsAFileOfExactly64KiBAndAReadOnlyOne) {
    TemporaryFolder folder;
    std::string bytes = R"({"Channel": ")";
    bytes += std::string(UtilityShellOverrides::maximumBytes - bytes.size() - 2, 'x');
    bytes += "\"}";
    ASSERT_EQ(bytes.size(), UtilityShellOverrides::maximumBytes);
    EXPECT_EQ(readAsOwner(writeOverrides(folder, bytes)).outcome(), Outcome::loaded);
    EXPECT_EQ(readAsOwner(writeOverrides(folder, kOneValue, 0400)).value("Channel"), "301");
}

TEST(UtilityShellOverrides, LivesUnderTheUsersConfigurationFolder) {
    const auto pathWith = [](std::map<std::string, std::string> variables) {
        return UtilityShellOverrides::defaultPath([variables](std::string_view name) -> std::optional<std::string> {
            const auto found = variables.find(std::string(name));
            if (found == variables.end()) return std::nullopt;
            return found->second;
        });
    };
    EXPECT_EQ(pathWith({{"XDG_CONFIG_HOME", "/cfg/"}, {"HOME", "/home/u"}}), "/cfg/LQBatchRename/shell.json");
    EXPECT_EQ(pathWith({{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/home/u"}}),
              "/home/u/.config/LQBatchRename/shell.json");
    EXPECT_EQ(pathWith({{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u/"}}), "/home/u/.config/LQBatchRename/shell.json");
    EXPECT_EQ(pathWith({{"HOME", "relative"}}), std::nullopt);
    EXPECT_EQ(pathWith({}), std::nullopt);
}

} // namespace
} // namespace Utility
