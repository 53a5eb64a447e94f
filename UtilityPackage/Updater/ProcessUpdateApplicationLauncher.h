#pragma once

#include "UtilityPackage/Updater/UpdatePackageInstalling.h"

namespace Utility {

// Starts the installed launcher as a process of its own: fork, a new session, a second fork so that
// the program is not this process's child, standard input from /dev/null, then exec. Returns once
// the exec has succeeded (a close-on-exec pipe reports its failure); throws launchFailed otherwise.
class ProcessUpdateApplicationLauncher final : public UpdateApplicationLaunching {
public:
    void launch(const std::filesystem::path& executable, const std::vector<std::string>& arguments) override;
};

} // namespace Utility
