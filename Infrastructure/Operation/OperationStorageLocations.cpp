/*
 * Builds the storage paths as plain strings from the environment, asking for it anew on each call;
 * both subfolders hang off one base, so they move together.
 */
#include "Infrastructure/Operation/OperationStorageLocations.h"

#include "Packages/Support/ProcessEnvironment.h"

namespace LQBatchRename::Infrastructure::OperationStorageLocations {

namespace {

std::string homeDirectory() {
    std::string home = processHomeDirectory();
    return home.empty() ? "/" : home;
}

// Turns "/data//" into "/data" but keeps a lone "/", which still names the root.
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

} // namespace

std::string applicationDataDirectory() {
    // A relative or empty value is invalid and is ignored, as the base directory rules require.
    const auto dataHome = processEnvironment("XDG_DATA_HOME");
    std::string base = dataHome && !dataHome->empty() && dataHome->front() == '/'
                           ? withoutTrailingSlashes(*dataHome)
                           : withoutTrailingSlashes(homeDirectory()) + "/.local/share";
    // With XDG_DATA_HOME set to "/", an emptied base gives "/LQBatchRename"; otherwise the join
    // would begin with two slashes.
    if (base == "/") base.clear();
    return base + "/LQBatchRename";
}

std::string operationJournalsDirectory() { return applicationDataDirectory() + "/OperationJournals"; }

std::string operationRecoveryEvidenceDirectory() { return applicationDataDirectory() + "/OperationRecoveryEvidence"; }

} // namespace LQBatchRename::Infrastructure::OperationStorageLocations
