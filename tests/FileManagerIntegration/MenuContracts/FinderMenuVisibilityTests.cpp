/*
 * Checks how the stored hidden flag is read and how changes to it are noticed. The flag lives in a
 * group's defaults.json; isHidden and isEnabled read it either through a store handed in or
 * through the file found under XDG_CONFIG_HOME. The observer watches that file and merely calls
 * back, so FlagRecorder reads the flag again on each call and wakes the waiting test. The flag is
 * stored as "hidden" but recorded as "enabled", so a stored false is awaited as true.
 */
#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderMenuContracts.h"
#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderMenuVisibilityObserver.h"

#include "Infrastructure/Bundle/BundleInformation.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/FakeFileSystemCalls.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

namespace LQBatchRename {
namespace {

using BatchRenameCore::JSONValue;
using Infrastructure::UserDefaultsFileStore;
namespace Visibility = LQBatchRenameFinderMenuVisibility;

// Serves both as the expected default group and as the name of the folder that holds the suite
// under the configuration home.
constexpr const char* kFinderMenuVisibilityGroup = "com.qm.lqbatchrename.finder";

// A store in memory whose reads can be made to throw. Tests fill `values` directly, without going
// through setValue.
class MemoryDefaults final : public Infrastructure::KeyValueStoring {
public:
    std::optional<JSONValue> value(std::string_view key) override {
        // Comes before the lookup, so a failing store throws even when it holds the key.
        if (failing) throw std::runtime_error("unreadable");
        auto it = values.find(std::string(key));
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    void setValue(std::string_view key, const JSONValue& value) override { values[std::string(key)] = value; }
    void removeValue(std::string_view key) override { values.erase(std::string(key)); }

    std::map<std::string, JSONValue> values;
    bool failing = false;
};

// Points XDG_CONFIG_HOME at a fresh folder for the test, and back afterwards.
class ConfigurationHome {
public:
    ConfigurationHome() {
        // Copied into a string because the pointer from getenv may not survive the setenv below.
        // If the variable was unset, m_previous stays empty and the destructor unsets it again
        // instead of leaving an empty value.
        if (const char* previous = std::getenv("XDG_CONFIG_HOME")) m_previous = previous;
        ::setenv("XDG_CONFIG_HOME", (m_folder / "config").c_str(), 1);
    }
    ~ConfigurationHome() {
        if (m_previous) ::setenv("XDG_CONFIG_HOME", m_previous->c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
    }
    const TestSupport::TemporaryFolder& folder() const { return m_folder; }

private:
    // Built before the constructor body uses its path, and destroyed after the destructor body has
    // put the environment back.
    TestSupport::TemporaryFolder m_folder;
    std::optional<std::string> m_previous;
};

TEST(FinderMenuVisibility, AppGroupIsTheConfiguredOneTrimmedElseTheDefault) {
    const auto bundle = [](BatchRenameCore::JSONObject table) {
        return Infrastructure::BundleInformation("com.qm.test", "/opt/test", std::move(table), "",
                                                 Infrastructure::LinuxFileSystemCalls::shared());
    };
    EXPECT_EQ(Visibility::appGroupIdentifier(bundle({{"LQBatchRenameFinderSettingsAppGroup", "\tgroup.x \n"}})), "group.x");
    // A blank group trims to empty and gives the default, just as a missing key does.
    EXPECT_EQ(Visibility::appGroupIdentifier(bundle({{"LQBatchRenameFinderSettingsAppGroup", " "}})), kFinderMenuVisibilityGroup);
    EXPECT_EQ(Visibility::appGroupIdentifier(bundle({})), kFinderMenuVisibilityGroup);
    EXPECT_EQ(Visibility::didChangeNotification(), "com.qm.lqbatchrename.finder.menu-visibility.v1");
}

TEST(FinderMenuVisibility, BothReadersAgreeAndAnythingButAStoredFalseHidesTheMenu) {
    struct Case {
        const char* name;
        std::optional<JSONValue> stored;
        bool failing;
        bool hidden;
    };
    // The check is on type as well as value: the string "false" and the integer 0 both hide the
    // menu. The last row stores false yet expects hidden, since the read throws.
    const Case cases[] = {
        {"StoredFalse", JSONValue(false), false, false},
        {"StoredTrue", JSONValue(true), false, true},
        {"Absent", std::nullopt, false, true},
        {"NotABoolean", JSONValue("false"), false, true},
        {"Integer", JSONValue(0), false, true},
        {"Unreadable", JSONValue(false), true, true},
    };
    for (const Case& c : cases) {
        MemoryDefaults defaults;
        if (c.stored) defaults.values[std::string(Visibility::hiddenKey)] = *c.stored;
        defaults.failing = c.failing;
        EXPECT_EQ(Visibility::isHidden(kFinderMenuVisibilityGroup, defaults), c.hidden) << c.name;
        EXPECT_EQ(Visibility::isEnabled(kFinderMenuVisibilityGroup, defaults), !c.hidden) << c.name;
    }
}

TEST(FinderMenuVisibility, WithoutAStoreTheAppGroupSuiteIsRead) {
    ConfigurationHome home;
    Infrastructure::FileSystemCalling& real = Infrastructure::LinuxFileSystemCalls::shared();
    EXPECT_TRUE(Visibility::isHidden(kFinderMenuVisibilityGroup, real));
    EXPECT_FALSE(Visibility::isEnabled(kFinderMenuVisibilityGroup, real));

    UserDefaultsFileStore suite(home.folder() / "config/" + kFinderMenuVisibilityGroup + "/defaults.json", real);
    // Stops the test if the two paths differ, because the write below would then land in a file
    // that the readers do not look at.
    ASSERT_EQ(suite.filePath(), UserDefaultsFileStore::suitePath(kFinderMenuVisibilityGroup));
    suite.setValue(Visibility::hiddenKey, JSONValue(false));
    EXPECT_FALSE(Visibility::isHidden(kFinderMenuVisibilityGroup, real));
    EXPECT_TRUE(Visibility::isEnabled(kFinderMenuVisibilityGroup, real));
    // The suite is read through the calls given: one that fails there reads as hidden.
    for (int n = 0; n < 2; ++n) {
        Infrastructure::Testing::FakeFileSystemCalls failing;
        // The suite holds false by now, so a hidden reading here can come from the injected error
        // alone.
        failing.failAt(n, EIO);
        EXPECT_TRUE(Visibility::isHidden(kFinderMenuVisibilityGroup, failing)) << "failing call " << n;
        // Shows that the planned failure was really reached during the read.
        EXPECT_EQ(failing.failures(), 1) << "failing call " << n;
    }
    // Another group's suite is another file.
    EXPECT_TRUE(Visibility::isHidden("com.qm.other", real));

    // A suite that cannot be opened reads as hidden: a group that names no single folder, a
    // file that is not JSON.
    EXPECT_TRUE(Visibility::isHidden("../" + std::string(kFinderMenuVisibilityGroup), real));
    EXPECT_TRUE(Visibility::isHidden("", real));
    // Puts broken JSON where a valid false was stored, so hidden now results from the failed parse
    // and not from a missing file.
    home.folder().write("config/" + std::string(kFinderMenuVisibilityGroup) + "/defaults.json", "{torn");
    EXPECT_TRUE(Visibility::isHidden(kFinderMenuVisibilityGroup, real));
    EXPECT_FALSE(Visibility::isEnabled(kFinderMenuVisibilityGroup, real));
}

// Records what the observer read each time it was called, and waits for a value.
class FlagRecorder {
public:
    // Keeps a reference, so the suite must outlive the recorder.
    explicit FlagRecorder(Infrastructure::KeyValueStoring& suite) : m_suite(suite) {}

