#include "App/Composition/Program/InstalledVersionStart.h"
#include "Packages/Support/ProcessEnvironment.h"

#include "UtilityPackage/Updater/ProcessUpdateApplicationLauncher.h"
#include "UtilityPackage/Updater/VersionedUpdateInstaller.h"
#include "UtilityPackage/Utility/Update/UtilityVersionComparison.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace LQBatchRename {
namespace {

namespace fs = std::filesystem;

// What the installed version reports on the hand-over descriptor.
constexpr char kStarted = 'S';
constexpr char kForwarded = 'F';
// Written by the handing-over process itself when its exec failed: it goes on and tells.
constexpr char kExecFailed = 'E';

// The installed version's report descriptor (-1: none) and the launcher that handed over to it.
int handOverReport = -1;
std::optional<fs::path> handOverLauncher;

Utility::VersionedUpdateInstaller installerFor(const fs::path& installRoot) {
    // The installer only reads and marks here; nothing is launched through it.
    static Utility::ProcessUpdateApplicationLauncher unused;
    return Utility::VersionedUpdateInstaller({.installRoot = installRoot, .limits = {}}, unused);
}

void report(char what) {
    if (handOverReport < 0) return;
    // A socket, so that a watcher that is gone costs no SIGPIPE.
    ssize_t written = 0;
    do {
        written = ::send(handOverReport, &what, 1, MSG_NOSIGNAL);
    } while (written < 0 && errno == EINTR);
    ::close(handOverReport);
    handOverReport = -1;
}

// The installed version's side: keeps the report descriptor (closed on exec from here on, so the
// programs it starts never hold it) and the launcher's path, and clears both variables.
void takeHandOver(const std::string& value) {
    int fd = -1;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), fd);
    if (error == std::errc() && end == value.data() + value.size() && fd > STDERR_FILENO &&
        ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0) {
        handOverReport = fd;
    }
    const std::string launcherVariable(handOverLauncherVariable);
    if (const auto launcher = Infrastructure::processEnvironment(launcherVariable); launcher && !launcher->empty())
        handOverLauncher = fs::path(*launcher);
    ::unsetenv(launcherVariable.c_str());
    ::unsetenv(std::string(handedOverVariable).c_str());
}

enum class WatchOutcome { started, failed, handedBack };

// The watcher's wait: a report, the end of the installed version (the descriptor's last holder
// closes it) or the bound, after which the installed version (`pid`) is killed.
WatchOutcome watch(int fd, pid_t pid, std::chrono::milliseconds bound, std::string& detail) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            detail = "no start report within " + std::to_string(bound.count()) + " ms; killed";
            return WatchOutcome::failed;
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            detail = std::string("poll: ") + std::strerror(errno);
            return WatchOutcome::failed;
        }
        if (ready == 0) continue;
        char what = 0;
        const ssize_t got = ::read(fd, &what, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got == 1 && (what == kStarted || what == kForwarded)) return WatchOutcome::started;
        if (got == 1 && what == kExecFailed) return WatchOutcome::handedBack;
        detail = "ended before its window was up";
        return WatchOutcome::failed;
    }
}

} // namespace

std::optional<fs::path> installedVersionToStart(const fs::path& installRoot, const fs::path& runningExecutable,
                                                const std::function<std::string()>& runningVersion) {
    const Utility::VersionedUpdateInstaller installer = installerFor(installRoot);
    const std::optional<fs::path> launcher = installer.currentLauncher();
    if (!launcher) return std::nullopt;
    std::error_code error;
    const fs::path target = fs::canonical(*launcher, error);
    if (error) return std::nullopt;
    const fs::path running = fs::weakly_canonical(runningExecutable, error);
    if (error || running == target) return std::nullopt;
    const std::optional<std::string> installed = installer.currentVersion();
    if (!installed || installer.hasFailedToStart(*installed)) return std::nullopt;
    const auto order = Utility::compareVersionTexts(*installed, runningVersion ? runningVersion() : std::string());
    if (order && *order == std::strong_ordering::less) return std::nullopt;
    return target;
}

std::string installedVersionFailureTitle() { return "新版本无法启动"; }

