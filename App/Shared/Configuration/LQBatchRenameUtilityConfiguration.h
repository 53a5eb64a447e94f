#pragma once

#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"

namespace LQBatchRename::Infrastructure {
class BundleInformation;
}
namespace Utility {
class UtilityShellOverrides;
}

namespace LQBatchRename {

// The application's shell configuration: built-in defaults that the program's own information
// table (BundleInformation) and the user's shell.json may override key by key.
struct LQBatchRenameUtilityConfiguration {
    enum class Channel { dmg, appStore };

    LQBatchRenameUtilityConfiguration() = delete;

    // Pure but for reading `bundle`. An overridden address that does not parse ends the process
    // with "Invalid LQBatchRename Utility URL: " and the text.
    static Utility::UtilityConfiguration make(Channel channel, const Infrastructure::BundleInformation& bundle,
                                              const Utility::UtilityShellOverrides& overrides);
    // The application's bundle and the user's shell.json.
    static Utility::UtilityConfiguration make(Channel channel);
};

} // namespace LQBatchRename