    void operator()() {
        // The suite is read before the lock is taken, which keeps file access out of the section
        // that the waiting test needs.
        const bool enabled = Visibility::isEnabled(kFinderMenuVisibilityGroup, m_suite);
        {
            std::scoped_lock lock(m_mutex);
            m_latest = enabled;
            ++m_calls;
        }
        // Notifies after the lock is released, so a woken waiter does not block on it at once.
        m_changed.notify_all();
    }
    // Whether the observer read `enabled` within a generous deadline.
    bool waitFor(bool enabled) {
        std::unique_lock lock(m_mutex);
        // The predicate is tested before sleeping, so a call that has already happened counts. It
        // looks at the latest reading alone; earlier ones may be overwritten unseen.
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_latest == enabled; });
    }
    // Whether the observer was called again within a generous deadline.
    bool waitForCallAfter(int calls) {
        std::unique_lock lock(m_mutex);
        // Needed where the flag does not change and waitFor would succeed without any new call.
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_calls > calls; });
    }
    int calls() {
        std::scoped_lock lock(m_mutex);
        return m_calls;
    }

private:
    Infrastructure::KeyValueStoring& m_suite;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Empty until the first call, and so equal to neither true nor false: waitFor(false) cannot
    // pass before the observer has called.
    std::optional<bool> m_latest;
    int m_calls = 0;
};

