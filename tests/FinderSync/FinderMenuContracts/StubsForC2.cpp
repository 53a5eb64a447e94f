// Temporary definitions of the menu contracts' functions this folder's tests need until their own
// sources land.
#include "FinderSync/FinderMenuContracts/LQBatchRenameFinderMenuContracts.h"

namespace LQBatchRename {

bool isOperationCommand(LQBatchRenameFinderMenuCommand command) {
    return command != LQBatchRenameFinderMenuCommand::hideMenu && command != LQBatchRenameFinderMenuCommand::showMenu;
}

} // namespace LQBatchRename
