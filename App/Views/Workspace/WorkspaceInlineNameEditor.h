#pragma once

#include "App/Views/Workspace/WorkspaceNameEditSession.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;

namespace LQBatchRename {

class WorkspaceInlineNameLineEdit;

// The one-line editor of a row's new base name, placed by the table's delegate over the new-name
// column: a framed box holding the text field, and the extension label beside it (hidden for
// folders). It exists only while the user edits.
//
// Keystrokes are checked as they are committed (never during an input method's composition); a
// refused one restores the last accepted text with the caret at its end. Return and keypad Enter
// commit; Escape cancels; losing the focus to another widget commits (not to a popup or another
// window, and not while being hidden or destroyed); a refused commit keeps editing and takes the
// focus back on the next turn of the event loop. Ctrl+A/C/V/X are the field's own.
//
// The editor decides, the delegate only relays: it closes the editor on `committed` and
// `cancelled`, notes the pending text on `liveTextChanged`, shows the file-name notice on
// `keystrokeRefused`. Commit decisions reach the view model through the session's answers.
// Nothing is left for setModelData to write.
class WorkspaceInlineNameEditor final : public QWidget {
    Q_OBJECT
public:
    explicit WorkspaceInlineNameEditor(QWidget* parent = nullptr);
    ~WorkspaceInlineNameEditor() override;

    // Starts the edit: the field shows the base name, wholly selected on its first focus; the
    // extension label shows the extension. Only the first call fills the editor: later calls (a
    // refresh of the row while the user types) leave the text alone.
    void begin(const WorkspaceNameEditSession::Start& start);
    void setAnswers(WorkspaceNameEditSession::Answers answers);

    // As Return: true when the edit ended (`committed` or, with unchanged text, `cancelled` was
    // emitted). On a refusal the editor keeps editing and takes the focus back.
    bool commit();
    // As Escape: the text goes back to where the edit began and `cancelled` is emitted.
    void cancel();

    bool isEditing() const { return m_session.has_value() && !m_finished; }
    QString text() const;
    QLineEdit* field() const;
    QLabel* extensionLabel() const;

    // The accessibility identifiers (object names) of the editor and its field.
    static constexpr const char* identifier = "workspace-inline-name-editor";
    static constexpr const char* fieldIdentifier = "workspace-inline-name-field";

Q_SIGNALS:
    // The edit ended with the host holding `baseName` (a new name, or the original one restored).
    void committed(const QString& baseName);
    // The edit ended without writing anything (Escape, or Return with the text unchanged): the
    // row's pending text is to be forgotten.
    void cancelled();
    // An accepted keystroke: the row's pending text is now `baseName`.
    void liveTextChanged(const QString& baseName);
    // A keystroke was refused and undone.
    void keystrokeRefused();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class WorkspaceInlineNameLineEdit;
    void handleEdited();
    void handleFocusLost();
    void layoutParts();
    void finish();
    void refocusLater();

    class Box;
    Box* m_box = nullptr;
    WorkspaceInlineNameLineEdit* m_field = nullptr;
    QLabel* m_extension = nullptr;
    std::optional<WorkspaceNameEditSession> m_session;
    WorkspaceNameEditSession::Answers m_answers;
    bool m_finished = false;
};

} // namespace LQBatchRename
