// Stand-in for the inline name editing until its owner's implementation is merged.
#include "App/Views/Workspace/WorkspaceNameEditSession.h"

#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "App/Workspace/WorkspaceRuleDraft.h"
#include "App/Workspace/WorkspaceText.h"

#include <algorithm>
#include <utility>

namespace LQBatchRename {

// Runs the inline editing of a row's name with a session that holds the texts, a calculation of
// the frames and a widget around a line edit. Typed text goes through handleEdited to keystroke,
// which accepts it or hands back the last accepted text; Return and Escape lead to commit and
// cancel. The session decides the outcome, while the widget shows the text, closes or keeps the
// field and emits the signals. begin has to come first, because commit, cancel and handleEdited
// change nothing while isEditing is false.
bool WorkspaceNameEditSession::mayBegin(WorkspaceListKind kind, bool isBusy, const WorkspaceRowStatus& status) {
    return kind == WorkspaceListKind::rename && !isBusy && status.kind != WorkspaceRowStatus::Case::executing;
}

// The origin, draft and last accepted texts are copied from m_committed, so the class has to
// declare m_committed before them: members are initialised in declaration order. A folder gets an
// empty extension whatever start carries.
WorkspaceNameEditSession::WorkspaceNameEditSession(Start start)
    : m_committed(std::move(start.baseName)), m_origin(m_committed), m_draft(m_committed),
      m_lastAccepted(m_committed), m_extension(start.isDirectory ? std::string() : std::move(start.extension)),
      m_originalName(std::move(start.originalName)), m_isDirectory(start.isDirectory) {}

// Checks the whole field text, not the single key. A refusal leaves the draft as it was and
// returns the text the field has to go back to.
WorkspaceNameEditSession::Keystroke WorkspaceNameEditSession::keystroke(std::string_view text) {
    auto accepted =
        WorkspaceRuleDraft::acceptedFilenameField(text, m_lastAccepted, WorkspaceRuleDraft::FilenameFieldKind::fullName);
    if (accepted.showNotice) return {false, m_lastAccepted};
    // Copied before the move on the next line, which leaves accepted.value unspecified.
    m_lastAccepted = accepted.value;
    m_draft = std::move(accepted.value);
    return {true, m_draft};
}

const std::string& WorkspaceNameEditSession::cancel() {
    m_draft = m_origin;
    m_lastAccepted = m_origin;
    return m_origin;
}

// With origin "photo", the draft " photo " is unchanged and asks nobody, "photo2" asks
// commitBaseName, and a blank draft asks restoreOriginalName.
WorkspaceNameEditSession::Commit WorkspaceNameEditSession::commit(const Answers& answers) {
    const std::string trimmed(WorkspaceText::trimmingWhitespaceAndNewlines(m_draft));
    if (!trimmed.empty() && trimmed == m_origin) {
        m_draft = m_committed;
        m_lastAccepted = m_committed;
        return {Outcome::unchanged, m_committed};
    }
    if (!trimmed.empty()) {
        // A callback that is not set counts as a refusal, and the draft falls back to the
        // committed name.
        if (answers.commitBaseName && answers.commitBaseName(trimmed)) {
            // All four texts move together, so a later cancel returns to the new name and
            // committing it again counts as unchanged.
            m_committed = trimmed;
            m_draft = trimmed;
            m_origin = trimmed;
            m_lastAccepted = trimmed;
            return {Outcome::committed, trimmed};
        }
        m_draft = m_committed;
        m_lastAccepted = m_committed;
        return {Outcome::refused, m_committed};
    }
    if (answers.restoreOriginalName && answers.restoreOriginalName()) {
        // The original name is split afresh because its extension is taken over along with its
        // base.
        auto parts = MainWorkspaceViewModel::manualPreviewNameComponents(m_originalName, m_isDirectory);
        m_committed = parts.base;
        m_origin = parts.base;
        m_draft = parts.base;
        m_lastAccepted = parts.base;
        m_extension = std::move(parts.extensionSuffix);
        return {Outcome::restored, m_committed};
    }
    return {Outcome::restoreDeclined, m_draft};
}

WorkspaceInlineNameEditorFrames WorkspaceInlineNameEditorFrames::make(int columnWidth, int rowHeight,
                                                                      int extensionTextWidth, int fieldHeight) {
    const int unit = std::max(columnWidth, 1);
    // The extension gets its text width plus 4, but at most two fifths of the column: in a column
    // of 200, a text of 30 gives 34 and a text of 100 gives 80.
    const int extensionWidth = std::min(unit * 2 / 5, std::max(extensionTextWidth + 4, 0));
    const int top = std::max((rowHeight - boxHeight) / 2, 2);
    WorkspaceInlineNameEditorFrames frames;
    // Column 200 with extension 34 gives a box from 4 to 158 and an extension from 162 to 196, so
    // 4 stay free at both ends and between them.
    frames.box = {4, top, std::max(unit - extensionWidth - 12, 1), boxHeight};
    const int field = std::clamp(fieldHeight, 1, boxHeight);
    // Relative to the box, not to the editor, because the line edit is a child of m_box.
    frames.field = {8, (boxHeight - field) / 2, std::max(frames.box.width - 16, 1), field};
    frames.extension = {unit - extensionWidth - 4, top, extensionWidth, boxHeight};
    return frames;
}

} // namespace LQBatchRename

