/*
 * Gives the test program a throwaway home by rewriting environment variables from one global
 * object. That object makes a temporary root as the program loads, and its destructor removes the
 * root at exit. A test listener switches to a new home before each test through the same beginRoad
 * that tests can call themselves. The static functions at the end forward to the object, whose
 * mutex guards the current home.
 */
#include "EndToEndHome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include <sys/stat.h>

namespace LQBatchRename::Testing {
namespace {

namespace fs = std::filesystem;

class TemporaryHome {
public:
    TemporaryHome() {
        // mkdtemp replaces the X's in place, so afterwards the pattern holds the real path.
        std::string pattern = (fs::temp_directory_path() / "lqbatchrename-e2e-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        m_root = pattern;
        // The runtime folder is the session's: one for the whole program, private to its user, as
        // the session manager makes it.
        fs::create_directories(m_root + "/runtime");
        ::chmod((m_root + "/runtime").c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", (m_root + "/runtime").c_str(), 1);
        // Only the temporary home's own desktop and data folders (no system-wide ones).
        ::setenv("XDG_DATA_DIRS", (m_root + "/system-data").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (m_root + "/system-config").c_str(), 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        // Needs m_root set. Makes "1-program", so the variables already name a real folder before
        // the first test.
        beginRoad("program");
    }
    ~TemporaryHome() {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    // The counter keeps names distinct when a test repeats: as third road, "Suite/0.Case" becomes
    // "3-Suite-0-Case".
    void beginRoad(const std::string& road) {
        std::lock_guard lock(m_mutex);
        std::string name = std::to_string(++m_roads) + "-";
        for (const char c : road) name += (c == '/' || c == '.') ? '-' : c;
        // The parent of ".../2-x/home" is the whole road folder. It is removed only after point()
        // has moved the variables away from it; it is empty only on the constructor's call.
        const std::string previous = m_home.empty() ? std::string() : fs::path(m_home).parent_path().string();
        point(m_root + "/homes/" + name + "/home");
        if (!previous.empty()) {
            std::error_code ignored;
            fs::remove_all(previous, ignored);
        }
    }
    void adopt(const std::string& home) {
        std::lock_guard lock(m_mutex);
        point(home);
    }
    std::string home() const {
        std::lock_guard lock(m_mutex);
        return m_home;
    }
    const std::string& root() const { return m_root; }

private:
    // The caller holds m_mutex, which is not recursive, so home() must not be called from here.
    // Folders that exist are left as they are, which lets adopt keep another process's data.
    void point(const std::string& home) {
        m_home = home;
        fs::create_directories(m_home + "/Desktop");
        const struct {
            const char* name;
            std::string value;
        } variables[] = {
            {"HOME", m_home},
            {"XDG_CONFIG_HOME", m_home + "/.config"},
            {"XDG_DATA_HOME", m_home + "/.local/share"},
            {"XDG_STATE_HOME", m_home + "/.local/state"},
            {"XDG_CACHE_HOME", m_home + "/.cache"},
        };
        for (const auto& variable : variables) {
            fs::create_directories(variable.value);
            ::setenv(variable.name, variable.value.c_str(), 1);
        }
    }

    mutable std::mutex m_mutex;
    std::string m_root;
    std::string m_home;
    int m_roads = 0;
};

// Made when the program loads: before main and so before the application object and any test.
TemporaryHome temporaryHome;

// Gives each test its own home before its fixture is made.
class EndToEndHomePerRoad : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& test) override {
        EndToEndHome::beginRoad(std::string(test.test_suite_name()) + "." + test.name());
    }
};

// Initialised after temporaryHome, which is defined above it. GoogleTest owns the appended
// listener and deletes it.
[[maybe_unused]] const bool endToEndHomePerRoadInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new EndToEndHomePerRoad);
    return true;
}();

} // namespace

std::string EndToEndHome::path() { return temporaryHome.home(); }

// Asking for the same name again empties the earlier folder. The name must be relative, since an
// absolute one would replace the root in the joined path.
std::string EndToEndHome::freshFolder(const std::string& name) {
    const fs::path folder = fs::path(temporaryHome.root()) / "roads" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder.string();
}

void EndToEndHome::beginRoad(const std::string& road) { temporaryHome.beginRoad(road); }

void EndToEndHome::adopt(const std::string& home) { temporaryHome.adopt(home); }

} // namespace LQBatchRename::Testing
