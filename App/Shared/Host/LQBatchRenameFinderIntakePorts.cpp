/*
 * Connects the intake's interfaces to the application's view models and to POSIX file calls, and
 * builds the intake together with them. The workbench port forwards commands to the workspace view
 * model and turns its isBusy changes into one deferred idle callback. The item access port keeps
 * no state: it asks the file system anew for each path. The factory puts the ports and the intake
 * into one heap object and returns a pointer to the intake that keeps the whole object alive.
 */
#include "App/Shared/Host/LQBatchRenameFinderIntakePorts.h"

#include "App/Entrypoints/FinderCommandIntake.h"
#include "App/Settings/AppSettingsViewModel.h"
#include "App/Shared/Host/LQBatchRenameFinderAuthorizationDialogs.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceListPart.h"
#include "Infrastructure/Scheduling/MainExecutor.h"

#include <utility>

#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <unistd.h>

namespace LQBatchRename {

MainWorkspaceFinderIntakeWorkbench::MainWorkspaceFinderIntakeWorkbench(MainWorkspaceViewModel& workspace,
                                                                       MainExecutor& mainExecutor)
    : m_workspace(workspace), m_mainExecutor(mainExecutor) {
    // The view model announces when it becomes idle; the hand-over starts on the next turn of the
    // main executor, out of the announcement's call.
    m_observation = m_workspace.observe({WorkspacePublishedProperty::isBusy}, [this](const WorkspacePropertyChange& change) {
        // Changes arriving before the posted check has run share that check. If isBusy goes false
        // and then true in one turn, a single check runs, finds the workspace busy and leaves
        // m_idle in place for a later change.
        if (change.phase != WorkspaceChangePhase::didChange || !m_idle || m_checkPosted) return;
        m_checkPosted = true;
        // The posted task can outlive this object, so it tests the weak pointer before it touches
        // a member.
        std::weak_ptr<int> alive = m_lifetime;
        m_mainExecutor.post([this, alive] {
            if (alive.expired()) return;
            m_checkPosted = false;
            if (!m_idle || m_workspace.isBusy()) return;
            // m_idle is emptied before the call, so the callback runs once and may itself register
            // a new one through notifyWhenIdle().
            std::exchange(m_idle, nullptr)();
        });
    });
}

MainWorkspaceFinderIntakeWorkbench::~MainWorkspaceFinderIntakeWorkbench() = default;

WorkspaceFeature MainWorkspaceFinderIntakeWorkbench::selectedFeature() const { return m_workspace.selectedFeature(); }

void MainWorkspaceFinderIntakeWorkbench::switchFeature(WorkspaceFeature feature) {
    // The feature's setter runs the view model's feature-change reaction; the home screen gives way
    // to the feature.
    m_workspace.openHomeFeature(feature);
}

void MainWorkspaceFinderIntakeWorkbench::clear() { m_workspace.list().clear(); }

void MainWorkspaceFinderIntakeWorkbench::addURLsWithProgress(std::vector<std::string> paths,
                                                             std::function<void()> completion) {
    m_workspace.imports().addURLsWithProgress(std::move(paths), std::move(completion));
}

bool MainWorkspaceFinderIntakeWorkbench::isBusy() const { return m_workspace.isBusy(); }

// Registering does not look at the current state: on an already idle workspace the callback waits
// for the next isBusy change. An empty function withdraws the earlier callback.
void MainWorkspaceFinderIntakeWorkbench::notifyWhenIdle(std::function<void()> idle) { m_idle = std::move(idle); }

void AppSettingsFinderIntakeSettings::presentWithReloadedGrants() { m_settings.present(); }

bool PosixFinderItemAccess::exists(const std::string& path) const {
    struct stat status {};
    // lstat does not follow a final link, so a dangling link counts as present. For
    // "/a/file.txt/b", where file.txt is a plain file, ENOTDIR gives false; a parent folder that
    // may not be searched gives EACCES and therefore true.
    return ::lstat(path.c_str(), &status) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

// access follows links, so a dangling link can exist and still be unreadable.
bool PosixFinderItemAccess::isReadable(const std::string& path) const { return ::access(path.c_str(), R_OK) == 0; }

bool PosixFinderItemAccess::isWritable(const std::string& path) const { return ::access(path.c_str(), W_OK) == 0; }

// stat follows links: a link to a folder is a folder, and a dangling link gives nothing.
std::optional<bool> PosixFinderItemAccess::isDirectory(const std::string& path) const {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    return S_ISDIR(status.st_mode);
}

bool PosixFinderItemAccess::isLocked(const std::string& path) const {
    struct statx status {};
    // The link itself is examined, not its target. A failed call counts as not locked.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &status) != 0) return false;
    const std::uint64_t locks = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    // The mask says which attributes the file system reports at all; one of the two being
    // supported and set is enough.
    return (status.stx_attributes_mask & locks) != 0 && (status.stx_attributes & locks) != 0;
}

namespace {

// The intake and the ports it refers to, kept together.
struct FinderIntakeAssembly {
    // Takes the components by non-const reference because the window callback and the diagnostics
    // are moved out of them; the executor pointer is copied, as several members need it.
    explicit FinderIntakeAssembly(LQBatchRenameFinderIntakeComponents& components)
        : mainExecutor(components.mainExecutor), workbench(components.workspace, *components.mainExecutor), settings(components.settings),
          handoffs(components.handoffFiles), authorization(components.authorizationEnvironment),
          panel(components.mainWindow), alert(components.mainWindow),
          intake(LQBatchRenameFinderIntakeEnvironment{components.mainBundle, workbench, settings,
                                                      std::move(components.presentMainWindow), handoffs, authorization,
                                                      access, panel, alert, *components.mainExecutor,
                                                      std::move(components.diagnostics),
                                                      finderAppGroupIdentifier(components.mainBundle)}) {}

    // The declaration order matters: the intake holds references to the ports, so it comes last,
    // which builds it after them and destroys it before them.
    std::shared_ptr<MainExecutor> mainExecutor;
    MainWorkspaceFinderIntakeWorkbench workbench;
    AppSettingsFinderIntakeSettings settings;
    FinderHandoffStoreReader handoffs;
    FinderAuthorizationStore authorization;
    PosixFinderItemAccess access;
    QtFinderAuthorizationPanel panel;
    QtFinderPermissionAlert alert;
    LQBatchRenameFinderIntake intake;
};

} // namespace

std::shared_ptr<LQBatchRenameFinderIntake> makeLQBatchRenameFinderIntake(LQBatchRenameFinderIntakeComponents components) {
    auto assembly = std::make_shared<FinderIntakeAssembly>(components);
    // The aliasing constructor shares the assembly's reference count while pointing at its member,
    // so the ports live as long as the last pointer to the intake.
    return std::shared_ptr<LQBatchRenameFinderIntake>(assembly, &assembly->intake);
}

} // namespace LQBatchRename
