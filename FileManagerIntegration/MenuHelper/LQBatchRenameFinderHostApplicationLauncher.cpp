/*
 * Delivers a command URL to the application lying beside the helper by starting that application
 * as a detached process with the URL as its one argument. open() first resolves the executable
 * from the helper's own path, then hands it to the spawner, and every outcome ends up in the log
 * because nothing is returned to the caller. If the start with the URL fails, a second start
 * without arguments is tried. The launcher keeps references to the bundle, the file system calls
 * and the spawner, so all three must outlive it.
 */
#include "FileManagerIntegration/MenuHelper/LQBatchRenameFinderHostApplicationLauncher.h"

#include "Infrastructure/Bundle/BundleInformation.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/Logger.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace LQBatchRenameFinderSync {

using BatchRenameCore::LogLevel;
using BatchRenameCore::Logger;

// Returns 0 or an errno value. The program is started by a short-lived intermediate process that
// exits at once, so the caller reaps only that one and the program, no longer its child, leaves it
// no zombie.
int PosixProcessSpawner::spawnDetached(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // Everything the intermediate child needs is prepared here: after fork it only spawns and exits.
    posix_spawn_file_actions_t actions;
    if (const int error = posix_spawn_file_actions_init(&actions); error != 0) return error;
    posix_spawnattr_t attributes;
    if (const int error = posix_spawnattr_init(&attributes); error != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return error;
    }
    int error = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // A session of its own detaches the program from the helper's terminal and process group.
    if (error == 0) error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    if (error == 0) {
        const pid_t intermediate = ::fork();
        if (intermediate < 0) {
            error = errno;
        } else if (intermediate == 0) {
            pid_t child = 0;
            // The exit status carries the spawn error back, but holds only eight bits: ENOENT (2)
            // arrives as 2, while an error whose low byte is 0 would read as success and so
            // becomes EIO.
            const int spawned = posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
            ::_exit(spawned == 0 ? 0 : (spawned & 0xff) == 0 ? EIO : (spawned & 0xff));
        } else {
            int status = 0;
            pid_t waited = 0;
            // A signal can interrupt the wait; without the retry the intermediate would stay
            // unreaped.
            do {
                waited = ::waitpid(intermediate, &status, 0);
            } while (waited < 0 && errno == EINTR);
            if (waited < 0) error = errno;
            else if (!WIFEXITED(status)) error = ECHILD;
            else error = WEXITSTATUS(status);
        }
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

LQBatchRenameFinderHostApplicationLauncher::LQBatchRenameFinderHostApplicationLauncher(
    const LQBatchRename::Infrastructure::BundleInformation& bundle, LQBatchRename::Infrastructure::FileSystemCalling& calls,
    ProcessSpawning& spawner)
    : m_bundle(bundle), m_calls(calls), m_spawner(spawner) {}

// Gives a plain path, not a URL: for "/opt/app/helper" the part up to the last slash, "/opt/app/",
// plus the executable name. A relative or empty helper path gives nothing.
std::optional<std::string> LQBatchRenameFinderHostApplicationLauncher::containingApplicationURL(
    std::string_view helperExecutablePath) const {
    if (helperExecutablePath.empty() || helperExecutablePath.front() != '/') return std::nullopt;
    const std::size_t slash = helperExecutablePath.rfind('/');
    const std::string application =
        std::string(helperExecutablePath.substr(0, slash + 1)) + std::string(applicationExecutableName);
    struct stat status {};
    if (m_calls.statAt(AT_FDCWD, application.c_str(), &status, 0) != 0) return std::nullopt;
    // One execute bit of any class is enough here; whether this user may run it shows only at the
    // spawn.
    if (!S_ISREG(status.st_mode) || (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) return std::nullopt;
    return application;
}

void LQBatchRenameFinderHostApplicationLauncher::open(const std::string& commandURL) {
    const Logger logger(logSubsystem(m_bundle), "FinderHandoff");
    // The id serves the log lines only; a URL without one is still delivered, logged as "none".
    const auto requestID = LQBatchRename::LQBatchRenameFinderCommandURL::requestID(commandURL);
    const std::string request = requestID ? requestID->lowercaseString() : std::string("none");

    const auto application = containingApplicationURL(m_bundle.executablePath());
    if (!application) {
        logger.logWith(LogLevel::error, [&] {
            return "finder stage=host-resolution request=" + request + " outcome=failed error=containing-app-unavailable";
        });
        return;
    }
    if (m_spawner.spawnDetached(*application, {commandURL}) == 0) {
        logger.logWith(LogLevel::info,
                       [&] { return "finder stage=command-delivery request=" + request + " outcome=succeeded"; });
        return;
    }
    logger.logWith(LogLevel::error, [&] {
        return "finder stage=command-delivery request=" + request + " outcome=failed error=workspace-open-failed";
    });
    // The command itself is not sent again, and a successful start here adds no log line.
    if (m_spawner.spawnDetached(*application, {}) != 0) {
        logger.logWith(LogLevel::error, [&] {
            return "finder stage=host-activation request=" + request + " outcome=failed error=activation-failed";
        });
    }
}

} // namespace LQBatchRenameFinderSync
