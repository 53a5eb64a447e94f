#pragma once

#include "Packages/Support/EnumRawValue.h"
#include "UtilityPackage/Utility/App/UtilitySize.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace Utility {

struct UtilityTrayCustomPresentationContext; // UtilityTrayCustomPresentationContext.h

// What a host entry of the status-bar menu may do. Every function runs on the main executor.
struct UtilityTrayMenuItemContext {
    // Shows an informational message box with the text.
    std::function<void(const std::string& message)> showMessage{};
    // Opens the customer-contact page.
    std::function<void()> openContact{};
    // Opens the absolute address in the user's default browser.
    std::function<void(const std::string& url)> openExternalURL{};
};

// One host entry of the status-bar menu; `action` runs on the main executor when it is chosen.
struct UtilityTrayMenuItem {
    std::string title{};
    std::function<void(const UtilityTrayMenuItemContext& context)> action{};
};

// The kind of a status-bar presentation without its content. Hashable through std::hash.
enum class UtilityTrayPresentationMode { systemMenu, customPanel };

inline constexpr std::array kUtilityTrayPresentationModeRaw{
    std::pair{UtilityTrayPresentationMode::systemMenu, std::string_view{"systemMenu"}},
    std::pair{UtilityTrayPresentationMode::customPanel, std::string_view{"customPanel"}},
};

} // namespace Utility

template <>
struct BatchRenameCore::RawValueTable<Utility::UtilityTrayPresentationMode> {
    static constexpr const auto& entries = Utility::kUtilityTrayPresentationModeRaw;
};

namespace Utility {

// "systemMenu" or "customPanel".
constexpr std::string_view rawValue(UtilityTrayPresentationMode mode) { return BatchRenameCore::rawValue(mode); }
// The mode whose raw value is exactly `text` (letter case included); none for any other text.
constexpr std::optional<UtilityTrayPresentationMode> trayPresentationMode(std::string_view text) {
    return BatchRenameCore::fromRawValue<UtilityTrayPresentationMode>(text);
}

// The content of a custom status-bar panel as the toolkit layer made it. The plain layers never
// look inside: they carry it from the host's builder to the tray adapter, which knows the concrete
// type (the Qt adapter takes a QtTrayPanelContent, UtilityViews/QtSupport/QtTrayPanelContent.h,
// and refuses any other). Destroying the handle destroys the content the adapter has not taken.
class UtilityTrayPanelContent {
public:
    virtual ~UtilityTrayPanelContent() = default;

protected:
    UtilityTrayPanelContent() = default;
    UtilityTrayPanelContent(const UtilityTrayPanelContent&) = default;
    UtilityTrayPanelContent& operator=(const UtilityTrayPanelContent&) = default;
};

using UtilityTrayPanelHandle = std::unique_ptr<UtilityTrayPanelContent>;

// A custom status-bar panel: its size in points, and the builder the tray calls on the main
// executor each time the panel opens, with the panel's context; a null handle shows nothing.
// Hosts with Qt widgets make one with makeQtTrayCustomPresentation (QtTrayPanelContent.h).
struct UtilityTrayCustomPresentation {
    UtilitySize contentSize{};
    std::function<UtilityTrayPanelHandle(const UtilityTrayCustomPresentationContext& context)> makeViewController{};
};

// How the status-bar icon presents: the system menu with the host's extra entries (an empty list
// is valid: the menu then shows only the shell's own entries), or a custom panel. Copies share
// the entries' and the panel's functions. Made empty, it is the system menu with no extra entries.
class UtilityTrayPresentation {
public:
    UtilityTrayPresentation() = default;

    static UtilityTrayPresentation systemMenu(std::vector<UtilityTrayMenuItem> additionalItems) {
        return UtilityTrayPresentation(Content(std::in_place_index<0>, std::move(additionalItems)));
    }
    static UtilityTrayPresentation customPanel(UtilityTrayCustomPresentation panel) {
        return UtilityTrayPresentation(Content(std::in_place_index<1>, std::move(panel)));
    }

    UtilityTrayPresentationMode mode() const {
        return m_content.index() == 0 ? UtilityTrayPresentationMode::systemMenu : UtilityTrayPresentationMode::customPanel;
    }
    // The host's extra entries of `systemMenu`, in order; nullptr for `customPanel`.
    const std::vector<UtilityTrayMenuItem>* additionalItems() const { return std::get_if<0>(&m_content); }
    // The panel of `customPanel`; nullptr for `systemMenu`.
    const UtilityTrayCustomPresentation* panel() const { return std::get_if<1>(&m_content); }

private:
    using Content = std::variant<std::vector<UtilityTrayMenuItem>, UtilityTrayCustomPresentation>;
    explicit UtilityTrayPresentation(Content content) : m_content(std::move(content)) {}
    Content m_content;
};

} // namespace Utility
