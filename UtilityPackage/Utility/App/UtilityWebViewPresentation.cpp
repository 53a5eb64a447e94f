#include "UtilityPackage/Utility/App/UtilityWebViewPresentation.h"

#include <utility>

namespace Utility {

std::optional<UtilitySize> UtilityWebViewOptions::preferredSize() const {
    if (!preferredWidth || !preferredHeight) return std::nullopt;
    return UtilitySize{*preferredWidth, *preferredHeight};
}

UtilityWebViewPresentation UtilityWebViewPresentation::make(std::string url, UtilityWebViewOptions options) {
    UtilityWebViewPresentation presentation;
    presentation.id = BatchRenameCore::UUID::random();
    presentation.url = std::move(url);
    presentation.preferredSize = options.preferredSize();
    presentation.options = std::move(options);
    presentation.isPageLoaded = false;
    return presentation;
}

} // namespace Utility
