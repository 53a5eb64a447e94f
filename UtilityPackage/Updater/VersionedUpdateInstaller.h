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
// Installations on one root are serialised (a lock in this process and flock(2) on the root across
// processes). Nothing outside the install root is ever removed.
class VersionedUpdateInstaller final : public UpdatePackageInstalling {
public:
    struct Options {
        std::filesystem::path installRoot;                                  // absolute
        std::filesystem::path launcherRelativePath = builtLauncherRelativePath(); // inside a version folder
        UpdatePackageLimits limits;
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

    // Once the current version has started: removes every other version folder and any leftover of
    // an interrupted installation. Answers the names of the removed version folders.
    std::vector<std::string> removeSupersededVersions();

    // $XDG_DATA_HOME/LQBatchRename/app, with $HOME/.local/share when XDG_DATA_HOME is unset, empty or
    // relative; absent without an absolute HOME.
    static std::optional<std::filesystem::path> defaultInstallRoot(const Environment& environment);

    // The folder name for a version text: 1 to 64 characters of ASCII letters, digits, ".", "_",
    // "+" and "-", beginning with a letter or digit, and not "current". Anything else throws
    // invalidVersion; nothing is rewritten, so two versions never share a folder.
    static std::string sanitizedVersionName(std::string_view version);

    const Options& options() const { return m_options; }

private:
    Options m_options;
    UpdateApplicationLaunching& m_launcher;
    mutable std::mutex m_mutex;
};

} // namespace Utility
