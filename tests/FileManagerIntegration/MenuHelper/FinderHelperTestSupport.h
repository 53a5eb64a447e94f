#pragma once

// What the helper's tests share: a user's tree in a temporary folder (HOME, the XDG folders, the
// app group's flag), the helper copied beside a stand-in application that records its arguments,
// and running a program with a given environment and standard input.

#include "support/TemporaryFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace LQBatchRename::FinderHelperTesting {

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> splitNul(const std::string& bytes) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\0', start);
        if (end == std::string::npos) end = bytes.size();
        parts.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

inline std::vector<std::string> listFolder(const std::string& folder) {
    std::vector<std::string> names;
    if (std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir); dir) {
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct ProcessResult {
    int exitStatus = -1;
    std::string output;
    std::string errors;
};

// Runs `argv` with exactly `environment`, `input` on standard input; waits for it.
inline ProcessResult runProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                                const std::string& input, const std::string& scratchFolder,
                                const std::string& workingFolder = "/") {
    const std::string inPath = scratchFolder + "/stdin";
    const std::string outPath = scratchFolder + "/stdout";
    const std::string errPath = scratchFolder + "/stderr";
    std::ofstream(inPath, std::ios::binary | std::ios::trunc) << input;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envText;
    for (const auto& [name, value] : environment) envText.push_back(name + "=" + value);
    std::vector<char*> env;
    for (std::string& e : envText) env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    pid_t pid = 0;
    ProcessResult result;
    if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), env.data()) == 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.output = readAll(outPath);
    result.errors = readAll(errPath);
    return result;
}

// A user's tree: HOME with its XDG folders, a private runtime folder, the app group's defaults.
struct UserTree {
    static constexpr const char* appGroup = "com.qm.lqbatchrename.finder";

    TestSupport::TemporaryFolder folder;
    std::string home = folder / "home";
    std::string runtime = folder / "run";
    std::string configHome = home + "/.config";
    std::string dataHome = home + "/.local/share";
    std::string stateHome = home + "/.local/state";
    std::string scratch = folder / "scratch";
    // The system's configuration folders ($XDG_CONFIG_DIRS), empty unless a test fills them.
    std::string systemConfig = folder / "xdg";

    UserTree() {
        for (const std::string& path :
             {home, runtime, scratch, systemConfig, home + "/.config", home + "/.local", dataHome, stateHome}) {
            ::mkdir(path.c_str(), 0700);
        }
    }

    std::map<std::string, std::string> environment() const {
        return {{"HOME", home},
                {"XDG_RUNTIME_DIR", runtime},
                {"XDG_CONFIG_HOME", configHome},
                {"XDG_DATA_HOME", dataHome},
                {"XDG_STATE_HOME", stateHome},
                {"XDG_CONFIG_DIRS", systemConfig},
                {"PATH", "/usr/bin:/bin"},
                {"LANG", "C.UTF-8"}};
    }
    std::optional<std::string> lookup(std::string_view name) const {
        const auto all = environment();
        const auto found = all.find(std::string(name));
        if (found == all.end()) return std::nullopt;
        return found->second;
    }

    // The flag as the application's settings store it (absent until set).
    void setMenuHidden(bool hidden) const {
        const std::string folderPath = configHome + "/" + appGroup;
        ::mkdir(folderPath.c_str(), 0700);
        std::ofstream(folderPath + "/defaults.json", std::ios::trunc)
            << "{\"finder-menu-hidden\":" << (hidden ? "true" : "false") << "}";
    }

    // The helper's per-user configuration, overriding its built-in menu title.
    static constexpr const char* menuTitle = "LQ 批量工具";
    void configureMenuTitle() const {
        ::mkdir((configHome + "/LQBatchRename").c_str(), 0700);
        const std::string file = configHome + "/LQBatchRename/bundle-info.json";
        std::ofstream(file, std::ios::trunc) << "{\"LQBatchRenameFinderMenuTitle\":\"" << menuTitle << "\"}";
        ::chmod(file.c_str(), 0600); // only the user's own private file is read
    }

    std::string handoffFolder() const { return runtime + "/" + appGroup + "/finder-handoffs-v1"; }
};

// The helper copied into a folder of its own with a stand-in application beside it: a script named
// LQBatchRename that writes its arguments, NUL-separated, to "<folder>/launches/<pid>".
struct InstalledHelper {
    std::string folder;
    std::string helper = folder + "/lqbatchrename-finder";
    std::string launches = folder + "/launches";

    explicit InstalledHelper(const std::string& at) : folder(at) {
        ::mkdir(folder.c_str(), 0755);
        ::mkdir(launches.c_str(), 0755);
        std::ifstream from(LQ_FINDER_HELPER, std::ios::binary);
        std::ofstream(helper, std::ios::binary) << from.rdbuf();
        ::chmod(helper.c_str(), 0755);
        const std::string application = folder + "/LQBatchRename";
        std::ofstream(application) << "#!/bin/sh\n"
                                      "printf '%s\\0' \"$@\" > \"$(dirname \"$0\")/launches/.$$\"\n"
                                      "mv \"$(dirname \"$0\")/launches/.$$\" \"$(dirname \"$0\")/launches/$$\"\n";
        ::chmod(application.c_str(), 0755);
    }

    // The argument lists of the launches so far, after waiting up to five seconds for `count`.
    std::vector<std::vector<std::string>> waitForLaunches(std::size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::vector<std::string> names;
        for (;;) {
            names.clear();
            for (const std::string& name : listFolder(launches)) {
                if (name.front() != '.') names.push_back(name);
            }
            if (names.size() >= count || std::chrono::steady_clock::now() > deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::vector<std::vector<std::string>> out;
        for (const std::string& name : names) out.push_back(splitNul(readAll(launches + "/" + name)));
        return out;
    }
};

} // namespace LQBatchRename::FinderHelperTesting
