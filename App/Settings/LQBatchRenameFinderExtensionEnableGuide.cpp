/*
 * Runs installs and syncs of the file-manager integration away from the calling thread and words
 * their failures for the user. Both kinds of request go through one queue, and the first one
 * starts the worker that serves them in order. The worker turns each run into an outcome and posts
 * the completion to the executor, so callbacks do not run on the worker itself. One mutex guards
 * the queue, the stop flag and the thread handle. The installed check bypasses the queue and looks
 * at the disk on the caller's thread.
 */
#include "App/Settings/LQBatchRenameFinderExtensionEnableGuide.h"

#include "App/Settings/AppSettingsViewModel.h"

#include "FileManagerIntegration/MenuHelper/FinderIntegrationInstaller.h"
#include "Infrastructure/Bundle/BundleInformation.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Resources/Localization/AppLocalization.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <sys/stat.h>
#include <utility>

namespace LQBatchRename {

namespace LQBatchRenameFinderExtensionEnableGuide {

// The braces fill the alert by position: title, message, confirm, cancel. All four are strings, so
// a swapped pair would still compile.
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

// stat follows links, so a link to a regular file counts; any stat failure reads as absent.
bool isRegularFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The cause of a failed step in the user's words.
std::string causeText(std::string_view kind, int errnoValue) {
    // These two kinds are decided before the errno table: the first ignores the number, the second
    // uses it only to tell EPERM from the rest.
    if (kind == "homeUnavailable") return "未设置主文件夹（HOME）";
    if (kind == "unrecognizedFile") {
        return errnoValue == EPERM ? "它是属于其他用户的链接" : "它不是可编辑的普通文件";
    }
    switch (errnoValue) {
    case ENOTDIR: return "路径中的某一级不是文件夹";
    case EISDIR: return "该位置是一个文件夹";
    case EACCES:
    case EPERM: return "没有写入权限";
    case EROFS: return "所在磁盘为只读";
    case ENOSPC:
    case EDQUOT: return "磁盘空间不足";
    case ELOOP: return "链接层数过多";
    case ENAMETOOLONG: return "路径过长";
    case ENOENT: return "所在文件夹不存在";
    default: break;
    }
    // An errno without its own words keeps its number, so 5 ends as "系统错误 5".
    return "系统错误 " + std::to_string(errnoValue);
}

} // namespace

// For path "/a/b" with EROFS and a kind causeText does not single out, the brackets hold "所在磁盘为只读"
// after the quoted path.
std::string finderIntegrationFailureMessage(std::string_view kind, std::string_view path, int errnoValue) {
    return "更新文件管理器菜单失败：无法写入“" + std::string(path) + "”（" + causeText(kind, errnoValue) +
           "）。请修正该位置后重新勾选。";
}

// The worker holds its own shared_ptr to this state and does not touch the installer object.
struct HelperFinderIntegrationInstaller::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    struct Request {
        bool fullInstall;
        std::function<void(FinderIntegrationOutcome)> completion;
    };
    std::deque<Request> queue;
};

HelperFinderIntegrationInstaller::HelperFinderIntegrationInstaller(std::shared_ptr<MainExecutor> executor,
                                                                   std::string helperPath, Environment environment,
                                                                   Infrastructure::FileSystemCalling& calls)
    : m_executor(std::move(executor)),
      m_helperPath(std::move(helperPath)),
      m_environment(std::move(environment)),
      m_calls(&calls),
      m_shared(std::make_shared<Shared>()) {}

HelperFinderIntegrationInstaller::~HelperFinderIntegrationInstaller() {
    std::thread worker;
    {
        // The handle is moved out under the lock because enqueue reads it there. The join must
        // come after the lock is released: the worker needs the same mutex to see the stop flag,
        // and joining while holding it would deadlock.
        std::scoped_lock lock(m_shared->mutex);
        m_shared->stopping = true;
        m_shared->queue.clear();
        worker = std::move(m_thread);
    }
    m_shared->wake.notify_all();
    if (worker.joinable()) worker.join();
}

