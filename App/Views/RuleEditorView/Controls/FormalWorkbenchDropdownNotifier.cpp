/*
 * Relays a dropdown's notice that its menu is opening to every connected object.
 */
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchDropdownNotifier.h"

namespace LQBatchRename {

const char* const FormalWorkbenchDropdownNotifier::menuWillOpenName =
    "com.lqbatchrename.formal-workbench-window-menu-will-open";

FormalWorkbenchDropdownNotifier& FormalWorkbenchDropdownNotifier::shared() {
    // Allocated without a matching delete, so dropdowns destroyed during shutdown can still reach
    // it.
    static FormalWorkbenchDropdownNotifier* notifier = new FormalWorkbenchDropdownNotifier();
    return *notifier;
}

void FormalWorkbenchDropdownNotifier::postMenuWillOpen(const QObject* opener) {
    emit formalWorkbenchWindowMenuWillOpen(opener);
}

} // namespace LQBatchRename
