#include "App/Composition/Program/InstalledVersionStart.h"
#include "Packages/Support/ProcessEnvironment.h"

#include "UtilityPackage/Updater/ProcessUpdateApplicationLauncher.h"
#include "UtilityPackage/Updater/VersionedUpdateInstaller.h"
#include "UtilityPackage/Utility/Update/UtilityVersionComparison.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>
#include <system_error>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace LQBatchRename {
namespace {

namespace fs = std::filesystem;

// What the started version reports on the hand-over descriptor.
constexpr char kStarted = 'S';
constexpr char kForwarded = 'F';
constexpr char kStopped = 'T';
constexpr char kEnded = 'Q';
// Written by the handing-over process itself when its exec failed.
constexpr char kExecFailed = 'E';

// The started version's report descriptor (-1: none), the launcher that handed over to it and the
// failure it is to tell.
int handOverReport = -1;
std::optional<fs::path> handOverLauncher;
std::optional<InstalledVersionFailure> handOverNotice;

Utility::VersionedUpdateInstaller installerFor(const fs::path& installRoot) {
    // The installer only reads and marks here; nothing is launched through it.
    static Utility::ProcessUpdateApplicationLauncher unused;
    return Utility::VersionedUpdateInstaller({.installRoot = installRoot, .limits = {}}, unused);
}

// Sends one report; `last`: the descriptor is closed after it.
void report(char what, bool last) {
    if (handOverReport < 0) return;
    // A socket, so that a watcher that is gone costs no SIGPIPE.
    ssize_t written = 0;
    do {
        written = ::send(handOverReport, &what, 1, MSG_NOSIGNAL);
    } while (written < 0 && errno == EINTR);
    if (!last) return;
    ::close(handOverReport);
    handOverReport = -1;
}

// The notice's form in the environment: "<now|earlier> <installed|worked> <shipped|worked> <version> <detail>".
std::string noticeText(const InstalledVersionFailure& failure) {
    return std::string(failure.justNow ? "now" : "earlier") + (failure.justInstalled ? " installed " : " worked ") +
           (failure.runningShipped ? "shipped " : "worked ") + failure.version + " " + failure.detail;
}

std::optional<InstalledVersionFailure> parseNotice(const std::string& text) {
    std::istringstream in(text);
    std::string found, history, running, version;
    if (!(in >> found >> history >> running >> version)) return std::nullopt;
    if ((found != "now" && found != "earlier") || (history != "installed" && history != "worked") ||
        (running != "shipped" && running != "worked") || version.size() > 64)
        return std::nullopt;
    InstalledVersionFailure failure{version, found == "now", history == "installed", running == "shipped", {}};
    std::getline(in >> std::ws, failure.detail);
    failure.detail = failure.detail.substr(0, 512);
    return failure;
}

// The started version's side: keeps the report descriptor (closed on exec from here on, so the
// programs it starts never hold it), the launcher's path and the notice, and clears the variables.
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
    const std::string noticeVariable(handOverNoticeVariable);
    if (const auto notice = Infrastructure::processEnvironment(noticeVariable)) handOverNotice = parseNotice(*notice);
    ::unsetenv(launcherVariable.c_str());
    ::unsetenv(noticeVariable.c_str());
    ::unsetenv(std::string(handedOverVariable).c_str());
}

// A program a start may run, in the order they are tried: the current installed version, the
// installed version that last worked, the program that shipped.
struct StartCandidate {
    std::string version;
    fs::path program;
    bool shipped = false;
};

// One start: the candidates, the failure still to be told from an earlier start, and where.
struct StartPlan {
    fs::path installRoot;
    fs::path launcher; // the program that shipped
    std::vector<StartCandidate> candidates;
    std::optional<InstalledVersionFailure> earlierNotice;
    HandOverOptions options;
};

enum class WatchOutcome {
    failed,   // the candidate failed: the next one is to start in its place
    finished, // nothing more to watch
};

Utility::VersionedUpdateInstaller planInstaller(const StartPlan& plan) { return installerFor(plan.installRoot); }

