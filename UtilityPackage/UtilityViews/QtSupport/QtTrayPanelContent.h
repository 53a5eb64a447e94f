#pragma once

#include "UtilityPackage/Utility/App/UtilityShellContext.h"
#include "UtilityPackage/Utility/App/UtilityTrayPresentation.h"

#include <QWidget>

#include <functional>
#include <memory>

namespace LQBatchRename::Views {

// The Qt form of a custom status-bar panel's content: a widget, owned until the tray adapter takes
// it. The only handle the Qt tray adapter shows.
class QtTrayPanelContent final : public Utility::UtilityTrayPanelContent {
public:
    explicit QtTrayPanelContent(std::unique_ptr<QWidget> widget) : m_widget(std::move(widget)) {}

    QWidget* widget() const { return m_widget.get(); }
    std::unique_ptr<QWidget> takeWidget() { return std::move(m_widget); }

private:
    std::unique_ptr<QWidget> m_widget;
};

// Builds a panel's widget from its context, on the main thread; null shows nothing.
using QtTrayPanelBuilder = std::function<std::unique_ptr<QWidget>(const Utility::UtilityTrayCustomPresentationContext& context)>;

// A custom panel of `contentSize` whose content is the widget `content` builds each time the panel
// opens, wrapped in a QtTrayPanelContent. Hosts describe their Qt panel with it.
Utility::UtilityTrayCustomPresentation makeQtTrayCustomPresentation(Utility::UtilitySize contentSize, QtTrayPanelBuilder content);

// For the tray adapter: the widget a handle carries, taken out of it and owned by the caller (the
// adapter reparents it into its popup). Null for a null handle, a handle of another type, or a
// content without a widget; the handle is consumed either way.
std::unique_ptr<QWidget> takeQtTrayPanelWidget(Utility::UtilityTrayPanelHandle handle);

} // namespace LQBatchRename::Views