std::string installedVersionFailureText(const InstalledVersionFailure& failure, std::string_view runningVersion) {
    const std::string opening = failure.justNow ? "刚安装的新版本 " + failure.version + " 无法在这台电脑上启动。"
                                                : "之前安装的新版本 " + failure.version + " 无法在这台电脑上启动。";
    return opening + "LQBatchRename 已改用随附的版本 " + std::string(runningVersion) +
           " 运行，以后不会再启动或安装该版本。请前往官网下载适合这台电脑的版本。";
}

std::optional<InstalledVersionFailure> handOverToInstalledVersion(char** argv,
                                                                  const std::function<std::string()>& runningVersion,
                                                                  const HandOverOptions& options) {
    const std::string variable(handedOverVariable);
    if (const auto value = Infrastructure::processEnvironment(variable)) {
        takeHandOver(*value);
        return std::nullopt;
    }
    const std::optional<fs::path> installRoot =
        Utility::VersionedUpdateInstaller::defaultInstallRoot(Infrastructure::processEnvironment);
    if (!installRoot) return std::nullopt;
    std::error_code error;
    const fs::path running = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    Utility::VersionedUpdateInstaller installer = installerFor(*installRoot);
    const std::optional<std::string> current = installer.currentVersion();
    if (current && installer.hasFailedToStart(*current)) {
        try {
            if (installer.countFailureNotice(*current, options.noticesPerFailure))
                return InstalledVersionFailure{*current, false, "an earlier start failed"};
        } catch (const std::exception&) {
        }
        return std::nullopt;
    }
    const std::optional<fs::path> target = installedVersionToStart(*installRoot, running, runningVersion);
    if (!target || !current) return std::nullopt;

    // The report channel: the installed version holds its end across the exec.
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return std::nullopt; // not watched: not handed over
    const pid_t self = ::getpid();
    const pid_t first = ::fork();
    if (first < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return std::nullopt;
    }
    if (first == 0) {
        // The watcher: a grandchild, so that nobody has to collect it.
        const pid_t watcher = ::fork();
        if (watcher != 0) ::_exit(watcher < 0 ? 1 : 0);
        ::close(channel[1]);
        std::string detail;
        const WatchOutcome outcome = watch(channel[0], self, options.startBound, detail);
        ::close(channel[0]);
        if (outcome != WatchOutcome::failed) ::_exit(0);
        try {
            installer.markFailedToStart(*current);
        } catch (const std::exception&) {
        }
        // This copy goes on as the program that shipped.
        return InstalledVersionFailure{*current, true, detail};
    }
    int status = 0;
    while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {}
    ::close(channel[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ::close(channel[1]); // no watcher: not handed over
        return std::nullopt;
    }
    handOverReport = channel[1];

    const std::string launcherVariable(handOverLauncherVariable);
    if (::fcntl(channel[1], F_SETFD, 0) != 0 || ::setenv(variable.c_str(), std::to_string(channel[1]).c_str(), 1) != 0 ||
        ::setenv(launcherVariable.c_str(), running.c_str(), 1) != 0) {
        report(kExecFailed);
        ::unsetenv(variable.c_str());
        ::unsetenv(launcherVariable.c_str());
        return std::nullopt;
    }
    char* const ownName = argv[0];
    argv[0] = const_cast<char*>(target->c_str());
    ::execv(target->c_str(), argv);
    const int failure = errno;
    argv[0] = ownName;
    ::unsetenv(variable.c_str());
    ::unsetenv(launcherVariable.c_str());
    report(kExecFailed);
    try {
        installer.markFailedToStart(*current);
    } catch (const std::exception&) {
    }
    return InstalledVersionFailure{*current, true, std::string("cannot execute ") + target->string() + ": " + std::strerror(failure)};
}

void reportHandOverStarted() { report(kStarted); }

void reportHandOverForwarded() { report(kForwarded); }

std::optional<fs::path> updateRestartProgram() {
    if (handOverLauncher) {
        struct stat st {};
        if (::stat(handOverLauncher->c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) != 0)
            return handOverLauncher;
    }
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return self;
}

} // namespace LQBatchRename
