#pragma once

#include "UtilityPackage/Utility/App/UtilitySize.h"
#include "UtilityPackage/Utility/App/UtilityTrayPresentation.h"
#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Runtime/UtilityObservation.h"
#include "UtilityPackage/Utility/Tray/TrayMenu.h"

#include <functional>
#include <memory>
#include <optional>

namespace Utility {

// The look of the status area the icon sits in; icons with light and dark variants follow it.
enum class UtilityStatusBarAppearance { light, dark };

// What the user did to the icon: the primary (left) button or the secondary (right) one.
enum class UtilityStatusItemClick { primary, secondary };

// Port: the panel a status icon opens below itself. Destroying it closes it and drops its content.
// Main executor only.
class UtilityStatusPanel {
public:
    virtual ~UtilityStatusPanel() = default;

    virtual bool isShown() const = 0;
    // Closes the panel the way a click outside it would; nothing when it is closed.
    virtual void close() = 0;
    // Puts the host's content into the panel, sized to the panel's content size, in place of any
    // earlier one. False when the handle carries nothing this desktop can show; the panel then
    // stays empty.
    virtual bool setContent(UtilityTrayPanelHandle content) = 0;
    // Shows the panel anchored to the icon, below it where the desktop allows.
    virtual void showBelowIcon() = 0;
};

// Port: one icon in the desktop's status area. Destroying it removes the icon. Main executor only.
class UtilityStatusItem {
public:
    virtual ~UtilityStatusItem() = default;

    // Whether the icon can be drawn on and clicked. Without a button only the menu is set.
    virtual bool hasButton() const = 0;
    // The identifier tools and tests find the icon by.
    virtual void setIdentifier(const std::string& identifier) = 0;
    virtual UtilityStatusBarAppearance appearance() const = 0;
    // Draws the icon from `source` resolved for `appearance`, `pointSize` points square. False when
    // the source does not resolve to an image; the icon is then left as it was.
    virtual bool setImage(const ImageSource& source, UtilityStatusBarAppearance appearance, double pointSize) = 0;
    // Calls `onChange` after every change of the appearance, until the token is dropped.
    virtual UtilityObservationToken observeAppearance(std::function<void()> onChange) = 0;
    // The menu the icon shows on a secondary click; absent removes it.
    virtual void setMenu(std::optional<TrayMenu> menu) = 0;
    // Receives the icon's clicks that do not open the menu; an empty function ignores them.
    virtual void setClickHandler(std::function<void(UtilityStatusItemClick)> handler) = 0;
    // A panel anchored to this icon with the given content size (points), closed and empty.
    virtual std::unique_ptr<UtilityStatusPanel> makePanel(UtilitySize contentSize) = 0;
};

// Port: the desktop's status area. Main executor only.
class UtilityStatusBar {
public:
    virtual ~UtilityStatusBar() = default;

    // A new icon in the status area.
    virtual std::unique_ptr<UtilityStatusItem> makeStatusItem() = 0;
    // Whether a status-area host runs now, so that an icon is actually seen.
    virtual bool isAvailable() const = 0;
};

} // namespace Utility
