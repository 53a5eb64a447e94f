/*
 * Answers small yes/no and lookup questions about typed text, shortcuts, window state and web
 * links from plain values passed in by the caller. A key event goes through commandLetter first,
 * and the letter it yields is then looked up in textViewAction or standardAction. Nearly
 * everything depends on its arguments alone; the exception is the key monitor, held in function
 * statics behind a mutex.
 */
#include "App/Workspace/WorkspaceWorkbenchHelpers.h"

#include <mutex>

namespace LQBatchRename {

namespace WorkspaceUnsignedIntegerFormatter {

bool isPartialStringValid(std::string_view partial) {
    constexpr std::uint64_t limit = 9223372036854775807ULL;
    std::uint64_t value = 0;
    for (char c : partial) {
        if (c < '0' || c > '9') return false;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so value never passes the limit or wraps. With value
        // 922337203685477580, digit 7 gives a bound of 922337203685477580 and is accepted, while 8
        // gives 922337203685477579 and is refused.
        if (value > (limit - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

} // namespace WorkspaceUnsignedIntegerFormatter

namespace WorkspaceTextEditingCommands {

std::optional<char> commandLetter(const KeyDown& event) {
    if (!event.command || event.shift || event.option || event.control) return std::nullopt;
    if (!event.charactersIgnoringModifiers.empty()) {
        char c = event.charactersIgnoringModifiers.front();
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // Any letter is returned, even one without an action, such as "b"; the action lookups
        // answer none for it. A first character outside a to z, as on a Cyrillic layout, falls
        // through to the key position.
        if (c >= 'a' && c <= 'z') return c;
    }
    switch (event.keyCode) {
    case 0: return 'a';
    case 7: return 'x';
    case 8: return 'c';
    case 9: return 'v';
    default: return std::nullopt;
    }
}

std::optional<EditingAction> textViewAction(char letter, bool editable) {
    switch (letter) {
    case 'a': return EditingAction::selectAll;
    case 'c': return EditingAction::copy;
    case 'v': return editable ? std::optional(EditingAction::paste) : std::nullopt;
    case 'x': return editable ? std::optional(EditingAction::cut) : std::nullopt;
    default: return std::nullopt;
    }
}

std::optional<EditingAction> standardAction(char letter) {
    switch (letter) {
    case 'a': return EditingAction::selectAll;
    case 'c': return EditingAction::copy;
    case 'v': return EditingAction::paste;
    case 'x': return EditingAction::cut;
    default: return std::nullopt;
    }
}

bool installLocalMonitorIfNeeded(const std::function<std::shared_ptr<void>()>& install) {
    static std::mutex mutex;
    static std::shared_ptr<void> monitor;
    static bool installed = false;
    std::scoped_lock lock(mutex);
    if (installed) return false;
    // Runs under the lock, so concurrent callers wait and install must not call this function
    // again. If it throws, the flag stays false and a later call retries; a null result still
    // counts as installed.
    monitor = install();
    installed = true;
    return true;
}

} // namespace WorkspaceTextEditingCommands

namespace WorkspaceEnterToRenamePolicy {

bool hasBlockingSurface(const std::optional<WindowFacts>& window, const ApplicationFacts& application) {
    if (!window) return true;
    if (window->hasAttachedSheet || window->hasSheets || window->isSheet) return true;
    if (application.hasModalWindow) return true;
    // A window that is not key blocks only while some other window is; with no key window at all,
    // the rename may go ahead.
    if (application.hasKeyWindow && !window->isKey) return true;
    return false;
}

bool isEditingText(const std::vector<Responder>& chain) {
    for (const Responder& responder : chain) {
        switch (responder.kind) {
        case Responder::Kind::comboBox: return true;
        case Responder::Kind::textView:
        case Responder::Kind::textField:
            // A read-only text element does not end the walk, since an editable one or a combo box
            // may follow it in the chain.
            if (responder.editable) return true;
            break;
        case Responder::Kind::other: break;
        }
    }
    return false;
}

} // namespace WorkspaceEnterToRenamePolicy

namespace {

std::string percentEncoded(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // Reading bytes as unsigned keeps c >> 4 within 0 to 15 for non-ASCII text. A space becomes
    // "%20", and the two UTF-8 bytes of "é" become "%C3%A9".
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
    }
    return out;
}

} // namespace

std::string url(WorkspaceUtilityDestination destination, const WorkspaceUtilityLinkConfiguration& configuration) {
    if (destination == WorkspaceUtilityDestination::tutorial) return configuration.tutorialURL;
    return configuration.customerServiceChatURL + "?key=" + percentEncoded(configuration.customerServiceWidgetKey);
}

} // namespace LQBatchRename
