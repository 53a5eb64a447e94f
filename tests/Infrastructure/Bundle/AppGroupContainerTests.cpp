#include "Infrastructure/Bundle/AppGroupContainer.h"

#include "Packages/Support/FileSystemCalling.h"
#include "support/FakeFileSystemCalls.h"
#include "support/RequiredEnvironment.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace LQBatchRename::Infrastructure {
namespace {

using TestSupport::TemporaryFolder;

constexpr const char* kGroup = "com.qm.lqbatchrename.finder";

XDGAppGroupContainers::Environment environmentOf(std::map<std::string, std::string> values) {
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        auto it = values.find(std::string(name));
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

void makeFolder(const std::string& path, mode_t mode) {
    ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

mode_t modeOf(const std::string& path) {
    struct stat facts {};
    if (::lstat(path.c_str(), &facts) != 0) return 0;
    return facts.st_mode;
}

TEST(PrivateFolder, CreatesAMissingFolderWithOwnerOnlyAccessAndAcceptsItAgain) {
    TemporaryFolder folder;
    const std::string path = folder / "private";
    const mode_t previous = ::umask(0);
    const auto created = privateFolder(path + "/", LinuxFileSystemCalls::shared());
    ::umask(previous);
    ASSERT_EQ(created, path);
    EXPECT_TRUE(S_ISDIR(modeOf(path)));
    EXPECT_EQ(modeOf(path) & 07777, 0700u);
    EXPECT_EQ(privateFolder(path, LinuxFileSystemCalls::shared()), path);
}

TEST(PrivateFolder, RefusesWhatIsNotThisUsersPrivateFolder) {
    LQ_REQUIRE_ROOT("giving the folder to another owner needs root");
    struct Case {
        const char* name;
        std::function<void(const std::string& path, const TemporaryFolder& folder)> make;
        PrivateFolderRefusal refusal;
    };
    const Case cases[] = {
        {"LinkToAPrivateFolder",
         [](const std::string& path, const TemporaryFolder& folder) {
             makeFolder(folder / "target", 0700);
             ASSERT_EQ(::symlink((folder / "target").c_str(), path.c_str()), 0);
         },
         PrivateFolderRefusal::notAFolder},
        {"LinkToAnOpenFolder",
         [](const std::string& path, const TemporaryFolder& folder) {
             makeFolder(folder / "target", 0755);
             ASSERT_EQ(::symlink((folder / "target").c_str(), path.c_str()), 0);
         },
         PrivateFolderRefusal::notAFolder},
        {"OtherOwner",
         [](const std::string& path, const TemporaryFolder&) {
             makeFolder(path, 0755);
             ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
         },
         PrivateFolderRefusal::otherOwner},
        {"RegularFile", [](const std::string& path, const TemporaryFolder& folder) { folder.write("private", ""); (void)path; },
         PrivateFolderRefusal::notAFolder},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        const std::string path = folder / "private";
        c.make(path, folder);
        const mode_t before = modeOf(path);
        const mode_t targetBefore = modeOf(folder / "target");
        const PrivateFolderCheck check = checkPrivateFolder(path, LinuxFileSystemCalls::shared());
        EXPECT_EQ(check.folder, std::nullopt) << c.name;
        EXPECT_EQ(check.refusal, c.refusal) << c.name;
        EXPECT_EQ(check.path, path) << c.name;
        EXPECT_EQ(modeOf(path), before) << c.name << ": a refused folder is left as it was";
        EXPECT_EQ(modeOf(folder / "target"), targetBefore) << c.name << ": a link is never followed";
    }
}

// The default umask makes folders 0755: the user's own real folder is closed to others and used.
TEST(PrivateFolder, RepairsTheModeOfTheUsersOwnFolder) {
    for (const mode_t mode : {0755u, 0750u, 0701u, 0777u}) {
        TemporaryFolder folder;
        const std::string path = folder / "private";
        makeFolder(path, mode);
        EXPECT_EQ(privateFolder(path, LinuxFileSystemCalls::shared()), path) << std::oct << mode;
        EXPECT_EQ(modeOf(path) & 07777, 0700u) << std::oct << mode;
    }
}

TEST(PrivateFolder, RefusesPathsWithoutAFolderName) {
    TemporaryFolder folder;
    for (const std::string& path : {std::string(), std::string("relative/x"), folder / "..", folder / ".", std::string("/"),
                                    folder / "missing-parent/x"}) {
        EXPECT_EQ(privateFolder(path, LinuxFileSystemCalls::shared()), std::nullopt) << path;
    }
}

TEST(XDGAppGroupContainers, LiveInTheRuntimeFolderElseInTheStateFolder) {
    TemporaryFolder folder;
    makeFolder(folder / "run", 0700);
    makeFolder(folder / "state", 0700);
    makeFolder(folder / "home", 0700);
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        std::string expected;
    };
    const Case cases[] = {
        {"Runtime", {{"XDG_RUNTIME_DIR", folder / "run/"}, {"XDG_STATE_HOME", folder / "state"}}, folder / "run/" + kGroup},
        {"StateWhenRuntimeUnset", {{"XDG_STATE_HOME", folder / "state"}}, folder / "state/" + kGroup},
        {"StateWhenRuntimeRelative", {{"XDG_RUNTIME_DIR", "run"}, {"XDG_STATE_HOME", folder / "state"}},
         folder / "state/" + kGroup},
        {"HomeStateWhenBothUnset", {{"XDG_RUNTIME_DIR", ""}, {"XDG_STATE_HOME", "relative"}, {"HOME", folder / "home"}},
         folder / "home/.local/state/" + kGroup},
    };
    for (const Case& c : cases) {
        XDGAppGroupContainers containers(environmentOf(c.environment), LinuxFileSystemCalls::shared());
        EXPECT_EQ(containers.containerPath(kGroup), c.expected) << c.name;
        EXPECT_EQ(modeOf(c.expected) & 07777, 0700u) << c.name;
    }
    // The missing parts of the state folder are made private too.
    EXPECT_EQ(modeOf(folder / "home/.local") & 07777, 0700u);

    XDGAppGroupContainers homeless(environmentOf({}), LinuxFileSystemCalls::shared());
    EXPECT_EQ(homeless.containerPath(kGroup), std::nullopt);
}

TEST(XDGAppGroupContainers, RefusedRuntimeContainerGivesNothingRatherThanAnotherFolder) {
    TemporaryFolder folder;
    makeFolder(folder / "run", 0700);
    makeFolder(folder / "state", 0700);
    makeFolder(folder / "elsewhere", 0700);
    ASSERT_EQ(::symlink((folder / "elsewhere").c_str(), (folder / "run/" + kGroup).c_str()), 0);
    XDGAppGroupContainers containers(
        environmentOf({{"XDG_RUNTIME_DIR", folder / "run"}, {"XDG_STATE_HOME", folder / "state"}}),
        LinuxFileSystemCalls::shared());
    EXPECT_EQ(containers.containerPath(kGroup), std::nullopt);
    const PrivateFolderCheck check = containers.checkContainer(kGroup);
    EXPECT_EQ(check.refusal, PrivateFolderRefusal::notAFolder);
    EXPECT_EQ(check.path, folder / "run/" + kGroup);
    EXPECT_FALSE(TestSupport::exists(folder / "state/" + kGroup));
}

TEST(XDGAppGroupContainers, GroupMustBeOnePlainComponent) {
    TemporaryFolder folder;
    XDGAppGroupContainers containers(environmentOf({{"XDG_RUNTIME_DIR", folder.path()}}), LinuxFileSystemCalls::shared());
    for (const std::string& group : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                                     std::string("../escape"), std::string("a\0b", 3)}) {
        EXPECT_EQ(containers.containerPath(group), std::nullopt) << group;
    }
    EXPECT_FALSE(TestSupport::exists(folder.path() + "/../escape"));
}

TEST(XDGAppGroupContainers, FailedCallsGiveNothing) {
    TemporaryFolder folder;
    for (const char* operation : {"openAt", "makeDirectoryAt", "statAt"}) {
        Testing::FakeFileSystemCalls calls;
        calls.failEvery(operation, EACCES);
        XDGAppGroupContainers containers(environmentOf({{"XDG_RUNTIME_DIR", folder.path()}}), calls);
        EXPECT_EQ(containers.containerPath(std::string(kGroup) + operation), std::nullopt) << operation;
    }
}

} // namespace
} // namespace LQBatchRename::Infrastructure
