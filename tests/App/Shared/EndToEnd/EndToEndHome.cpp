#include "EndToEndHome.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <sys/stat.h>

namespace LQBatchRename::Testing {
namespace {

namespace fs = std::filesystem;

class TemporaryHome {
public:
    TemporaryHome() {
        std::string pattern = (fs::temp_directory_path() / "lqbatchrename-e2e-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        m_root = pattern;
        m_home = m_root + "/home";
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
            {"XDG_RUNTIME_DIR", m_root + "/runtime"},
        };
        for (const auto& variable : variables) {
            fs::create_directories(variable.value);
            ::setenv(variable.name, variable.value.c_str(), 1);
        }
        // The runtime folder is private to its user, as the session manager makes it.
        ::chmod((m_root + "/runtime").c_str(), 0700);
        // Only the temporary home's own desktop and data folders (no system-wide ones).
        ::setenv("XDG_DATA_DIRS", (m_root + "/system-data").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (m_root + "/system-config").c_str(), 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    ~TemporaryHome() {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    const std::string& home() const { return m_home; }
    const std::string& root() const { return m_root; }

private:
    std::string m_root;
    std::string m_home;
};

// Made when the program loads: before main and so before the application object and any test.
const TemporaryHome temporaryHome;

} // namespace

const std::string& EndToEndHome::path() { return temporaryHome.home(); }

std::string EndToEndHome::freshFolder(const std::string& name) {
    const fs::path folder = fs::path(temporaryHome.root()) / "roads" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder.string();
}

} // namespace LQBatchRename::Testing
