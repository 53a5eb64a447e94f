/*
 * Turns the kind of an UpdatePackageInstallError into text: what() gives the case name for
 * developers and errorDescription() the sentence for people. Each method looks the kind up in its
 * own compile-time table through caseText and passes along a fallback text. The error's detail
 * enters neither text, so a caller that wants the offending entry or the system's reason has to
 * read that field as well. Both tables must pass a check while compiling, so a change to the enum
 * has to be carried into both.
 */
#include "UtilityPackage/Updater/UpdatePackageInstalling.h"

#include "Packages/Support/CaseText.h"

#include <array>

namespace Utility {

namespace {

// The array's size is deduced from the entries, so adding a case needs no count to be changed.
constexpr std::array kUpdatePackageInstallErrorNames{
    BatchRenameCore::CaseText{UpdatePackageInstallError::Case::invalidVersion, "invalidVersion"},
    BatchRenameCore::CaseText{UpdatePackageInstallError::Case::olderThanCurrent, "olderThanCurrent"},
    BatchRenameCore::CaseText{UpdatePackageInstallError::Case::unreadablePackage, "unreadablePackage"},
    BatchRenameCore::CaseText{UpdatePackageInstallError::Case::unsafeEntry, "unsafeEntry"},
    BatchRenameCore::CaseText{UpdatePackageInstallError::Case::packageTooLarge, "packageTooLarge"},
    BatchRenameCore::CaseText{UpdatePackageInstallError::Case::tooManyEntries, "tooManyEntries"},
    BatchRenameCore::CaseText{UpdatePackageInstallError::Case::missingLauncher, "missingLauncher"},
    BatchRenameCore::CaseText{UpdatePackageInstallError::Case::installFailed, "installFailed"},
    BatchRenameCore::CaseText{UpdatePackageInstallError::Case::launchFailed, "launchFailed"},
    BatchRenameCore::CaseText{UpdatePackageInstallError::Case::failedToStartBefore, "failedToStartBefore"},
    BatchRenameCore::CaseText{UpdatePackageInstallError::Case::programVersionMismatch, "programVersionMismatch"},
    BatchRenameCore::CaseText{UpdatePackageInstallError::Case::programCannotStart, "programCannotStart"},
};
static_assert(BatchRenameCore::hasEachCaseOnce(kUpdatePackageInstallErrorNames));

// Keyed by the same cases as the names: for olderThanCurrent, what() answers "olderThanCurrent"
// and errorDescription() "The update is older than the installed version."
constexpr std::array kUpdatePackageInstallErrorDescriptions{
    BatchRenameCore::CaseText{UpdatePackageInstallError::Case::invalidVersion,
                              "The update's version cannot be used as an install folder name."},
    BatchRenameCore::CaseText{UpdatePackageInstallError::Case::olderThanCurrent,
                              "The update is older than the installed version."},
    BatchRenameCore::CaseText{UpdatePackageInstallError::Case::unreadablePackage,
                              "The update package could not be read."},
    BatchRenameCore::CaseText{UpdatePackageInstallError::Case::unsafeEntry,
                              "The update package contains an entry that cannot be installed safely."},
    BatchRenameCore::CaseText{UpdatePackageInstallError::Case::packageTooLarge,
                              "The update package is larger than allowed."},
    BatchRenameCore::CaseText{UpdatePackageInstallError::Case::tooManyEntries,
                              "The update package contains more entries than allowed."},
    BatchRenameCore::CaseText{UpdatePackageInstallError::Case::missingLauncher,
                              "The update package does not contain the application's launcher."},
    BatchRenameCore::CaseText{UpdatePackageInstallError::Case::installFailed, "The update could not be installed."},
    BatchRenameCore::CaseText{UpdatePackageInstallError::Case::launchFailed,
                              "The updated application could not be started."},
    BatchRenameCore::CaseText{UpdatePackageInstallError::Case::failedToStartBefore,
                              "This version could not start on this machine before and is not installed again."},
    BatchRenameCore::CaseText{UpdatePackageInstallError::Case::programVersionMismatch,
                              "The update's program reports another version than the package was signed as."},
    BatchRenameCore::CaseText{UpdatePackageInstallError::Case::programCannotStart,
                              "The update's program cannot start on this machine."},
};
static_assert(BatchRenameCore::hasEachCaseOnce(kUpdatePackageInstallErrorDescriptions));

} // namespace

// The bare pointer carries no length and outlives the call, so the texts in the names table and
// the fallback must stay whole string literals, which end in a null character and last as long as
// the program.
const char* UpdatePackageInstallError::what() const noexcept {
    return BatchRenameCore::caseText(kUpdatePackageInstallErrorNames, kind, "UpdatePackageInstallError").data();
}

// The fallback is the same sentence as the one for installFailed, which is also the kind of a
// default-constructed error.
std::string_view UpdatePackageInstallError::errorDescription() const noexcept {
    return BatchRenameCore::caseText(kUpdatePackageInstallErrorDescriptions, kind,
                                     "The update could not be installed.");
}

} // namespace Utility
