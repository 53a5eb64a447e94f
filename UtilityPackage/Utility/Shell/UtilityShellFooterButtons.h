#pragma once

#include "UtilityPackage/Utility/App/UtilityShellContext.h"

#include <optional>
#include <string>
#include <string_view>

namespace Utility {

// The version button's title: this prefix (版本号, a full-width colon, one space), then the
// normalised version.
inline constexpr std::string_view utilityVersionTitlePrefix = "版本号： ";
inline constexpr std::string_view utilityVersionTooltip = "检查更新";

// The version a footer shows: the button's own text when present (also when empty or blank), else
// the context's, else empty; trimmed of white space and line breaks; "--" when nothing is left;
// unchanged when it begins with a capital "V", else "V" put before it.
std::string utilityNormalizedVersionText(const std::optional<std::string>& buttonVersion,
                                         const std::optional<std::string>& contextVersion);

// The page the website button opens: the button's own address when present, else the context's;
// absent when neither is there or the one chosen is empty.
std::optional<std::string> utilityResolvedHomepageURL(const std::optional<std::string>& buttonURL,
                                                      const std::optional<std::string>& contextURL);

// What a footer button shows at one redraw. `systemImage` names the symbol drawn before the title
// while `showsIcon` is true.
struct UtilityFooterButtonFace {
    std::string title;
    std::string systemImage;
    bool showsIcon = true;
    std::string tooltip;
    bool isEnabled = true;

    friend bool operator==(const UtilityFooterButtonFace&, const UtilityFooterButtonFace&) = default;
};

// The three footer buttons, read from the context at every redraw and run on click (main
// executor only). Each keeps no state beyond its arguments.
class UtilityOfficialWebsiteButtonModel {
public:
    UtilityOfficialWebsiteButtonModel(UtilityShellContext context, std::optional<std::string> homepageURL,
                                      std::string title);
    // Disabled while no address resolves.
    UtilityFooterButtonFace face() const;
    // Opens the resolved address in the browser; nothing when none resolves.
    void activate() const;

private:
    UtilityShellContext m_context;
    std::optional<std::string> m_homepageURL;
    std::string m_title;
};

class UtilityCustomerServiceButtonModel {
public:
    UtilityCustomerServiceButtonModel(UtilityShellContext context, std::string title);
    UtilityFooterButtonFace face() const;
    void activate() const;

private:
    UtilityShellContext m_context;
    std::string m_title;
};

class UtilityVersionUpdateButtonModel {
public:
    UtilityVersionUpdateButtonModel(UtilityShellContext context, std::optional<std::string> versionText);
    std::string normalizedVersionText() const;
    // The download symbol shows only while an update is available.
    UtilityFooterButtonFace face() const;
    // Opens the update prompt.
    void activate() const;

private:
    UtilityShellContext m_context;
    std::optional<std::string> m_versionText;
};

} // namespace Utility