// Reads one report; 0 at the end of the descriptor (the last holder closed it), -1 on a poll error,
// -2 when `deadline` passed.
int nextReport(int fd, std::optional<std::chrono::steady_clock::time_point> deadline) {
    for (;;) {
        int timeout = -1;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return -2;
            timeout = static_cast<int>(std::min<long long>(left.count(), 60'000));
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return -1;
        if (ready == 0) continue;
        char what = 0;
        const ssize_t got = ::read(fd, &what, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return 0;
        return static_cast<unsigned char>(what);
    }
}

// Blames the versions that failed before `up` got its window up.
void blame(const StartPlan& plan, const std::vector<InstalledVersionFailure>& failures) {
    Utility::VersionedUpdateInstaller installer = planInstaller(plan);
    for (const InstalledVersionFailure& failure : failures) {
        try {
            installer.markFailedToStart(failure.version);
        } catch (const std::exception&) {
        }
    }
}

// The small window that says a start goes on, shown by the watcher as a program of its own.
class StartingWindow {
public:
    StartingWindow(const StartPlan& plan, const StartCandidate& candidate)
        : m_program(plan.options.startingWindowProgram.value_or(plan.launcher)), m_version(candidate.version) {}
    ~StartingWindow() { close(); }
    StartingWindow(const StartingWindow&) = delete;
    StartingWindow& operator=(const StartingWindow&) = delete;

    bool shown() const { return m_tried; }
    void show() {
        m_tried = true;
        std::string program = m_program.string();
        std::string argument(startingWindowArgument);
        std::string version = m_version;
        char* argv[] = {program.data(), argument.data(), version.data(), nullptr};
        if (::posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) m_pid = -1;
    }
    void close() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {}
        m_pid = -1;
    }

private:
    fs::path m_program;
    std::string m_version;
    bool m_tried = false;
    pid_t m_pid = -1;
};

// The watcher's wait on one started candidate (`pid`): its window, the start window after it and its
// end. The candidates that failed before it are blamed once its window is up.
WatchOutcome watch(int fd, pid_t pid, const StartPlan& plan, const StartCandidate& candidate,
                   std::vector<InstalledVersionFailure>& failures) {
    Utility::VersionedUpdateInstaller installer = planInstaller(plan);
    const auto fail = [&](std::string detail) {
        bool worked = false;
        if (!candidate.shipped) {
            try {
                worked = installer.hasWorked(candidate.version);
            } catch (const std::exception&) {
            }
        }
        failures.push_back({candidate.version, true, !worked, true, std::move(detail)});
        return WatchOutcome::failed;
    };
    // Until the window is up; after a while without it, a small window says the start goes on.
    const auto started = std::chrono::steady_clock::now();
    const auto bound = started + plan.options.startBound;
    StartingWindow starting(plan, candidate);
    for (;;) {
        const auto noticeAt = started + plan.options.startingWindowAfter;
        // The program that shipped is the last one tried: its start is the program's own.
        const bool noticeDue = !candidate.shipped && !starting.shown() && noticeAt < bound;
        const int what = nextReport(fd, noticeDue ? noticeAt : bound);
        if (what == -2 && noticeDue) {
            starting.show();
            continue;
        }
        if (what == -2) {
            ::kill(pid, SIGKILL);
            return fail("no start report within " + std::to_string(plan.options.startBound.count()) + " ms; killed");
        }
        if (what == kStarted) break;
        if (what == kForwarded || what == kStopped || what == kEnded) return WatchOutcome::finished;
        if (what == kExecFailed) return fail("cannot be executed");
        if (what <= 0) return fail("ended before its window was up");
    }
    starting.close();
    // The window is up where the versions before it failed: they are to blame.
    blame(plan, failures);
    failures.clear();
    if (candidate.shipped) return WatchOutcome::finished;
    // The start window: an abnormal end here is a failed start.
    const auto window = std::chrono::steady_clock::now() + plan.options.startWindow;
    for (;;) {
        const int what = nextReport(fd, window);
        if (what == -2) break;
        if (what == kEnded) {
            try {
                installer.countNormalEnd(candidate.version);
            } catch (const std::exception&) {
            }
            return WatchOutcome::finished;
        }
        if (what <= 0) return fail("ended abnormally within " + std::to_string(plan.options.startWindow.count()) + " ms after its window was up");
    }
    try {
        installer.markWorked(candidate.version);
    } catch (const std::exception&) {
    }
    // The run: its end, normal or not.
    for (;;) {
        const int what = nextReport(fd, std::nullopt);
        if (what == kEnded) {
            try {
                installer.countNormalEnd(candidate.version);
            } catch (const std::exception&) {
            }
            return WatchOutcome::finished;
        }
        if (what > 0) continue;
        int inARow = 0;
        try {
            inARow = installer.countAbnormalEnd(candidate.version);
        } catch (const std::exception&) {
        }
        if (inARow < plan.options.abnormalEndsInARow) return WatchOutcome::finished;
        return fail("ended abnormally on " + std::to_string(inARow) + " runs in a row");
    }
}

void nameWatcher() { ::prctl(PR_SET_NAME, std::string(startWatcherName).c_str(), 0, 0, 0); }

// A process that is to go on as this program, and what it tells.
struct GoOn {
    std::optional<InstalledVersionFailure> notice;
};

// Starts candidate `index`, watched by a detached copy of this process. An installed version runs in
// this process (exec) and its watcher is this process's grandchild; the program that shipped goes on
// in a child of this process, which answers it (its parent watches it). Answers nothing in the
// process that cannot make the watcher: nothing was started.
std::optional<GoOn> startCandidate(char** argv, const StartPlan& plan, std::size_t index, std::vector<InstalledVersionFailure> failures) {
    const StartCandidate& candidate = plan.candidates[index];
    // What the started program tells: the failure that made this start, else one of an earlier start.
    std::optional<InstalledVersionFailure> notice = plan.earlierNotice;
    if (!failures.empty()) notice = failures.back();
    if (notice) notice->runningShipped = candidate.shipped;

    // The report channel: the started program holds its end (across the exec).
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return std::nullopt;
    if (candidate.shipped) {
        const pid_t child = ::fork();
        if (child < 0) {
            ::close(channel[0]);
            ::close(channel[1]);
            return std::nullopt;
        }
        if (child == 0) {
            ::close(channel[0]);
            // The program again, not a watcher.
            ::prctl(PR_SET_NAME, plan.launcher.filename().string().substr(0, 15).c_str(), 0, 0, 0);
            handOverReport = channel[1];
            handOverLauncher = plan.launcher;
            return GoOn{notice};
        }
        ::close(channel[1]);
        nameWatcher();
        (void)watch(channel[0], child, plan, candidate, failures);
        ::_exit(0);
    }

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
        nameWatcher();
        const WatchOutcome outcome = watch(channel[0], self, plan, candidate, failures);
        ::close(channel[0]);
        if (outcome == WatchOutcome::finished || index + 1 >= plan.candidates.size()) ::_exit(0);
        // The next candidate starts in place of the failed one.
        if (std::optional<GoOn> goOn = startCandidate(argv, plan, index + 1, std::move(failures))) return goOn;
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {}
    ::close(channel[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ::close(channel[1]); // no watcher
        return std::nullopt;
    }
    handOverReport = channel[1];

    const std::string variable(handedOverVariable);
    const std::string launcherVariable(handOverLauncherVariable);
    const std::string noticeVariable(handOverNoticeVariable);
    bool ready = ::fcntl(channel[1], F_SETFD, 0) == 0 && ::setenv(variable.c_str(), std::to_string(channel[1]).c_str(), 1) == 0 &&
                 ::setenv(launcherVariable.c_str(), plan.launcher.c_str(), 1) == 0;
    if (ready && notice) ready = ::setenv(noticeVariable.c_str(), noticeText(*notice).c_str(), 1) == 0;
    if (ready) {
        argv[0] = const_cast<char*>(candidate.program.c_str());
        ::execv(candidate.program.c_str(), argv);
    }
    // The watcher starts the next candidate in place of this process.
    report(kExecFailed, true);
    ::_exit(127);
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
    std::string opening;
    if (!failure.justNow) opening = "之前安装的新版本 " + failure.version + " 无法在这台电脑上启动。";
    else if (failure.justInstalled) opening = "刚安装的新版本 " + failure.version + " 无法在这台电脑上启动。";
    else opening = "新版本 " + failure.version + " 无法在这台电脑上正常运行。";
    const std::string running = failure.runningShipped ? "随附的版本 " : "这台电脑上之前正常运行的版本 ";
    return opening + "LQBatchRename 已改用" + running + std::string(runningVersion) +
           " 运行，以后不会再启动或安装该版本。请前往官网下载适合这台电脑的版本。";
}

std::optional<InstalledVersionFailure> handOverToInstalledVersion(char** argv,
                                                                  const std::function<std::string()>& runningVersion,
                                                                  const HandOverOptions& options) {
    const std::string variable(handedOverVariable);
    if (const auto value = Infrastructure::processEnvironment(variable)) {
        takeHandOver(*value);
        return std::exchange(handOverNotice, std::nullopt);
    }
    const std::optional<fs::path> installRoot =
        Utility::VersionedUpdateInstaller::defaultInstallRoot(Infrastructure::processEnvironment);
    if (!installRoot) return std::nullopt;
    std::error_code error;
    const fs::path running = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    // An installed version started directly: no hand-over from it.
    {
        const fs::path root = fs::weakly_canonical(*installRoot, error);
        const fs::path self = fs::weakly_canonical(running, error);
        const auto [end, rest] = std::mismatch(root.begin(), root.end(), self.begin(), self.end());
        if (!error && end == root.end() && rest != self.end()) return std::nullopt;
    }
    Utility::VersionedUpdateInstaller installer = installerFor(*installRoot);
    StartPlan plan{*installRoot, running, {}, std::nullopt, options};
    const std::optional<std::string> current = installer.currentVersion();
    if (current && installer.hasFailedToStart(*current)) {
        try {
            if (installer.countFailureNotice(*current, options.noticesPerFailure))
                plan.earlierNotice = InstalledVersionFailure{*current, false, false, true, "an earlier start failed"};
        } catch (const std::exception&) {
        }
    } else if (const std::optional<fs::path> target = installedVersionToStart(*installRoot, running, runningVersion); target && current) {
        plan.candidates.push_back({*current, *target, false});
    }
    // The installed version that last worked, when it is not older than this program.
    if (const auto worked = installer.newestWorkedVersion(current.value_or(std::string()))) {
        const fs::path program = fs::canonical(worked->launcher, error);
        const auto order = Utility::compareVersionTexts(worked->version, runningVersion ? runningVersion() : std::string());
        if (!error && program != fs::weakly_canonical(running, error) && !(order && *order == std::strong_ordering::less))
            plan.candidates.push_back({worked->version, program, false});
    }
    if (plan.candidates.empty()) return plan.earlierNotice;
    plan.candidates.push_back({runningVersion ? runningVersion() : std::string(), running, true});
    char* const ownName = argv[0];
    if (std::optional<GoOn> goOn = startCandidate(argv, plan, 0, {})) return goOn->notice;
    // Not watched: not handed over; this program goes on.
    argv[0] = ownName;
    return plan.earlierNotice;
}

int runStartingWindow(int& argc, char** argv, const std::string& version) {
    QApplication application(argc, argv);
    QWidget window;
    window.setObjectName(QStringLiteral("lq-starting-window"));
    window.setWindowTitle(QStringLiteral("正在启动 LQBatchRename"));
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(20, 16, 20, 16);
    auto* text = new QLabel(QString::fromStdString("正在启动 LQBatchRename " + version.substr(0, 64) +
                                                   "，请稍候…\n如果这个版本无法启动，将自动改用可以运行的版本。"),
                            &window);
    text->setTextFormat(Qt::PlainText);
    column->addWidget(text);
    auto* progress = new QProgressBar(&window);
    progress->setRange(0, 0); // indeterminate
    progress->setTextVisible(false);
    column->addWidget(progress);
    window.show();
    return application.exec();
}

void reportHandOverStarted() { report(kStarted, false); }

void reportHandOverForwarded() { report(kForwarded, true); }

void reportHandOverStopped() { report(kStopped, true); }

void reportHandOverEnded(int status) {
    if (status == 0) report(kEnded, true);
}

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
