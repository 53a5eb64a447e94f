#pragma once

// HOME and the XDG folders pointed at a fresh temporary folder for the test's life, so nothing a
// composition reaches (defaults, the app group's suite, the integration files, journals, the log)
// is the user's own; the earlier values come back in the destructor.

#include "support/TemporaryFolder.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace LQBatchRename::TestSupport {

class ScopedHome {
public:
    ScopedHome() {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                                 "XDG_RUNTIME_DIR"}) {
            const char* old = std::getenv(name);
            m_saved.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
            const std::string path = m_folder.path() + "/" + name;
            std::filesystem::create_directories(path);
            std::filesystem::permissions(path, std::filesystem::perms::owner_all);
            ::setenv(name, path.c_str(), 1);
        }
    }
    ~ScopedHome() {
        for (const auto& [name, value] : m_saved) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

    std::string operator/(const std::string& name) const { return m_folder / name; }

private:
    TemporaryFolder m_folder;
    std::map<std::string, std::optional<std::string>> m_saved;
};

} // namespace LQBatchRename::TestSupport
