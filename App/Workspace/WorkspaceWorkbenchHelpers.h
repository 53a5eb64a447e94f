#pragma once

#include "Packages/Support/EnumRawValue.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The workbench's small view-independent decisions. The views gather the facts (key events,
// windows, responders) from the toolkit and ask here; nothing here touches a toolkit.
namespace LQBatchRename {

// The check of partial input in fields that take a count: empty, or ASCII digits only whose
// value fits a signed 64-bit integer (leading zeros allowed). No sign, blank, separator, decimal
// point or full-width digit.
namespace WorkspaceUnsignedIntegerFormatter {
bool isPartialStringValid(std::string_view partial);
} // namespace WorkspaceUnsignedIntegerFormatter

// The editing shortcuts that must work inside text fields (Command on the original platform; the
// view layer maps it to Ctrl).
namespace WorkspaceTextEditingCommands {

struct KeyDown {
    bool command = false;
    bool shift = false;
    bool option = false;
    bool control = false;
    // Caps Lock, numeric-pad and function-key flags are not listed: they never matter.
    std::string charactersIgnoringModifiers;
    // The key position: 0 A, 7 X, 8 C, 9 V (positions, whatever the keyboard layout).
    int keyCode = -1;
};

// The command letter of a key-down: only with exactly the command modifier. The first character
// of the unmodified characters, lower-cased, when it is a to z; else the key position decides
// (0 "a", 7 "x", 8 "c", 9 "v"); else none.
std::optional<char> commandLetter(const KeyDown& event);

enum class EditingAction : std::uint8_t { selectAll, copy, paste, cut };

// What a letter does in a text view: a select all, c copy, and v paste and x cut only when the
// view is editable. None means the event passes on.
std::optional<EditingAction> textViewAction(char letter, bool editable);
// The standard action sent to the responder chain when no text view is active.
std::optional<EditingAction> standardAction(char letter);

// Installs the process-wide key monitor once: the first call runs `install` and keeps what it
// returns for the rest of the process; later calls do nothing. True when this call installed it.
bool installLocalMonitorIfNeeded(const std::function<std::shared_ptr<void>()>& install);

} // namespace WorkspaceTextEditingCommands

// Whether Return may start a rename.
namespace WorkspaceEnterToRenamePolicy {

struct WindowFacts {
    bool hasAttachedSheet = false;
    bool hasSheets = false;
    bool isSheet = false; // the window is itself a sheet of another
    bool isKey = false;
};
struct ApplicationFacts {
    bool hasModalWindow = false;
    bool hasKeyWindow = false;
};

// True when there is no window, it has or is a sheet, a modal window runs, or another window is key.
bool hasBlockingSurface(const std::optional<WindowFacts>& window, const ApplicationFacts& application);

struct Responder {
    enum class Kind : std::uint8_t { textView, textField, comboBox, other };
    Kind kind = Kind::other;
    bool editable = false;
};
// Walks the responder chain from its first element: true at the first editable text view or text
// field, or any combo box; false when the chain ends.
bool isEditingText(const std::vector<Responder>& chain);

} // namespace WorkspaceEnterToRenamePolicy

// The web pages the application links to.
enum class WorkspaceUtilityDestination : std::uint8_t { customerService, tutorial };

inline constexpr std::array kWorkspaceUtilityDestinationRaw{
    std::pair{WorkspaceUtilityDestination::customerService, std::string_view{"customerService"}},
    std::pair{WorkspaceUtilityDestination::tutorial, std::string_view{"tutorial"}},
};

// Where the two pages live. The chat page's widget key is configuration, not code: a build or
// an installation sets it; the defaults are used when nothing is configured.
struct WorkspaceUtilityLinkConfiguration {
    std::string customerServiceChatURL = "https://chat.lqbatchrename.com/widget";
    std::string customerServiceWidgetKey = "lqbatchrename-desktop";
    std::string tutorialURL = "https://www.lqbatchrename.com/tutorial";
};

// The page's address: the chat page with "?key=" and the widget key (percent-encoded), or the
// tutorial page.
std::string url(WorkspaceUtilityDestination destination,
                const WorkspaceUtilityLinkConfiguration& configuration = WorkspaceUtilityLinkConfiguration{});

} // namespace LQBatchRename

template <>
struct BatchRenameCore::RawValueTable<LQBatchRename::WorkspaceUtilityDestination> {
    static constexpr const auto& entries = LQBatchRename::kWorkspaceUtilityDestinationRaw;
};
