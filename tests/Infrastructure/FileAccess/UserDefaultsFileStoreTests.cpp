#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/NotificationBroadcasting.h"
#include "support/FakeFileSystemCalls.h"
#include "support/FaultLoop.h"
#include "support/RealFileSystemFixtures.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>

namespace LQBatchRename::Infrastructure {
namespace {

using ::LQBatchRename::TestSupport::forEachFailingCall;

using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;
using Testing::TemporaryFolder;
using Testing::namesIn;
using Testing::readFile;
using Testing::writeFile;

std::vector<std::string> namesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& name : namesIn(folder)) {
        if (name.rfind(prefix, 0) == 0) out.push_back(name);
    }
    return out;
}

TEST(UserDefaultsFilePaths, FollowTheConfigurationHome) {
    auto env = [](std::map<std::string, std::string> values) {
        return [values](std::string_view name) -> std::optional<std::string> {
            auto it = values.find(std::string(name));
            if (it == values.end()) return std::nullopt;
            return it->second;
        };
    };
    EXPECT_EQ(UserDefaultsFileStore::standardDomainPath(env({{"XDG_CONFIG_HOME", "/c"}, {"HOME", "/h"}})),
              "/c/LQBatchRename/defaults.json");
    EXPECT_EQ(UserDefaultsFileStore::standardDomainPath(env({{"XDG_CONFIG_HOME", "rel"}, {"HOME", "/h"}})),
              "/h/.config/LQBatchRename/defaults.json");
    EXPECT_EQ(UserDefaultsFileStore::standardDomainPath(env({{"XDG_CONFIG_HOME", ""}, {"HOME", "/h/"}})),
              "/h/.config/LQBatchRename/defaults.json");
    EXPECT_EQ(UserDefaultsFileStore::suitePath("group.lq.shared", env({{"XDG_CONFIG_HOME", "/c"}})),
              "/c/group.lq.shared/defaults.json");
}

class UserDefaultsFile : public ::testing::Test {
protected:
    TemporaryFolder dir;
    std::string folder = dir / "config/LQBatchRename";
    std::string file = folder + "/defaults.json";
};

TEST_F(UserDefaultsFile, StoresReadsAndRemovesValuesInOnePrivateFile) {
    UserDefaultsFileStore store(file, LinuxFileSystemCalls::shared());
    EXPECT_FALSE(store.value("a"));
    EXPECT_FALSE(Testing::exists(folder)) << "reading creates nothing";
    store.removeValue("a");

    JSONValue record(JSONObject{{"feature", "文件重命名"}, {"count", 3}});
    store.setValue("lqbatchrename.workbench-parameters.v1", record);
    store.setValue("b", JSONValue(true));
    EXPECT_EQ(store.value("lqbatchrename.workbench-parameters.v1"), record);

    // A second store over the same file sees every change at its next call.
    UserDefaultsFileStore other(file, LinuxFileSystemCalls::shared());
    EXPECT_EQ(other.value("b"), JSONValue(true));
    other.removeValue("b");
    EXPECT_FALSE(store.value("b"));

    EXPECT_EQ(readFile(file), R"({"lqbatchrename.workbench-parameters.v1":{"count":3,"feature":"文件重命名"}})");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(namesStartingWith(folder, "defaults.json.tmp-").empty());
}

// A document torn by an outside writer (or any text that is not a JSON object) reads as empty; it
// is kept aside byte for byte, and the next write starts a fresh document beside it.
// A start asks for many settings: a large document is read and parsed once while its file stays
// the same, and read again as soon as another writer replaced it.
TEST_F(UserDefaultsFile, ReadsAnUnchangedDocumentOnce) {
    {
        UserDefaultsFileStore writer(file, LinuxFileSystemCalls::shared());
        writer.setValue("large", JSONValue(std::string(512 * 1024, 'x')));
        writer.setValue("a", JSONValue(1));
    }
    Testing::FakeFileSystemCalls calls;
    UserDefaultsFileStore store(file, calls);
    const auto reads = [&] {
        const auto log = calls.log();
        return std::count(log.begin(), log.end(), "read");
    };
    ASSERT_EQ(store.value("a"), JSONValue(1));
    const auto firstReads = reads();
    ASSERT_GT(firstReads, 0);
    for (int i = 0; i < 15; ++i) ASSERT_EQ(store.value(i % 2 ? "a" : "b"), i % 2 ? std::optional(JSONValue(1)) : std::nullopt);
    EXPECT_EQ(reads(), firstReads) << "an unchanged document is not read again";

    UserDefaultsFileStore other(file, LinuxFileSystemCalls::shared());
    other.setValue("a", JSONValue(2));
    EXPECT_EQ(store.value("a"), JSONValue(2));
    EXPECT_GT(reads(), firstReads);
    other.removeValue("a");
    EXPECT_FALSE(store.value("a"));
}

