/*
 * Builds the two tray entries as pairs of title and action; each action uses the context passed to
 * it when it runs, and does nothing if the callback there is unset.
 */
#include "App/Shared/Host/LQBatchRenameHost.h"

#include <utility>

namespace LQBatchRename::LQBatchRenameHost {

std::vector<Utility::UtilityTrayMenuItem> trayMenuItems(std::string websiteURL) {
    return {
        {websiteMenuTitle,
         [websiteURL = std::move(websiteURL)](const Utility::UtilityTrayMenuItemContext& context) {
             if (context.openExternalURL) context.openExternalURL(websiteURL);
         }},
        {contactMenuTitle,
         [](const Utility::UtilityTrayMenuItemContext& context) {
             if (context.openContact) context.openContact();
         }},
    };
}

} // namespace LQBatchRename::LQBatchRenameHost
