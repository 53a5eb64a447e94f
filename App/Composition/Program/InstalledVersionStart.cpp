#include "App/Composition/Program/InstalledVersionStart.h"
#include "Infrastructure/Bundle/ProcessEnvironment.h"

#include "UtilityPackage/Utility/Update/UtilityVersionComparison.h"
#include "UtilityPackage/Updater/ProcessUpdateApplicationLauncher.h"
#include "UtilityPackage/Updater/VersionedUpdateInstaller.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <unistd.h>

namespace LQBatchRename {
namespace {

namespace fs = std::filesystem;

} // namespace

std::optional<fs::path> installedVersionToStart(const fs::path& installRoot, const fs::path& runningExecutable,
                                                const std::function<std::string()>& runningVersion) {
    // The installer only reads here; nothing is launched through it.
    static Utility::ProcessUpdateApplicationLauncher unused;
    const Utility::VersionedUpdateInstaller installer({.installRoot = installRoot, .limits = {}}, unused);
    const std::optional<fs::path> launcher = installer.currentLauncher();
    if (!launcher) return std::nullopt;
    std::error_code error;
    const fs::path target = fs::canonical(*launcher, error);
    if (error) return std::nullopt;
    const fs::path running = fs::weakly_canonical(runningExecutable, error);
    if (error || running == target) return std::nullopt;
    const std::optional<std::string> installed = installer.currentVersion();
    if (!installed) return std::nullopt;
    const auto order = Utility::compareVersionTexts(*installed, runningVersion ? runningVersion() : std::string());
    if (order && *order == std::strong_ordering::less) return std::nullopt;
    return target;
}

void handOverToInstalledVersion(char** argv, const std::function<std::string()>& runningVersion) {
    const std::string variable(handedOverVariable);
    if (Infrastructure::processEnvironment(variable)) {
        ::unsetenv(variable.c_str());
        return;
    }
    const std::optional<fs::path> installRoot = Utility::VersionedUpdateInstaller::defaultInstallRoot(Infrastructure::processEnvironment);
    if (!installRoot) return;
    std::error_code error;
    const fs::path running = fs::read_symlink("/proc/self/exe", error);
    if (error) return;
    const std::optional<fs::path> target = installedVersionToStart(*installRoot, running, runningVersion);
    if (!target) return;
    if (::setenv(variable.c_str(), "1", 1) != 0) return;
    char* const ownName = argv[0];
    argv[0] = const_cast<char*>(target->c_str());
    ::execv(target->c_str(), argv);
    const int failure = errno;
    argv[0] = ownName;
    ::unsetenv(variable.c_str());
    std::fprintf(stderr, "LQBatchRename could not start its installed version %s: %s\n", target->c_str(),
                 std::strerror(failure));
    std::fflush(stderr);
}

} // namespace LQBatchRename