TEST_F(UserDefaultsFile, KeepsATornDocumentAsideAndNeverOverwritesIt) {
    Testing::makeFolder(dir / "config", 0700);
    Testing::makeFolder(folder, 0700);
    for (std::string torn : {std::string(R"({"a":1,"b":{"c")"), std::string("[1,2]"), std::string("\x00\x01", 2)}) {
        writeFile(file, torn);
        UserDefaultsFileStore store(file, LinuxFileSystemCalls::shared());
        EXPECT_FALSE(store.value("a"));
        auto aside = namesStartingWith(folder, "defaults.json.corrupt-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readFile(folder + "/" + aside[0]), torn);
        EXPECT_FALSE(Testing::exists(file));
        ::unlink((folder + "/" + aside[0]).c_str());
    }

    // Something other than a file in its place (a FIFO would block a plain open) is set aside too.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_FALSE(UserDefaultsFileStore(file, LinuxFileSystemCalls::shared()).value("a"));
    EXPECT_FALSE(Testing::exists(file));
    for (const std::string& name : namesStartingWith(folder, "defaults.json.corrupt-")) ::unlink((folder + "/" + name).c_str());

    writeFile(file, R"({"keep":)");
    UserDefaultsFileStore store(file, LinuxFileSystemCalls::shared());
    store.setValue("c", JSONValue(2)); // the writer meets the damage first
    EXPECT_EQ(readFile(file), R"({"c":2})");
    auto aside = namesStartingWith(folder, "defaults.json.corrupt-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(folder + "/" + aside[0]), R"({"keep":)");

    // A temporary file left half-written by a writer that died is never read.
    writeFile(folder + "/defaults.json.tmp-0011223344556677", R"({"c":)");
    EXPECT_EQ(store.value("c"), JSONValue(2));
}

// A dotfile manager keeps the settings as a link the user owns to a file elsewhere: the file is
// read and replaced where it lies, the link stays, and nothing is reset.
TEST_F(UserDefaultsFile, FollowsTheUsersLinkAndReplacesTheFileItLeadsTo) {
    Testing::makeFolder(dir / "config", 0700);
    Testing::makeFolder(folder, 0700);
    Testing::makeFolder(dir / "dotfiles", 0700);
    const std::string target = dir / "dotfiles/defaults.json";
    writeFile(target, R"({"a":1})");
    struct Case {
        const char* name;
        std::string linkText;
    };
    for (const Case& c : {Case{"Absolute", target}, Case{"Relative", "../../dotfiles/defaults.json"}}) {
        SCOPED_TRACE(c.name);
        ::unlink(file.c_str());
        ASSERT_EQ(::symlink(c.linkText.c_str(), file.c_str()), 0);
        UserDefaultsFileStore store(file, LinuxFileSystemCalls::shared());
        int resets = 0;
        store.setResetObserver([&resets](const std::string&) { ++resets; });
        EXPECT_EQ(store.value("a"), JSONValue(1));
        store.setValue("b", JSONValue(std::string(c.name)));
        EXPECT_EQ(readFile(target), R"({"a":1,"b":")" + std::string(c.name) + R"("})");
        struct stat info {};
        ASSERT_EQ(::lstat(file.c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link stays a link";
        EXPECT_EQ(resets, 0);
        EXPECT_TRUE(namesStartingWith(folder, "defaults.json.corrupt-").empty());
        EXPECT_TRUE(namesStartingWith(dir / "dotfiles", "defaults.json.tmp-").empty());
    }

    // A link someone else owns is not followed: it is set aside, its target left alone.
    ::unlink(file.c_str());
    ASSERT_EQ(::symlink(target.c_str(), file.c_str()), 0);
    ASSERT_EQ(::lchown(file.c_str(), 65534, 65534), 0);
    UserDefaultsFileStore store(file, LinuxFileSystemCalls::shared());
    std::vector<std::string> resets;
    store.setResetObserver([&resets](const std::string& aside) { resets.push_back(aside); });
    store.setValue("c", JSONValue(3));
    EXPECT_EQ(readFile(file), R"({"c":3})");
    EXPECT_EQ(readFile(target), R"({"a":1,"b":"Relative"})");
    const auto aside = namesStartingWith(folder, "defaults.json.corrupt-");
    ASSERT_EQ(aside.size(), 1u);
    // The observer is told where the old document now lies.
    EXPECT_EQ(resets, std::vector<std::string>{folder + "/" + aside[0]});
}

// A socket or FIFO at the document's name is set aside like any other non-document, the user is
// told once, and saving goes on.
TEST_F(UserDefaultsFile, SetsAsideASocketOrFifoAndKeepsSaving) {
    Testing::makeFolder(dir / "config", 0700);
    Testing::makeFolder(folder, 0700);
    for (const char* kind : {"socket", "fifo"}) {
        SCOPED_TRACE(kind);
        int bound = -1;
        if (std::string(kind) == "socket") {
            bound = ::socket(AF_UNIX, SOCK_STREAM, 0);
            ASSERT_GE(bound, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            ASSERT_LT(file.size(), sizeof address.sun_path);
            std::copy(file.begin(), file.end(), address.sun_path);
            ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        } else {
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        }
        UserDefaultsFileStore store(file, LinuxFileSystemCalls::shared());
        int resets = 0;
        store.setResetObserver([&resets](const std::string&) { ++resets; });
        EXPECT_NO_THROW(store.setValue("a", JSONValue(1)));
        EXPECT_EQ(store.value("a"), JSONValue(1));
        EXPECT_EQ(readFile(file), R"({"a":1})");
        EXPECT_EQ(resets, 1);
        if (bound >= 0) ::close(bound);
        ::unlink(file.c_str());
        for (const std::string& name : namesStartingWith(folder, "defaults.json.corrupt-")) ::unlink((folder + "/" + name).c_str());
    }
}

// Two processes alternate read-modify-write cycles on one file, each adding its own keys, while a
// third keeps reading: every key of both survives, and no reader ever met a damaged document.
TEST_F(UserDefaultsFile, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int perWriter = 150;
    UserDefaultsFileStore(file, LinuxFileSystemCalls::shared()).setValue("start", JSONValue(0));
    auto spawn = [&](const std::function<int()>& body) {
        pid_t pid = ::fork();
        if (pid == 0) {
            int code = 1;
            try {
                code = body();
            } catch (...) {
            }
            ::_exit(code);
        }
        return pid;
    };
    auto writer = [&](std::string prefix) {
        return [this, prefix] {
            UserDefaultsFileStore store(file, LinuxFileSystemCalls::shared());
            for (int i = 0; i < perWriter; ++i) store.setValue(prefix + std::to_string(i), JSONValue(i));
            return 0;
        };
    };
    pid_t reader = spawn([this] {
        UserDefaultsFileStore store(file, LinuxFileSystemCalls::shared());
        for (int i = 0; i < 600; ++i) {
            if (!store.value("start")) return 2;
        }
        return 0;
    });
    pid_t first = spawn(writer("first."));
    pid_t second = spawn(writer("second."));
    for (pid_t pid : {first, second, reader}) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    UserDefaultsFileStore store(file, LinuxFileSystemCalls::shared());
    for (int i = 0; i < perWriter; ++i) {
        EXPECT_EQ(store.value("first." + std::to_string(i)), JSONValue(i));
        EXPECT_EQ(store.value("second." + std::to_string(i)), JSONValue(i));
    }
    EXPECT_TRUE(namesStartingWith(folder, "defaults.json.corrupt-").empty());
    EXPECT_TRUE(namesStartingWith(folder, "defaults.json.tmp-").empty());
}

// Failing each system call of a write in turn: the document on disk is always the old one or the
// new one, never damaged or missing, and the failure is reported.
TEST_F(UserDefaultsFile, AFailedWriteLeavesTheOldDocument) {
    UserDefaultsFileStore(file, LinuxFileSystemCalls::shared()).setValue("k", JSONValue("old"));
    std::string before = "old";
    forEachFailingCall<Testing::FakeFileSystemCalls>(EIO, [&](Testing::FakeFileSystemCalls& calls, int n, TestSupport::FaultLoopOutcome& outcome) {
        UserDefaultsFileStore store(file, calls);
        bool completed = true;
        try {
            store.setValue("k", JSONValue("new-" + std::to_string(n)));
        } catch (const UserDefaultsStoreError&) {
            completed = false;
        }
        const std::optional<std::string> text = readFile(file);
        ASSERT_TRUE(text) << n;
        const JSONValue document = BatchRenameCore::parseJSON(*text);
        const std::string stored = document.asObject().at("k").asString();
        if (completed) {
            // Only a failure of closing the synced temporary file may go unreported.
            EXPECT_TRUE(calls.failures() == 0 || calls.log().at(n) == "close") << n;
            EXPECT_EQ(stored, "new-" + std::to_string(n));
            before = stored;
            return;
        }
        // Only a failure after the rename (syncing the folder) may leave the new document.
        EXPECT_TRUE(stored == before || stored == "new-" + std::to_string(n)) << n << " " << stored;
        before = stored;
        EXPECT_TRUE(namesStartingWith(folder, "defaults.json.corrupt-").empty()) << n;
        outcome.completed = false;
    }, 100);
}

TEST(InProcessNotifications, ReachObserversOfTheNameUntilTheyAreRemoved) {
    auto centre = std::make_shared<InProcessNotificationBroadcaster>();
    int calls = 0;
    int others = 0;
    {
        NotificationObservation observation(centre, "lqbatchrename.remember-parameters.did-change", [&] { ++calls; });
        NotificationObservation other(centre, "other", [&] { ++others; });
        centre->post("lqbatchrename.remember-parameters.did-change");
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(others, 0);
    }
    centre->post("lqbatchrename.remember-parameters.did-change");
    EXPECT_EQ(calls, 1);

    // An observer that removes a later one during a post: the later one is not called.
    std::uint64_t later = 0;
    centre->addObserver("n", [&] { centre->removeObserver(later); });
    later = centre->addObserver("n", [&] { ++calls; });
    centre->post("n");
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace LQBatchRename::Infrastructure
