// lqbatchrename-finder: the helper the file managers run for the application's context menu.

#include "FileManagerIntegration/MenuHelper/FinderHelperCommandLine.h"
#include "FileManagerIntegration/MenuHelper/FinderIntegrationInstaller.h"
#include "FileManagerIntegration/MenuHelper/LQBatchRenameFinderHostApplicationLauncher.h"
#include "Infrastructure/Bundle/AppGroupContainer.h"
#include "Infrastructure/Bundle/BundleInformation.h"
#include "Packages/Support/DiagnosticLogFileSink.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/Logger.h"
#include "Packages/Support/ProcessEnvironment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace Helper = LQBatchRenameFinderSync;
namespace Infrastructure = LQBatchRename::Infrastructure;

int main(int argc, char** argv) {
    const auto& environment = Infrastructure::processEnvironment;
    Infrastructure::FileSystemCalling& calls = Infrastructure::LinuxFileSystemCalls::shared();
    const Infrastructure::BundleInformation bundle = Infrastructure::BundleInformation::finderExtension(environment, calls);

    if (const auto folder = Infrastructure::DiagnosticLogFileSink::defaultDirectory(environment)) {
        BatchRenameCore::Logger::installSink(std::make_shared<Infrastructure::DiagnosticLogFileSink>(*folder));
    }

    Infrastructure::XDGAppGroupContainers containers(environment, calls);
    Helper::PosixProcessSpawner spawner;
    Helper::LQBatchRenameFinderHostApplicationLauncher launcher(bundle, calls, spawner);

    std::string workingFolder = "/";
    if (char* current = ::getcwd(nullptr, 0)) {
        workingFolder = current;
        std::free(current);
    }

    Helper::FinderHelperCommandLineServices services{
        .makePrincipal =
            [&](Helper::FinderSyncControlling& controller) {
                return Helper::LQBatchRenameFinderSync(Helper::LQBatchRenameFinderSyncEnvironment{
                    .bundle = bundle,
                    .controller = controller,
                    .opener = launcher,
                    .containers = containers,
                    .calls = calls,
                    .defaults = nullptr});
            },
        .makeInstaller =
            [&] { return Helper::FinderIntegrationInstaller(environment, calls, bundle, bundle.executablePath(), nullptr); },
        .isFolder =
            [&](const std::string& path) {
                struct stat status {};
                return calls.statAt(AT_FDCWD, path.c_str(), &status, 0) == 0 && S_ISDIR(status.st_mode);
            },
        .workingFolder = workingFolder};

    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status = Helper::runFinderHelper(arguments, stdin, stdout, stderr, services);
    BatchRenameCore::Logger::installSink(nullptr);
    return status;
}
