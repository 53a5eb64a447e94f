#pragma once

#include "Infrastructure/Entrypoints/FinderServiceV1.h"

#include <set>
#include <string>

namespace LQBatchRename::LQBatchRenameApplicationServicesHider {

// "服务", "Services" (the Services submenu's titles) and "使用岚桥批量重命名" (the application's own
// Services item).
const std::set<std::string>& hiddenMenuTitles();

// Removes from `menu` every item whose title is one of hiddenMenuTitles() (exact, case-sensitive),
// then does the same in each remaining item's submenu, depth first in item order.
void strip(ApplicationMenuV1& menu);

} // namespace LQBatchRename::LQBatchRenameApplicationServicesHider
