// Stand-in for the localisation lookup until its implementation is merged: the key is the text.
#include "Resources/Localization/AppLocalization.h"

namespace LQBatchRename {

const AppLocalizationBundle& AppLocalizationBundle::main() {
    static const AppLocalizationBundle bundle;
    return bundle;
}

std::string AppLocalization::text(std::string_view keyText, const AppLocalizationBundle&) {
    return std::string(keyText);
}

} // namespace LQBatchRename