TEST(InotifyFinderMenuVisibilityObserver, CallsTheObserverWhenTheSuiteIsWrittenReplacedOrRemoved) {
    TestSupport::TemporaryFolder folder;
    const std::string suitePath = folder / "config/group/defaults.json";
    UserDefaultsFileStore suite(suitePath, Infrastructure::LinuxFileSystemCalls::shared());
    FlagRecorder recorder(suite);
    // Declared after the recorder and the suite, so it is destroyed first and its callback never
    // outlives what it uses.
    InotifyFinderMenuVisibilityObserver observer(suitePath);
    ASSERT_TRUE(observer.start([&] { recorder(); }));
    // The folder is made for the watch, private as the store makes it.
    EXPECT_TRUE(std::filesystem::is_directory(folder / "config/group"));

    // The store replaces the file by an atomic rename.
    suite.setValue(Visibility::hiddenKey, JSONValue(false));
    EXPECT_TRUE(recorder.waitFor(true));
    suite.setValue(Visibility::hiddenKey, JSONValue(true));
    EXPECT_TRUE(recorder.waitFor(false));

    // A write in place (an editor, another writer).
    std::ofstream(suitePath, std::ios::trunc) << R"({"finder-menu-hidden": false})";
    // The temporary stream closes at the end of its statement, which flushes the text. Waiting for
    // true passes over any reading taken while the file was still truncated.
    EXPECT_TRUE(recorder.waitFor(true));

    // The file removed: the flag reads hidden again.
    std::filesystem::remove(suitePath);
    EXPECT_TRUE(recorder.waitFor(false));

    // The whole folder removed: the watch follows the folder that takes its place.
    const int before = recorder.calls();
    std::filesystem::remove_all(folder / "config/group");
    // The flag already read hidden before the folder went, so only the call count can show that
    // the removal was noticed. Waiting here also keeps the removal apart from the write that
    // follows.
    EXPECT_TRUE(recorder.waitForCallAfter(before));
    suite.setValue(Visibility::hiddenKey, JSONValue(false));
    EXPECT_TRUE(recorder.waitFor(true));

    observer.stop();
}

TEST(InotifyFinderMenuVisibilityObserver, OneObservationAtATimeAndStopEndsIt) {
    TestSupport::TemporaryFolder folder;
    const std::string suitePath = folder / "group/defaults.json";
    UserDefaultsFileStore suite(suitePath, Infrastructure::LinuxFileSystemCalls::shared());
    FlagRecorder first(suite);
    FlagRecorder second(suite);
    {
        InotifyFinderMenuVisibilityObserver observer(suitePath);
        ASSERT_TRUE(observer.start([&] { first(); }));
        // A second start while observing is refused and leaves the running observation as it is.
        EXPECT_FALSE(observer.start([&] { second(); }));
        observer.stop();
        // Stopping twice must do no harm, and the observer can be started again afterwards.
        observer.stop();

        ASSERT_TRUE(observer.start([&] { second(); }));
        suite.setValue(Visibility::hiddenKey, JSONValue(false));
        EXPECT_TRUE(second.waitFor(true));
        // Destroyed while observing: the thread is joined and its descriptors closed.
    }
    // The first observation ended before anything was written, so its callback must not have run.
    // The observer is gone by this point, so the count can no longer change.
    EXPECT_EQ(first.calls(), 0);
}

TEST(InotifyFinderMenuVisibilityObserver, RefusesToStartWhereTheFolderCannotBeMade) {
    TestSupport::TemporaryFolder folder;
    folder.write("file", "");
    // "file" is a regular file, so no folder can be made beneath it, and start must answer false.
    InotifyFinderMenuVisibilityObserver observer(folder / "file/group/defaults.json");
    EXPECT_FALSE(observer.start([] {}));
}

} // namespace
} // namespace LQBatchRename
