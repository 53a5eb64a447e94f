#pragma once

#include "UtilityPackage/Updater/SafePackageUnpacker.h"
#include "UtilityPackage/Updater/UpdatePackageInstalling.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Utility {

// Installs verified packages side by side: <install root>/<version>/ per version and a symbolic
// link <install root>/current naming the version that starts. Layout of the install root:
//   <version>/        an unpacked package (the folder name is the sanitised version text)
//   current           a relative symbolic link to one version folder, replaced by rename(2)
//   .staging-XXXXXX   a package being unpacked; .current-* a link being made; .retired-XXXXXX the
//                     replaced content of a reinstalled running version. Leftovers of these are
//                     removed at the next installation.
//   .failed-<version> the version could not start: it is never started or installed again; the
//                     file holds how many starts have told the user so far
//   .worked-<version> the version's window came up on this machine and stayed up through its start:
//                     a version to fall back to; the file holds how many of its runs in a row ended
//                     abnormally after their start
// Installations on one root are serialised (a lock in this process and flock(2) on the root across
// processes). Nothing outside the install root is ever removed.
class VersionedUpdateInstaller final : public UpdatePackageInstalling {
public:
    struct Options {
        std::filesystem::path installRoot;                                  // absolute
        std::filesystem::path launcherRelativePath = builtLauncherRelativePath(); // inside a version folder
        UpdatePackageLimits limits;
        // Asks the unpacked program its own version before it is installed; it must be the
        // version the package was signed as. Absent: the program is not asked (stand-in launchers).
        std::function<UpdateProgramVersionAnswer(const std::filesystem::path& launcher)> programVersion{};
        // The program an update's restart runs (the launcher that checks a hand-over); the
        // installed version's launcher when absent.
        std::optional<std::filesystem::path> restartProgram{};
    };

    using Environment = std::function<std::optional<std::string>(std::string_view name)>;

    // Where the build puts the application program below its output folder ("bin/" and the
    // program's file name), so a package made from the build output holds the launcher here.
    static std::filesystem::path builtLauncherRelativePath();

    VersionedUpdateInstaller(Options options, UpdateApplicationLaunching& launcher);

    UpdatePackageInstallation install(const std::filesystem::path& packageFile, const std::string& version) override;
    void relaunch(const UpdatePackageInstallation& installation, const std::vector<std::string>& arguments) override;

    // The version folder that "current" names, when it names one.
    std::optional<std::string> currentVersion() const;

    // The launcher of the version "current" names, when "current" names a version folder whose
    // launcher is a regular executable file reached without links.
    std::optional<std::filesystem::path> currentLauncher() const;

    // A version that could not start: never handed over to or installed again. `told`: how many
    // tellings of the failure are already done (the start that found it counts as the first).
    void markFailedToStart(const std::string& version, int told = 1);
    bool hasFailedToStart(const std::string& version) const;
    // Counts one more telling of `version`'s failure while fewer than `limit` were counted; answers
    // whether this one counted.
    bool countFailureNotice(const std::string& version, int limit);

    // The version's window came up and stayed up through its start on this machine. Keeps the count of
    // abnormal ends in a row.
    void markWorked(const std::string& version);
    bool hasWorked(const std::string& version) const;
    // A run of a version that worked ended normally (the count of abnormal ends starts again) or
    // abnormally after its start (answers how many runs in a row ended so; 0 when it never worked).
    void countNormalEnd(const std::string& version);
    int countAbnormalEnd(const std::string& version);

    // The version to fall back to: the newest installed version other than `except` that worked on
    // this machine, never failed and whose launcher verifies; with its launcher.
    struct InstalledVersion {
        std::string version;
        std::filesystem::path launcher;
    };
    std::optional<InstalledVersion> newestWorkedVersion(const std::string& except) const;

    // Once the current version has started: removes every other version folder but the one to fall
    // back to (newestWorkedVersion), and any leftover of an interrupted installation. Answers the
    // names of the removed version folders.
    std::vector<std::string> removeSupersededVersions();

    // $XDG_DATA_HOME/LQBatchRename/app, with $HOME/.local/share when XDG_DATA_HOME is unset, empty or
    // relative; absent without an absolute HOME.
    static std::optional<std::filesystem::path> defaultInstallRoot(const Environment& environment);

    // The folder name for a version text: 1 to 64 characters of ASCII letters, digits, ".", "_",
    // "+" and "-", beginning with a letter or digit, not "current", and a version text of the
    // update order (compareVersionTexts). Anything else throws
    // invalidVersion; nothing is rewritten, so two versions never share a folder.
    static std::string sanitizedVersionName(std::string_view version);

    const Options& options() const { return m_options; }

private:
    Options m_options;
    UpdateApplicationLaunching& m_launcher;
    mutable std::mutex m_mutex;
};

} // namespace Utility