std::string HelperFinderIntegrationInstaller::applicationDesktopPath() const {
    const auto dataHome = [this]() -> std::string {
        // A relative or empty value is skipped and HOME decides; without an absolute HOME the path
        // is empty, which isInstalled takes as not installed.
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
    // Cuts the fixed tail off again: "/home/u/.local/share/applications/lqbatchrename.desktop"
    // gives "/home/u/.local/share". The literal must stay equal to the one applicationDesktopPath
    // appends, or the cut lands in the wrong place.
    const std::string dataHome = desktop.substr(0, desktop.size() - std::string_view("/applications/lqbatchrename.desktop").size());
    return dataHome + "/nautilus-python/extensions/lqbatchrename-finder.py";
}

bool HelperFinderIntegrationInstaller::isInstalled() {
    const std::string desktop = applicationDesktopPath();
    return !desktop.empty() && isRegularFile(desktop) && isRegularFile(nautilusExtensionPath());
}

namespace {

// One install or sync by the helper's installer, as the helper itself runs it (its bundle, the
// app group's suite read afresh); the first failure becomes the outcome.
FinderIntegrationOutcome runInstaller(bool fullInstall, const std::string& helperPath,
                                      const HelperFinderIntegrationInstaller::Environment& environment,
                                      Infrastructure::FileSystemCalling& calls) {
    using LQBatchRenameFinderSync::FinderIntegrationError;
    try {
        const Infrastructure::BundleInformation bundle = Infrastructure::BundleInformation::finderExtension(environment, calls);
        LQBatchRenameFinderSync::FinderIntegrationInstaller installer(environment, calls, bundle, helperPath, nullptr);
        // The inner try keeps the installer alive while its failure list is read. The first
        // recorded failure is preferred to the thrown error, which serves only when the list is
        // empty.
        try {
            if (fullInstall) installer.install();
            else installer.sync();
        } catch (const FinderIntegrationError& error) {
            const FinderIntegrationError& first = installer.failures().empty() ? error : installer.failures().front();
            return {false, finderIntegrationFailureMessage(first.what(), first.path, first.errnoValue)};
        }
    } catch (const FinderIntegrationError& error) {
        return {false, finderIntegrationFailureMessage(error.what(), error.path, error.errnoValue)};
    } catch (const std::exception&) {
        return {false, std::string(AppSettingsViewModel::integrationInstallFailedMessage)};
    }
    return {};
}

} // namespace

void HelperFinderIntegrationInstaller::install(std::function<void(FinderIntegrationOutcome)> completion) {
    enqueue(true, std::move(completion));
}

void HelperFinderIntegrationInstaller::sync(std::function<void(FinderIntegrationOutcome)> completion) {
    enqueue(false, std::move(completion));
}

void HelperFinderIntegrationInstaller::enqueue(bool fullInstall, std::function<void(FinderIntegrationOutcome)> completion) {
    // Callers may be on different threads (the settings on the main one, the menu flag's watcher on
    // its own): the worker starts once, under the lock.
    std::scoped_lock lock(m_shared->mutex);
    // Queued before the thread exists, so a new worker finds its wait condition already true and
    // needs no wake-up.
    m_shared->queue.push_back({fullInstall, std::move(completion)});
    m_shared->wake.notify_one();
    // The handle stays joinable from the first start until the destructor takes it, so one worker
    // serves all later requests.
    if (m_thread.joinable()) return;
    m_thread = std::thread([shared = m_shared, executor = m_executor, helperPath = m_helperPath,
                            environment = m_environment, calls = m_calls] {
        for (;;) {
            Shared::Request request;
            {
                std::unique_lock lock(shared->mutex);
                shared->wake.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
                if (shared->stopping) return;
                request = std::move(shared->queue.front());
                shared->queue.pop_front();
            }
            // Runs without the lock, so callers can queue more work during slow disk access.
            FinderIntegrationOutcome outcome = runInstaller(request.fullInstall, helperPath, environment, *calls);
            {
                std::scoped_lock lock(shared->mutex);
                // A stop that came during the run drops this outcome too: the files are done, but
                // the completion is not posted.
                if (shared->stopping) return;
            }
            executor->post([completion = std::move(request.completion), outcome = std::move(outcome)] {
                if (completion) completion(outcome);
            });
        }
    });
}

} // namespace LQBatchRename