#include "App/Views/Workspace/WorkspaceInlineNameEditor.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace LQBatchRename {

class WorkspaceInlineNameLineEdit final : public QLineEdit {
public:
    WorkspaceInlineNameLineEdit(WorkspaceInlineNameEditor& editor, QWidget* parent)
        : QLineEdit(parent), m_editor(editor) {}

protected:
    // Return, Enter and Escape stop here: QLineEdit does not see them, and the event stays
    // accepted, so it does not travel on to the parent widgets.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            m_editor.commit();
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            m_editor.cancel();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

private:
    WorkspaceInlineNameEditor& m_editor;
};

class WorkspaceInlineNameEditor::Box final : public QWidget {
public:
    using QWidget::QWidget;
};

WorkspaceInlineNameEditor::WorkspaceInlineNameEditor(QWidget* parent) : QWidget(parent) {
    setObjectName(QString::fromUtf8(identifier));
    m_box = new Box(this);
    m_field = new WorkspaceInlineNameLineEdit(*this, m_box);
    m_field->setObjectName(QString::fromUtf8(fieldIdentifier));
    m_extension = new QLabel(this);
    setFocusProxy(m_field);
    // textEdited fires for the user's edits only, so the setText calls in begin, commit and
    // handleEdited do not come back in here.
    connect(m_field, &QLineEdit::textEdited, this, [this] { handleEdited(); });
}

WorkspaceInlineNameEditor::~WorkspaceInlineNameEditor() = default;

// Takes effect once per editor: finish leaves m_session in place, so a later call returns at once.
void WorkspaceInlineNameEditor::begin(const WorkspaceNameEditSession::Start& start) {
    if (m_session) return;
    m_session.emplace(start);
    m_field->setText(QString::fromStdString(m_session->draftBaseName()));
    m_field->selectAll();
    m_extension->setText(QString::fromStdString(m_session->extension()));
    m_extension->setVisible(!m_session->extension().empty());
    layoutParts();
}

void WorkspaceInlineNameEditor::setAnswers(WorkspaceNameEditSession::Answers answers) { m_answers = std::move(answers); }

// Returns true when no editing is left open, also when none was running, and false when the field
// stays open for another try.
bool WorkspaceInlineNameEditor::commit() {
    if (!isEditing()) return true;
    const auto result = m_session->commit(m_answers);
    m_field->setText(QString::fromStdString(result.text));
    if (!result.endsEditing()) {
        refocusLater();
        return false;
    }
    // Closed before the signals go out, so a slot already meets a finished editor.
    finish();
    if (result.outcome == WorkspaceNameEditSession::Outcome::unchanged) {
        Q_EMIT cancelled();
    } else {
        Q_EMIT committed(QString::fromStdString(result.text));
    }
    return true;
}

void WorkspaceInlineNameEditor::cancel() {
    if (!isEditing()) return;
    m_field->setText(QString::fromStdString(m_session->cancel()));
    finish();
    Q_EMIT cancelled();
}

QString WorkspaceInlineNameEditor::text() const { return m_field->text(); }
QLineEdit* WorkspaceInlineNameEditor::field() const { return m_field; }
QLabel* WorkspaceInlineNameEditor::extensionLabel() const { return m_extension; }

void WorkspaceInlineNameEditor::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutParts();
}

void WorkspaceInlineNameEditor::handleEdited() {
    if (!isEditing()) return;
    const auto keystroke = m_session->keystroke(m_field->text().toStdString());
    if (!keystroke.accepted) {
        m_field->setText(QString::fromStdString(keystroke.text));
        Q_EMIT keystrokeRefused();
        return;
    }
    Q_EMIT liveTextChanged(QString::fromStdString(keystroke.text));
}

void WorkspaceInlineNameEditor::handleFocusLost() {}

// Measures the extension's current text, so it has to run after that text is set as well as on
// each resize.
void WorkspaceInlineNameEditor::layoutParts() {
    const auto frames = WorkspaceInlineNameEditorFrames::make(width(), height(),
                                                              m_extension->fontMetrics().horizontalAdvance(m_extension->text()),
                                                              m_field->sizeHint().height());
    m_box->setGeometry(frames.box.x, frames.box.y, frames.box.width, frames.box.height);
    m_field->setGeometry(frames.field.x, frames.field.y, frames.field.width, frames.field.height);
    m_extension->setGeometry(frames.extension.x, frames.extension.y, frames.extension.width, frames.extension.height);
}

void WorkspaceInlineNameEditor::finish() { m_finished = true; }

void WorkspaceInlineNameEditor::refocusLater() {
    // The zero timer waits until the current event has been handled, and with this as context the
    // call is dropped if the editor is destroyed first.
    QTimer::singleShot(0, this, [this] { m_field->setFocus(); });
}

} // namespace LQBatchRename
#include "moc_WorkspaceInlineNameEditor.cpp"
