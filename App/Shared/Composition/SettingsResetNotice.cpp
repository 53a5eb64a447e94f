/*
 * Hooks a settings store's reset callback to a warning alert. The callback may run on any thread,
 * so it only claims a shared flag and posts; the text is built and presented on the main executor.
 */
#include "App/Shared/Composition/SettingsResetNotice.h"

#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Resources/Localization/AppLocalization.h"
#include "UtilityPackage/Utility/Windows/WindowPorts.h"

#include <atomic>
#include <string>
#include <string_view>
#include <utility>

namespace LQBatchRename {

void installSettingsResetNotice(Infrastructure::UserDefaultsFileStore& store, std::shared_ptr<MainExecutor> mainExecutor,
                                std::weak_ptr<Utility::UtilityAlertPresenting> alerts) {
    store.setResetObserver([executor = std::move(mainExecutor), presenter = std::move(alerts),
                            told = std::make_shared<std::atomic_bool>(false)](const std::string& aside) {
        // The atomic exchange lets exactly one caller through, even when resets arrive together.
        if (told->exchange(true)) return;
        executor->post([presenter, aside] {
            // The weak reference is locked only at display time; if the presenter is gone, the
            // notice is dropped.
            const auto alerts = presenter.lock();
            if (!alerts) return;
            Utility::UtilityWindowAlert notice;
            notice.messageText = AppLocalization::text(std::string_view("settings.reset.title"));
            std::string message = AppLocalization::text(std::string_view("settings.reset.message"));
            // Only the first placeholder is replaced; a text without one is shown unchanged.
            if (const auto at = message.find(AppLocalization::kFormatPlaceholder); at != std::string::npos) {
                message.replace(at, AppLocalization::kFormatPlaceholder.size(), aside);
            }
            notice.informativeText = std::move(message);
            notice.buttons = {AppLocalization::text(AppLocalizationKey::actionConfirm)};
            notice.style = Utility::UtilityWindowAlertStyle::warning;
            alerts->present(notice, [](std::optional<std::size_t>) {});
        });
    });
}

} // namespace LQBatchRename
