#include "App/Settings/LQBatchRenameFinderExtensionEnableGuide.h"

#include "Resources/Localization/AppLocalization.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace LQBatchRename {

namespace LQBatchRenameFinderExtensionEnableGuide {

FinderExtensionGuideAlert alert(std::string_view productName) {
    return FinderExtensionGuideAlert{
        AppLocalization::text(AppLocalizationKey::settingsFinderExtensionGuideTitle),
        AppLocalization::format(AppLocalizationKey::settingsFinderExtensionGuideMessage, productName),
        AppLocalization::text(AppLocalizationKey::actionConfirm),
        AppLocalization::text(AppLocalizationKey::actionCancel),
    };
}

} // namespace LQBatchRenameFinderExtensionEnableGuide

namespace {

// The longest an install may take before the helper is stopped and the install counts as failed.
constexpr auto kInstallTimeLimit = std::chrono::seconds(60);
constexpr auto kPollInterval = std::chrono::milliseconds(20);

bool isRegularFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

} // namespace

struct HelperFinderIntegrationInstaller::Shared {
    std::mutex mutex;
    bool running = false;
    bool cancelled = false;
    std::vector<std::function<void(bool)>> waiting;
};

HelperFinderIntegrationInstaller::HelperFinderIntegrationInstaller(std::shared_ptr<MainExecutor> executor,
                                                                   std::string helperPath, Environment environment)
    : m_executor(std::move(executor)),
      m_helperPath(std::move(helperPath)),
      m_environment(std::move(environment)),
      m_shared(std::make_shared<Shared>()) {}

HelperFinderIntegrationInstaller::~HelperFinderIntegrationInstaller() {
    {
        std::scoped_lock lock(m_shared->mutex);
        m_shared->cancelled = true;
    }
    if (m_thread.joinable()) m_thread.join();
}

std::string HelperFinderIntegrationInstaller::applicationDesktopPath() const {
    const auto dataHome = [this]() -> std::string {
        if (const auto value = m_environment("XDG_DATA_HOME"); value && !value->empty() && value->front() == '/') {
            return *value;
        }
        const auto home = m_environment("HOME");
        if (!home || home->empty() || home->front() != '/') return {};
        return *home + "/.local/share";
    }();
    return dataHome.empty() ? std::string() : dataHome + "/applications/lqbatchrename.desktop";
}

std::string HelperFinderIntegrationInstaller::nautilusExtensionPath() const {
    const std::string desktop = applicationDesktopPath();
    if (desktop.empty()) return {};
    const std::string dataHome = desktop.substr(0, desktop.size() - std::string_view("/applications/lqbatchrename.desktop").size());
    return dataHome + "/nautilus-python/extensions/lqbatchrename-finder.py";
}

bool HelperFinderIntegrationInstaller::isInstalled() {
    const std::string desktop = applicationDesktopPath();
    return !desktop.empty() && isRegularFile(desktop) && isRegularFile(nautilusExtensionPath());
}

namespace {

// Runs `<helper> --install-integration` with the standard streams on /dev/null; true when it
// exits with status 0 within the time limit. A helper still running at the limit, or when the
// installer goes away, is killed and reaped.
bool runInstall(const std::string& helperPath, const std::function<bool()>& cancelled) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    int error = 0;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (error == 0) {
            error = posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
        }
    }
    std::string program = helperPath;
    std::string argument = "--install-integration";
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = -1;
    if (error == 0) error = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return false;

    const auto deadline = std::chrono::steady_clock::now() + kInstallTimeLimit;
    int status = 0;
    for (;;) {
        const pid_t waited = ::waitpid(child, &status, WNOHANG);
        if (waited == child) break;
        if (waited < 0 && errno != EINTR) return false;
        if (waited == 0 && (cancelled() || std::chrono::steady_clock::now() >= deadline)) {
            ::kill(child, SIGKILL);
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return false;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

void HelperFinderIntegrationInstaller::install(std::function<void(bool succeeded)> completion) {
    {
        std::scoped_lock lock(m_shared->mutex);
        m_shared->waiting.push_back(std::move(completion));
        if (m_shared->running) return; // the running install answers this request too
        m_shared->running = true;
    }
    if (m_thread.joinable()) m_thread.join(); // the previous install has finished
    m_thread = std::thread([shared = m_shared, executor = m_executor, helperPath = m_helperPath] {
        const bool succeeded = runInstall(helperPath, [&shared] {
            std::scoped_lock lock(shared->mutex);
            return shared->cancelled;
        });
        std::vector<std::function<void(bool)>> waiting;
        bool cancelled = false;
        {
            std::scoped_lock lock(shared->mutex);
            waiting = std::move(shared->waiting);
            shared->waiting.clear();
            shared->running = false;
            cancelled = shared->cancelled;
        }
        if (cancelled) return;
        executor->post([waiting = std::move(waiting), succeeded] {
            for (const auto& completion : waiting) {
                if (completion) completion(succeeded);
            }
        });
    });
}

} // namespace LQBatchRename
