#pragma once

#include "FileManagerIntegration/MenuHelper/LQBatchRenameFinderSync.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRenameFinderSync {

// Port: starts a program detached from the caller (its own session, standard input from /dev/null,
// no zombie left behind). Answers 0 once the program runs, else the errno of the failure.
class ProcessSpawning {
public:
    virtual ~ProcessSpawning() = default;
    virtual int spawnDetached(const std::string& program, const std::vector<std::string>& arguments) = 0;
};

// posix_spawn through a short-lived intermediate child that the caller reaps at once: the program
// is adopted by the system and never becomes the caller's zombie. A program that cannot be executed
// is reported with its errno.
class PosixProcessSpawner final : public ProcessSpawning {
public:
    int spawnDetached(const std::string& program, const std::vector<std::string>& arguments) override;
};

// Opens a command URL with the application: the application's executable "LQBatchRename" lies
// beside the helper's. The application is run with the URL as its one argument (a running instance
// takes the URL over from that process); when that fails it is launched without the URL.
class LQBatchRenameFinderHostApplicationLauncher final : public FinderCommandURLOpening {
public:
    static constexpr std::string_view applicationExecutableName = "LQBatchRename";

    LQBatchRenameFinderHostApplicationLauncher(const LQBatchRename::Infrastructure::BundleInformation& bundle,
                                               LQBatchRename::Infrastructure::FileSystemCalling& calls,
                                               ProcessSpawning& spawner);

    // The application's executable beside the program at `helperExecutablePath`, when there is a
    // regular, executable file there.
    std::optional<std::string> containingApplicationURL(std::string_view helperExecutablePath) const;
    void open(const std::string& commandURL) override;

private:
    const LQBatchRename::Infrastructure::BundleInformation& m_bundle;
    LQBatchRename::Infrastructure::FileSystemCalling& m_calls;
    ProcessSpawning& m_spawner;
};

} // namespace LQBatchRenameFinderSync
