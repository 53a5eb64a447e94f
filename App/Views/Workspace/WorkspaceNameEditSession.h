#pragma once

#include "App/Workspace/WorkspaceFeature.h"
#include "App/Workspace/WorkspaceRowStatus.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace LQBatchRename {

class WorkspaceFileRow;

// One inline edit of a row's new base name, without any toolkit: which typed text is accepted,
// and what Return, Escape, a click elsewhere and an empty name do. The editor widget shows what
// the session answers; the row's view model is reached only through the answers given to commit().
//
// Text fields during an edit: `originBaseName` stays fixed; `lastAcceptedBaseName` and
// `draftBaseName` follow every accepted keystroke; `committedBaseName` changes only on a
// successful commit or restore.
class WorkspaceNameEditSession {
public:
    // What the edit starts from: the base name of the row's preview name (the editor's text), the
    // preview name's extension ("." included; empty for folders and names without one), and the
    // row's original name, split again when an empty commit restores it.
    struct Start {
        std::string baseName;
        std::string extension;
        std::string originalName;
        bool isDirectory = false;
        friend bool operator==(const Start&, const Start&) = default;
    };

    // The start of an edit of `row`: its preview name split into base name and extension as the
    // view model splits it (folders keep their whole name).
    static Start startFor(const WorkspaceFileRow& row);

    // Whether a click on a row's new name may open the editor: rename lists only, never while
    // the workbench is busy or the row is executing.
    static bool mayBegin(WorkspaceListKind kind, bool isBusy, const WorkspaceRowStatus& status);

    explicit WorkspaceNameEditSession(Start start);

    const std::string& originBaseName() const { return m_origin; }
    const std::string& draftBaseName() const { return m_draft; }
    const std::string& lastAcceptedBaseName() const { return m_lastAccepted; }
    const std::string& committedBaseName() const { return m_committed; }
    // The extension shown beside the editor (changes when a restore brings back another one).
    const std::string& extension() const { return m_extension; }
    bool isDirectory() const { return m_isDirectory; }

    // A keystroke left the editor holding `text` (committed input only; never call this while an
    // input method composes). Accepted: the draft and the last accepted text become `text`.
    // Refused (a forbidden character, or a leading full stop): nothing changes and the editor must
    // show `text` of the answer again, caret at its end, and raise the file-name notice.
    struct Keystroke {
        bool accepted = false;
        std::string text; // what the editor shows after the keystroke
        friend bool operator==(const Keystroke&, const Keystroke&) = default;
    };
    Keystroke keystroke(std::string_view text);

    // Escape: the draft and the last accepted text go back to the origin, which is returned for the
    // editor to show. The pending text of the row is to be forgotten.
    const std::string& cancel();

    // What the host answers to a commit. `commitBaseName` gets the trimmed base name and answers
    // false when it refused it (it has shown its own notice); `restoreOriginalName` answers whether
    // the original name is in force again. An unset answer counts as a refusal.
    struct Answers {
        std::function<bool(const std::string&)> commitBaseName;
        std::function<bool()> restoreOriginalName;
    };

    enum class Outcome : std::uint8_t {
        unchanged,       // the trimmed text equals the origin: nothing written, pending text forgotten
        committed,       // the host took the new base name
        refused,         // the host refused it: the typed text stays for editing, editing goes on
        restored,        // empty text: the host restored the original name
        restoreDeclined, // empty text and the host declined: editing goes on with the empty text
    };
    struct Commit {
        Outcome outcome = Outcome::unchanged;
        std::string text; // what the editor shows afterwards
        // True when the edit is over (unchanged, committed, restored); otherwise the editor keeps
        // editing and takes the focus back.
        bool endsEditing() const {
            return outcome == Outcome::unchanged || outcome == Outcome::committed || outcome == Outcome::restored;
        }
        friend bool operator==(const Commit&, const Commit&) = default;
    };
    // Return, a focus loss or a click outside the editor. Whitespace and newlines around the draft
    // are trimmed first.
    Commit commit(const Answers& answers);

private:
    std::string m_committed;
    std::string m_origin;
    std::string m_draft;
    std::string m_lastAccepted;
    std::string m_extension;
    std::string m_originalName;
    bool m_isDirectory = false;
};

// Where the inline editor's parts sit inside the new-name column, in whole pixels, x from the
// column's left edge and y from the row's top: the framed box 34 high (4 in from the column's left,
// vertically centred, at least 2 from the top), the text field inside it (8 in from each side,
// centred), and the extension label to the right of the box, M = min(0.4 × column width,
// extension text width + 4) wide, ending 4 before the column's right edge.
struct WorkspaceInlineNameEditorFrames {
    struct Rect {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        friend bool operator==(const Rect&, const Rect&) = default;
    };
    Rect box;
    Rect field; // inside the box, relative to the box
    Rect extension;
    friend bool operator==(const WorkspaceInlineNameEditorFrames&, const WorkspaceInlineNameEditorFrames&) = default;

    static constexpr int boxHeight = 34;
    // `extensionTextWidth` is the label's text width (0 for a folder); `fieldHeight` the text
    // field's natural height.
    static WorkspaceInlineNameEditorFrames make(int columnWidth, int rowHeight, int extensionTextWidth, int fieldHeight);
};

} // namespace LQBatchRename
