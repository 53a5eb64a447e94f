/*
 * Gives a package install error its two fixed texts, a short name from what() and an English
 * sentence from errorDescription(), each chosen by a switch over `kind` that returns a literal and
 * cannot throw.
 */
#include "UtilityPackage/UtilityDirectDistribution/UpdatePackageInstalling.h"

namespace Utility {

const char* UpdatePackageInstallError::what() const noexcept {
    switch (kind) {
    case Case::invalidVersion: return "invalidVersion";
    case Case::olderThanCurrent: return "olderThanCurrent";
    case Case::unreadablePackage: return "unreadablePackage";
    case Case::unsafeEntry: return "unsafeEntry";
    case Case::packageTooLarge: return "packageTooLarge";
    case Case::tooManyEntries: return "tooManyEntries";
    case Case::missingLauncher: return "missingLauncher";
    case Case::installFailed: return "installFailed";
    case Case::launchFailed: return "launchFailed";
    }
    // An unlisted value gets the type's name here, not a case name, so it can be told apart from a
    // real installFailed.
    return "UpdatePackageInstallError";
}

std::string_view UpdatePackageInstallError::errorDescription() const noexcept {
    switch (kind) {
    case Case::invalidVersion: return "The update's version cannot be used as an install folder name.";
    case Case::olderThanCurrent: return "The update is older than the installed version.";
    case Case::unreadablePackage: return "The update package could not be read.";
    case Case::unsafeEntry: return "The update package contains an entry that cannot be installed safely.";
    case Case::packageTooLarge: return "The update package is larger than allowed.";
    case Case::tooManyEntries: return "The update package contains more entries than allowed.";
    case Case::missingLauncher: return "The update package does not contain the application's launcher.";
    case Case::installFailed: return "The update could not be installed.";
    case Case::launchFailed: return "The updated application could not be started.";
    }
    // The sentence for an unlisted value is the one installFailed has; only what() keeps the two
    // apart.
    return "The update could not be installed.";
}

} // namespace Utility
