// Stand-ins for the localisation lookup until its module is merged: every text is its key.
#include "Resources/Localization/AppLocalization.h"

namespace LQBatchRename::AppLocalization {

const std::vector<std::string>& supportedLocaleIdentifiers() {
    static const std::vector<std::string> identifiers{"zh-Hans"};
    return identifiers;
}

std::string text(AppLocalizationKey key, const AppLocalizationBundle&) {
    return std::string(BatchRenameCore::rawValue(key));
}

std::string format(AppLocalizationKey key, std::string_view argument, const AppLocalizationBundle& bundle) {
    std::string result = text(key, bundle);
    if (const auto at = result.find(kFormatPlaceholder); at != std::string::npos) {
        result.replace(at, kFormatPlaceholder.size(), argument);
    }
    return result;
}

} // namespace LQBatchRename::AppLocalization

namespace LQBatchRename {

const AppLocalizationBundle& AppLocalizationBundle::main() {
    static const AppLocalizationBundle bundle;
    return bundle;
}

} // namespace LQBatchRename
