// Stand-ins for the update-state types this module builds against, until their own sources land.

#include "UtilityPackage/Utility/Update/UtilityDirectUpdateEventRelay.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateCheckResult.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateProcessState.h"

#include <algorithm>

namespace Utility {

// The kind is set at construction and the payload written afterwards, so a state carries just the
// data its kind uses. The progress is stored as given, without clamping it to a range.
UtilityUpdateProcessState UtilityUpdateProcessState::downloading(double progress) {
    UtilityUpdateProcessState state(Kind::downloading);
    state.m_downloadProgress = progress;
    return state;
}
// A nullopt progress is kept as it is, and debugDescription() then prints the bare kind name
// without brackets.
UtilityUpdateProcessState UtilityUpdateProcessState::extracting(std::optional<double> progress) {
    UtilityUpdateProcessState state(Kind::extracting);
    state.m_extractProgress = progress;
    return state;
}
UtilityUpdateProcessState UtilityUpdateProcessState::failed(std::string message) {
    UtilityUpdateProcessState state(Kind::failed);
    state.m_message = std::move(message);
    return state;
}
UtilityUpdateProcessState UtilityUpdateProcessState::available() { return UtilityUpdateProcessState(Kind::available); }
UtilityUpdateProcessState UtilityUpdateProcessState::preparing() { return UtilityUpdateProcessState(Kind::preparing); }
UtilityUpdateProcessState UtilityUpdateProcessState::checking() { return UtilityUpdateProcessState(Kind::checking); }
UtilityUpdateProcessState UtilityUpdateProcessState::readyToInstall() {
    return UtilityUpdateProcessState(Kind::readyToInstall);
}
UtilityUpdateProcessState UtilityUpdateProcessState::installing() { return UtilityUpdateProcessState(Kind::installing); }
UtilityUpdateProcessState UtilityUpdateProcessState::cancelling() { return UtilityUpdateProcessState(Kind::cancelling); }

// Works by exclusion: readyToInstall and cancelling count as in progress too, and so would a kind
// added later unless it is listed here.
bool UtilityUpdateProcessState::isInProgress() const { return m_kind != Kind::failed && m_kind != Kind::available; }

double UtilityUpdateProcessState::progress() const { return 0; }

std::string UtilityUpdateProcessState::debugDescription() const {
    // The numeric value of the kind picks the name, so this list must follow the order of the Kind
    // enumerators from 0. A kind without an entry would index past the end.
    static const char* const names[] = {"downloading", "extracting", "failed",     "available", "preparing",
                                        "checking",    "readyToInstall", "installing", "cancelling"};
    std::string text = names[static_cast<int>(m_kind)];
    // std::to_string prints six decimals, so a progress of 0.5 gives "downloading(0.500000)".
    if (m_kind == Kind::downloading) text += "(" + std::to_string(m_downloadProgress) + ")";
    if (m_kind == Kind::extracting && m_extractProgress) text += "(" + std::to_string(*m_extractProgress) + ")";
    if (m_kind == Kind::failed) text += "(" + m_message + ")";
    return text;
}

// Payloads count as well as kinds: downloading(0.25) and downloading(0.5) differ, and so do two
// failures with different messages. Progress is compared exactly, with no tolerance.
bool operator==(const UtilityUpdateProcessState& a, const UtilityUpdateProcessState& b) {
    return a.m_kind == b.m_kind && a.m_downloadProgress == b.m_downloadProgress &&
           a.m_extractProgress == b.m_extractProgress && a.m_message == b.m_message;
}

// Without a handler the state is dropped. With one, the call runs on the publishing thread before
// publish() returns.
void UtilityDirectUpdateEventRelay::publish(const UtilityUpdateProcessState& state) const {
    if (stateHandler) stateHandler(state);
}

// The info may be nullopt and the result still has the kind updateAvailable, so the kind alone
// does not promise prompt details.
UtilityUpdateCheckResult UtilityUpdateCheckResult::updateAvailable(std::optional<UtilityUpdatePromptInfo> info) {
    UtilityUpdateCheckResult result(Kind::updateAvailable);
    result.m_promptInfo = std::move(info);
    return result;
}
UtilityUpdateCheckResult UtilityUpdateCheckResult::failed(std::string message) {
    UtilityUpdateCheckResult result(Kind::failed);
    result.m_message = std::move(message);
    return result;
}
UtilityUpdateCheckResult UtilityUpdateCheckResult::noUpdateAvailable() {
    return UtilityUpdateCheckResult(Kind::noUpdateAvailable);
}

} // namespace Utility
