/*
 * Decides from the effective user id and two environment variables whether web pages can be
 * opened; the environment comes in as a function, so the decision can also be made for values
 * other than the process's own.
 */
#include "UtilityPackage/UtilityViews/Shell/WebPageAvailability.h"

#include "Packages/Support/ProcessEnvironment.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace Utility {

bool webPagesCanStart(uid_t effectiveUser, const WebPageEnvironment& environment) {
    if (effectiveUser != 0) return true;
    const auto value = [&](std::string_view name) { return environment ? environment(name) : std::nullopt; };
    if (const auto disabled = value("QTWEBENGINE_DISABLE_SANDBOX"); disabled && !disabled->empty()) return true;
    if (const auto flags = value("QTWEBENGINE_CHROMIUM_FLAGS")) {
        // Whole words separated by white space are compared, so "--no-sandbox-x" does not count.
        std::istringstream words(*flags);
        for (std::string word; words >> word;) {
            if (word == "--no-sandbox") return true;
        }
    }
    return false;
}

bool webPagesCanStartInThisProcess() {
    return webPagesCanStart(::geteuid(), LQBatchRename::Infrastructure::processEnvironment);
}

} // namespace Utility
