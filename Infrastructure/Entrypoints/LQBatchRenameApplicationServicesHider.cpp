#include "Infrastructure/Entrypoints/LQBatchRenameApplicationServicesHider.h"

#include <algorithm>

namespace LQBatchRename::LQBatchRenameApplicationServicesHider {

const std::set<std::string>& hiddenMenuTitles() {
    static const std::set<std::string> titles{"服务", "Services", "使用岚桥批量重命名"};
    return titles;
}

void strip(ApplicationMenuV1& menu) {
    const auto& hidden = hiddenMenuTitles();
    std::erase_if(menu.items, [&](const ApplicationMenuItemV1& item) { return hidden.contains(item.title); });
    for (auto& item : menu.items) {
        if (item.submenu) strip(*item.submenu);
    }
}

} // namespace LQBatchRename::LQBatchRenameApplicationServicesHider
