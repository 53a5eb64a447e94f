/*
 * Decides which picture address an avatar may load and counts how often the user record behind it
 * changes. The address check works purely on text and opens no connection. The revision object
 * takes a first record as its baseline, subscribes to the runtime state, and compares again after
 * each announced change.
 */
#include "UtilityPackage/Utility/Shell/UtilityAvatarRevision.h"

#include <utility>

namespace Utility {

namespace {

// `prefix` must be given in lower case, since only `text` is folded. The folding covers A to Z
// alone, so the locale has no effect.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

} // namespace

bool utilityIsFetchableServiceImageAddress(std::string_view address) {
    if (address.empty() || address.size() > 4096) return false;
    // Bytes are read unsigned, so those from 0x80 up pass; a signed char would make them negative
    // and refuse them as control characters.
    for (unsigned char c : address) {
        if (c <= 0x20 || c == 0x7F) return false;
    }
    std::string_view rest;
    if (startsWithIgnoringCase(address, "https://")) rest = address.substr(8);
    else if (startsWithIgnoringCase(address, "http://")) rest = address.substr(7);
    else return false;
    // The authority runs to the first "/", "?" or "#"; without user information its host is what
    // stands before an optional port.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    // A bracketed host such as "[::1]:8080" holds colons of its own, so it must be handled before
    // the port is cut at the first colon. Empty brackets are refused.
    if (host.starts_with('[')) {
        const auto close = host.find(']');
        if (close == std::string_view::npos || close == 1) return false;
        return true;
    }
    if (const auto colon = host.find(':'); colon != std::string_view::npos) host = host.substr(0, colon);
    return !host.empty();
}

std::optional<std::string> utilityAvatarPictureAddress(const std::optional<UserData>& userData) {
    if (!userData || !userData->headPortrait) return std::nullopt;
    if (!utilityIsFetchableServiceImageAddress(*userData->headPortrait)) return std::nullopt;
    return userData->headPortrait;
}

UtilityAvatarRevision::UtilityAvatarRevision(std::shared_ptr<UtilityRuntimeStateReadable> runtimeState,
                                             std::function<void()> onRevision)
    : m_runtimeState(std::move(runtimeState)), m_onRevision(std::move(onRevision)) {
    // Without a state there is no subscription, so compare() never runs and can use the pointer
    // unchecked.
    if (!m_runtimeState) return;
    m_observedUserData = m_runtimeState->userData();
    // The state tells before and after each assignment; the record is compared after it, so the
    // value read is the changed one, and the same change announced twice counts once.
    m_token = m_runtimeState->observe([this](const UtilityRuntimeStateChange& change) {
        if (change.phase == UtilityRuntimeStateChangePhase::didChange) compare();
    });
}

std::optional<std::string> UtilityAvatarRevision::pictureAddress() const {
    if (!m_runtimeState) return std::nullopt;
    return utilityAvatarPictureAddress(m_runtimeState->userData());
}

void UtilityAvatarRevision::compare() {
    const std::optional<UserData>& current = m_runtimeState->userData();
    if (current == m_observedUserData) return;
    // Record and revision are both updated before the callback, so it reads the new values, and a
    // nested announcement of the same record counts nothing.
    m_observedUserData = current;
    ++m_revision;
    if (m_onRevision) m_onRevision();
}

} // namespace Utility
