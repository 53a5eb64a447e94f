/*
 * Wraps a host's widget builder as a tray presentation, and later unwraps the widget from the
 * handle that presentation made.
 */
#include "UtilityPackage/UtilityViews/QtSupport/QtTrayPanelContent.h"

#include <utility>

namespace LQBatchRename::Views {

Utility::UtilityTrayCustomPresentation makeQtTrayCustomPresentation(Utility::UtilitySize contentSize, QtTrayPanelBuilder content) {
    return {
        .contentSize = contentSize,
        .makeViewController = [content = std::move(content)](const Utility::UtilityTrayCustomPresentationContext& context)
            -> Utility::UtilityTrayPanelHandle {
            // An empty builder gives a null handle; a builder that returns null gives a handle
            // without a widget. takeQtTrayPanelWidget() answers null for both.
            if (!content) return nullptr;
            return std::make_unique<QtTrayPanelContent>(content(context));
        },
    };
}

std::unique_ptr<QWidget> takeQtTrayPanelWidget(Utility::UtilityTrayPanelHandle handle) {
    auto* qtContent = dynamic_cast<QtTrayPanelContent*>(handle.get());
    if (!qtContent) return nullptr;
    return qtContent->takeWidget();
}

} // namespace LQBatchRename::Views
