// Stand-ins for the installer port's error, until its own sources land.

#include "UtilityPackage/UtilityDirectDistribution/UpdatePackageInstalling.h"

namespace Utility {

const char* UpdatePackageInstallError::what() const noexcept { return "updatePackageInstallError"; }

std::string_view UpdatePackageInstallError::errorDescription() const noexcept {
    return kind == Case::launchFailed ? "The installed update could not be started." : "The update could not be installed.";
}

} // namespace Utility
