#pragma once

#include "Packages/Support/LQError.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Utility {

// Why a verified package could not be installed or the installed version could not be started.
// what() is the case name; errorDescription() the English sentence shown when the update fails.
// `detail` names the offending entry or the system's reason, for developers; it takes no part in
// the comparison.
struct UpdatePackageInstallError : BatchRenameCore::LQError {
    enum class Case {
        invalidVersion,      // the version text is empty, too long, reserved or holds other characters
        olderThanCurrent,    // the version is older than the one "current" names
        unreadablePackage,   // the archive cannot be opened or read (not a tar.gz, truncated, corrupt)
        unsafeEntry,         // an absolute path, a ".." component, a link leaving the tree, a device,
                             // a FIFO or socket, or any other entry type that is not a file, folder or link
        packageTooLarge,     // the unpacked content passes the total size limit
        tooManyEntries,      // the archive holds more entries than allowed
        missingLauncher,     // the unpacked version has no executable launcher at the expected place
        installFailed,       // a file operation in the install folder failed (disk full, permissions)
        launchFailed,        // the installed launcher could not be started
        failedToStartBefore, // this version was installed before and could not start: never again
        programVersionMismatch, // the package's program reports another version than it was signed as
        programCannotStart,  // the package's program does not start on this machine
    };

    Case kind = Case::installFailed;
    std::string detail;

    UpdatePackageInstallError() = default;
    explicit UpdatePackageInstallError(Case k, std::string d = {}) : kind(k), detail(std::move(d)) {}

    const char* what() const noexcept override;
    std::string_view errorDescription() const noexcept;

    friend bool operator==(const UpdatePackageInstallError& a, const UpdatePackageInstallError& b) noexcept {
        return a.kind == b.kind;
    }
};

// What the unpacked program answered when asked its version: its output (trimmed) when it ended
// normally, otherwise why it did not answer (exit status, signal, time bound), for the log.
struct UpdateProgramVersionAnswer {
    std::optional<std::string> version;
    std::string failure;
    bool timedOut = false; // the program did not answer in time (it may on a less busy machine)
};

// What an installation did: where the new version lives and which version "current" named before.
struct UpdatePackageInstallation {
    std::string version;                                 // the sanitised version text (the folder's name)
    std::filesystem::path versionDirectory;              // <install root>/<version>
    std::filesystem::path launcherPath;                  // the launcher inside versionDirectory
    std::optional<std::filesystem::path> previousVersionDirectory; // "current"'s target before the switch
    friend bool operator==(const UpdatePackageInstallation&, const UpdatePackageInstallation&) = default;
};

// Installs a package whose length and signature the caller has already verified, then starts the
// installed version. Blocking (runs on a background runner); one installation at a time per
// install root (calls from several threads are serialised).
class UpdatePackageInstalling {
public:
    virtual ~UpdatePackageInstalling() = default;

    // Unpacks `packageFile` (a tar.gz) into a staging folder inside the install root, checking every
    // entry, moves it to <install root>/<version>/ and switches the "current" link to it atomically.
    // The version that "current" named before stays on disk. Installing a version that is already
    // installed replaces that version's folder with the new content (the old folder is removed only
    // after the new one is complete) unless "current" names it, in which case the new content
    // replaces it the same way and "current" is switched onto the replacement. A version older
    // than the one "current" names is refused (olderThanCurrent) before anything is unpacked.
    // On any failure nothing is installed, "current" is unchanged and the staging folder is gone.
    // Throws UpdatePackageInstallError.
    virtual UpdatePackageInstallation install(const std::filesystem::path& packageFile,
                                              const std::string& version) = 0;

    // Starts the installed version's launcher through the launcher port with `arguments`, as its own
    // process, and returns once it has been started; quitting the running application is the
    // caller's business. If the launcher cannot be started, "current" is switched back to the
    // previous version (when there was one) and launchFailed is thrown.
    virtual void relaunch(const UpdatePackageInstallation& installation,
                          const std::vector<std::string>& arguments) = 0;
};

// Starts a program as a separate process that outlives this one. The real form forks, detaches
// (new session) and execs the program; tests record the calls. Throws UpdatePackageInstallError
// (launchFailed) when the program cannot be started.
class UpdateApplicationLaunching {
public:
    virtual ~UpdateApplicationLaunching() = default;
    virtual void launch(const std::filesystem::path& executable, const std::vector<std::string>& arguments) = 0;
};

} // namespace Utility
