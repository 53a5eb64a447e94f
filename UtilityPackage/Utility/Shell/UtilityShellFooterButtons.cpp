#include "UtilityPackage/Utility/Shell/UtilityShellFooterButtons.h"

#include <utility>

namespace Utility {

namespace {

bool isTrimmed(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// White space and line breaks at both ends, the Unicode ones the version may carry included
// (no-break space, line and paragraph separators, next line, ideographic space).
std::string_view trimmed(std::string_view text) {
    static constexpr std::string_view wideSpaces[] = {"\xC2\xA0", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9",
                                                      "\xE3\x80\x80"};
    bool changed = true;
    while (changed && !text.empty()) {
        changed = false;
        if (isTrimmed(text.front())) {
            text.remove_prefix(1);
            changed = true;
            continue;
        }
        if (isTrimmed(text.back())) {
            text.remove_suffix(1);
            changed = true;
            continue;
        }
        for (auto space : wideSpaces) {
            if (text.starts_with(space)) {
                text.remove_prefix(space.size());
                changed = true;
            } else if (text.ends_with(space)) {
                text.remove_suffix(space.size());
                changed = true;
            }
        }
    }
    return text;
}

} // namespace

std::string utilityNormalizedVersionText(const std::optional<std::string>& buttonVersion,
                                         const std::optional<std::string>& contextVersion) {
    const std::string& chosen = buttonVersion ? *buttonVersion : contextVersion ? *contextVersion : std::string();
    const std::string_view text = trimmed(chosen);
    if (text.empty()) return "--";
    if (text.front() == 'V') return std::string(text);
    return "V" + std::string(text);
}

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
    return {m_title, "book", true, m_title, utilityResolvedHomepageURL(m_homepageURL, m_context.homepageURL).has_value()};
}

void UtilityOfficialWebsiteButtonModel::activate() const {
    // Resolved again at the click: the context may have changed since the last redraw.
    if (auto url = utilityResolvedHomepageURL(m_homepageURL, m_context.homepageURL)) m_context.actions.openExternalURL(*url);
}

UtilityCustomerServiceButtonModel::UtilityCustomerServiceButtonModel(UtilityShellContext context, std::string title)
    : m_context(std::move(context)), m_title(std::move(title)) {}

UtilityFooterButtonFace UtilityCustomerServiceButtonModel::face() const {
    return {m_title, "headphones", true, m_title, true};
}

void UtilityCustomerServiceButtonModel::activate() const { m_context.actions.openContact(); }

UtilityVersionUpdateButtonModel::UtilityVersionUpdateButtonModel(UtilityShellContext context,
                                                                 std::optional<std::string> versionText)
    : m_context(std::move(context)), m_versionText(std::move(versionText)) {}

std::string UtilityVersionUpdateButtonModel::normalizedVersionText() const {
    return utilityNormalizedVersionText(m_versionText, m_context.versionText);
}

UtilityFooterButtonFace UtilityVersionUpdateButtonModel::face() const {
    const bool available = m_context.updateState && m_context.updateState->isUpdateAvailable();
    return {std::string(utilityVersionTitlePrefix) + normalizedVersionText(), "arrow.down.to.line", available,
            std::string(utilityVersionTooltip), true};
}

void UtilityVersionUpdateButtonModel::activate() const { m_context.actions.openUpdatePrompt(); }

} // namespace Utility
