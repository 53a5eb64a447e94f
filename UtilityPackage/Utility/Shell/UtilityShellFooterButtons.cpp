/*
 * Supplies the texts, states and click actions of three footer buttons: website, customer service
 * and version. Each model pairs a face, computed afresh from its own values and the shell context,
 * with an activation that calls one of the context's actions. For the website and version buttons
 * a value given to the button takes precedence over the context's, and the two free functions hold
 * that rule.
 */
#include "UtilityPackage/Utility/Shell/UtilityShellFooterButtons.h"

#include "Packages/Support/TextTrimming.h"

#include <utility>

namespace Utility {

// Presence decides, not content: a blank button version still wins over the context's and gives
// "--". Otherwise " 2.1 " becomes "V2.1", while "V2.1" stays as it is. Only a capital V counts as
// the prefix.
std::string utilityNormalizedVersionText(const std::optional<std::string>& buttonVersion,
                                         const std::optional<std::string>& contextVersion) {
    // The conditional yields a temporary string whose life the reference extends to the end of the
    // function, which keeps the trimmed view below valid.
    const std::string& chosen = buttonVersion ? *buttonVersion : contextVersion ? *contextVersion : std::string();
    const std::string_view text = LQBatchRename::Infrastructure::trimmedWhiteSpaceAndLineBreaks(chosen);
    if (text.empty()) return "--";
    if (text.front() == 'V') return std::string(text);
    return "V" + std::string(text);
}

// A button address that is present but empty yields none; the context's address is used only when
// the button has none at all.
std::optional<std::string> utilityResolvedHomepageURL(const std::optional<std::string>& buttonURL,
                                                      const std::optional<std::string>& contextURL) {
    const std::optional<std::string>& chosen = buttonURL ? buttonURL : contextURL;
    if (!chosen || chosen->empty()) return std::nullopt;
    return chosen;
}

UtilityOfficialWebsiteButtonModel::UtilityOfficialWebsiteButtonModel(UtilityShellContext context,
                                                                     std::optional<std::string> homepageURL,
                                                                     std::string title)
    : m_context(std::move(context)), m_homepageURL(std::move(homepageURL)), m_title(std::move(title)) {}

UtilityFooterButtonFace UtilityOfficialWebsiteButtonModel::face() const {
    // The last value follows the same resolution as activate(), so it is true exactly when a click
    // would have an address to open.
    return {m_title, "book", true, m_title, utilityResolvedHomepageURL(m_homepageURL, m_context.homepageURL).has_value()};
}

void UtilityOfficialWebsiteButtonModel::activate() const {
    // Resolved again at the click: the context may have changed since the last redraw.
    if (auto url = utilityResolvedHomepageURL(m_homepageURL, m_context.homepageURL)) m_context.actions.openExternalURL(*url);
}

UtilityCustomerServiceButtonModel::UtilityCustomerServiceButtonModel(UtilityShellContext context, std::string title)
    : m_context(std::move(context)), m_title(std::move(title)) {}

UtilityFooterButtonFace UtilityCustomerServiceButtonModel::face() const {
    // Both flags are constant, as this button depends on nothing in the context for its face.
    return {m_title, "headphones", true, m_title, true};
}

void UtilityCustomerServiceButtonModel::activate() const { m_context.actions.openContact(); }

UtilityVersionUpdateButtonModel::UtilityVersionUpdateButtonModel(UtilityShellContext context,
                                                                 std::optional<std::string> versionText)
    : m_context(std::move(context)), m_versionText(std::move(versionText)) {}

// With neither version present the result is "--", so the title still has a text after its prefix.
std::string UtilityVersionUpdateButtonModel::normalizedVersionText() const {
    return utilityNormalizedVersionText(m_versionText, m_context.versionText);
}

UtilityFooterButtonFace UtilityVersionUpdateButtonModel::face() const {
    // A context without an update state counts as having no update.
    const bool available = m_context.updateState && m_context.updateState->isUpdateAvailable();
    // Availability feeds only the third value; the last one stays true, whether or not an update
    // is known.
    return {std::string(utilityVersionTitlePrefix) + normalizedVersionText(), "arrow.down.to.line", available,
            std::string(utilityVersionTooltip), true};
}

// Asks for the prompt without looking at the availability, so a click acts the same in either
// state.
void UtilityVersionUpdateButtonModel::activate() const { m_context.actions.openUpdatePrompt(); }

} // namespace Utility
