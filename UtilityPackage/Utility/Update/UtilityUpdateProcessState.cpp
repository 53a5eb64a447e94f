/*
 * Holds one step of a direct installation as a case plus the payload that belongs to it, and turns
 * it into a bar position, a debug text and an equality test. The factories fill only the payload
 * of their own case and leave the others at their defaults, which the accessors in the header rely
 * on.
 */
#include "UtilityPackage/Utility/Update/UtilityUpdateProcessState.h"

#include <algorithm>
#include <sstream>
#include <utility>

namespace Utility {

using Kind = UtilityUpdateProcessState::Kind;

UtilityUpdateProcessState UtilityUpdateProcessState::downloading(double progress) {
    UtilityUpdateProcessState state(Kind::downloading);
    // The fraction is stored as given, without clamping; progress() limits it when the bar is
    // drawn, while equality and the debug text see the raw value.
    state.m_downloadProgress = progress;
    return state;
}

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

// Written as an exclusion, so a newly added case counts as in progress unless it is named here.
bool UtilityUpdateProcessState::isInProgress() const { return m_kind != Kind::failed && m_kind != Kind::available; }

double UtilityUpdateProcessState::progress() const {
    switch (m_kind) {
    case Kind::downloading:
        // Written as "not above 0" so that a NaN fraction shows the start of the bar.
        if (!(m_downloadProgress > 0)) return 0.1;
        // The cap at 1 keeps the download from running into the range of extracting. A fraction of
        // 0.5 gives 0.1 + 0.35 = 0.45, and 1.7 gives 0.8.
        return 0.1 + 0.7 * std::min(m_downloadProgress, 1.0);
    case Kind::extracting:
        // The presence test must come first, as the dereference needs a value. The negated
        // comparison also sends NaN to 0.8; a fraction of 0.5 gives 0.8 + 0.09 = 0.89.
        if (!m_extractProgress || !(*m_extractProgress > 0)) return 0.8;
        return 0.8 + 0.18 * std::min(*m_extractProgress, 1.0);
    case Kind::failed:
    case Kind::available: return 0;
    case Kind::preparing: return 0.04;
    case Kind::checking:
    case Kind::cancelling: return 0.08;
    case Kind::readyToInstall:
    case Kind::installing: return 1.0;
    }
    return 0;
}

std::string UtilityUpdateProcessState::debugDescription() const {
    std::ostringstream text;
    switch (m_kind) {
    case Kind::downloading: text << "downloading(" << m_downloadProgress << ")"; break;
    case Kind::extracting:
        text << "extracting(";
        // An absent fraction prints "extracting()" and a zero one "extracting(0)", so the text
        // keeps apart what equality keeps apart.
        if (m_extractProgress) text << *m_extractProgress;
        text << ")";
        break;
    case Kind::failed: text << "failed(" << m_message << ")"; break;
    case Kind::available: text << "available"; break;
    case Kind::preparing: text << "preparing"; break;
    case Kind::checking: text << "checking"; break;
    case Kind::readyToInstall: text << "readyToInstall"; break;
    case Kind::installing: text << "installing"; break;
    case Kind::cancelling: text << "cancelling"; break;
    }
    return text.str();
}

// The cases must match before a payload is compared, and only the payload of that case counts. Two
// downloading states holding NaN are unequal, as NaN equals nothing.
bool operator==(const UtilityUpdateProcessState& a, const UtilityUpdateProcessState& b) {
    if (a.m_kind != b.m_kind) return false;
    switch (a.m_kind) {
    case Kind::downloading: return a.m_downloadProgress == b.m_downloadProgress;
    case Kind::extracting: return a.m_extractProgress == b.m_extractProgress;
    case Kind::failed: return a.m_message == b.m_message;
    default: return true;
    }
}

} // namespace Utility
