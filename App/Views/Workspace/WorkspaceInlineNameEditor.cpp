#include "App/Views/Workspace/WorkspaceInlineNameEditor.h"

#include "App/Views/Workspace/WorkspaceTextEditingKeyMonitor.h"

#include "App/Workspace/WorkspaceWorkbenchHelpers.h"
#include "DesignSystem/Core/DesignTokens.h"
#include "DesignSystem/Views/DesignQt.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>

namespace LQBatchRename {

namespace {

constexpr double kTextPixelSize = 14;
constexpr double kBorderWidth = 1.5;
constexpr double kBoxFillOpacity = 0.97;

QColor textColor() { return designQColor(DesignTokens::Color::textPrimary); }

QRect toQRect(const WorkspaceInlineNameEditorFrames::Rect& r) { return {r.x, r.y, r.width, r.height}; }

bool isReturnKey(const QKeyEvent& event) {
    // Keypad Enter carries the keypad modifier; it acts like Return.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    const bool plain = (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0;
    return plain && (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter);
}

bool isEscapeKey(const QKeyEvent& event) {
    return event.key() == Qt::Key_Escape && (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// The editing shortcut of a key press (Ctrl alone with A, C, V or X, on any keyboard layout); paste
// and cut only where editable.
std::optional<WorkspaceTextEditingCommands::EditingAction> editingAction(const QKeyEvent& event, bool editable) {
    const auto letter = WorkspaceTextEditingKeyMonitor::commandLetter(event);
    if (!letter) return std::nullopt;
    return WorkspaceTextEditingCommands::textViewAction(*letter, editable);
}

} // namespace

// The framed box behind the text field: white at 0.97, a 1.5-pixel accent border.
class WorkspaceInlineNameEditor::Box final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = designQColor("#FFFFFF");
        fill.setAlphaF(kBoxFillOpacity);
        painter.fillRect(rect(), fill);
        QPen pen(designQColor(DesignTokens::Color::accentHover));
        pen.setWidthF(kBorderWidth);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const double inset = kBorderWidth / 2;
        painter.drawRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
    }
};

// The text field: tells its editor about committed text, Return, Escape and losing the focus,
// and selects the whole name on its first focus.
class WorkspaceInlineNameLineEdit final : public QLineEdit {
public:
    explicit WorkspaceInlineNameLineEdit(WorkspaceInlineNameEditor* owner) : QLineEdit(owner), m_owner(owner) {}

    bool selectAllOnInitialFocus = false;
    bool isComposing() const { return m_composing; }
    // The editor is being destroyed: the focus it gives up on the way reaches no one.
    void detach() { m_owner = nullptr; }

protected:
    bool event(QEvent* event) override {
        // Return, Enter and Escape belong to the field while it edits, not to window shortcuts.
        if (event->type() == QEvent::ShortcutOverride) {
            const auto& key = static_cast<const QKeyEvent&>(*event);
            if (isReturnKey(key) || isEscapeKey(key) || editingAction(key, !isReadOnly())) {
                event->accept();
                return true;
            }
        }
        return QLineEdit::event(event);
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (m_owner && isReturnKey(*event)) {
            event->accept();
            m_owner->commit();
            return;
        }
        if (m_owner && isEscapeKey(*event)) {
            event->accept();
            m_owner->cancel();
            return;
        }
        if (const auto action = editingAction(*event, !isReadOnly())) {
            event->accept();
            perform(*action);
            return;
        }
        // One line: Up goes to the start and Down to the end (Shift extends the selection).
        if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
            const bool extend = (event->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier;
            if (event->key() == Qt::Key_Up) {
                home(extend);
            } else {
                end(extend);
            }
        } else {
            QLineEdit::keyPressEvent(event);
        }
        // Keys the field has no use for stop here: passed on, they would reach the table, whose
        // arrow and page keys move the current row and close this editor without a commit.
        event->accept();
    }

    void inputMethodEvent(QInputMethodEvent* event) override {
        // Only committed text is checked: while a composition runs the field is left alone, and
        // the check runs once the composition ends.
        m_composing = !event->preeditString().isEmpty();
        QLineEdit::inputMethodEvent(event);
        if (m_owner && !m_composing) m_owner->handleEdited();
    }

    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        if (selectAllOnInitialFocus) {
            selectAllOnInitialFocus = false;
            selectAll();
        }
    }

    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        // A popup (the field's own context menu) or another window taking the focus leaves the
        // edit open; so does the editor being hidden or torn down by its view.
        if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason) return;
        if (!m_owner || !isVisible()) return;
        m_owner->handleFocusLost();
    }

private:
    void perform(WorkspaceTextEditingCommands::EditingAction action) {
        using Action = WorkspaceTextEditingCommands::EditingAction;
        switch (action) {
        case Action::selectAll: selectAll(); break;
        case Action::copy: copy(); break;
        case Action::paste: paste(); break;
        case Action::cut: cut(); break;
        }
    }

    WorkspaceInlineNameEditor* m_owner;
    bool m_composing = false;
};

WorkspaceInlineNameEditor::WorkspaceInlineNameEditor(QWidget* parent)
    : QWidget(parent), m_box(new Box(this)), m_field(new WorkspaceInlineNameLineEdit(this)), m_extension(new QLabel(this)) {
    setObjectName(QString::fromLatin1(identifier));
    setAccessibleName(QStringLiteral("新文件名"));
    setAutoFillBackground(false);

    const QFont font = designFont(kTextPixelSize);
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::Text, textColor());
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Highlight, designQColor(DesignTokens::Color::accentPrimary));
    palette.setColor(QPalette::HighlightedText, QColor(Qt::white));
    m_field->setObjectName(QString::fromLatin1(fieldIdentifier));
    m_field->setAccessibleName(QStringLiteral("新文件名"));
    m_field->setFrame(false);
    m_field->setFont(font);
    m_field->setPalette(palette);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_field->raise();
    connect(m_field, &QLineEdit::textEdited, this, [this] { handleEdited(); });

    QPalette labelPalette = m_extension->palette();
    labelPalette.setColor(QPalette::WindowText, textColor());
    m_extension->setFont(font);
    m_extension->setPalette(labelPalette);
    m_extension->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_extension->setTextFormat(Qt::PlainText);
    m_extension->setFocusPolicy(Qt::NoFocus);

    setFocusProxy(m_field);
    setFocusPolicy(Qt::StrongFocus);
}

WorkspaceInlineNameEditor::~WorkspaceInlineNameEditor() {
    // QWidget's own destructor moves the focus away from the field while the field still lives.
    m_field->detach();
}

void WorkspaceInlineNameEditor::begin(const WorkspaceNameEditSession::Start& start) {
    if (m_session) return;
    m_session.emplace(start);
    m_finished = false;
    {
        const QSignalBlocker blocker(m_field);
        m_field->setText(QString::fromStdString(m_session->committedBaseName()));
    }
    const QString extension = QString::fromStdString(m_session->extension());
    m_extension->setText(extension);
    m_extension->setToolTip(extension);
    m_extension->setVisible(!m_session->isDirectory());
    if (m_field->hasFocus()) {
        m_field->selectAll();
    } else {
        m_field->selectAllOnInitialFocus = true;
    }
    layoutParts();
}

void WorkspaceInlineNameEditor::setAnswers(WorkspaceNameEditSession::Answers answers) { m_answers = std::move(answers); }

QString WorkspaceInlineNameEditor::text() const { return m_field->text(); }

QLineEdit* WorkspaceInlineNameEditor::field() const { return m_field; }

QLabel* WorkspaceInlineNameEditor::extensionLabel() const { return m_extension; }

void WorkspaceInlineNameEditor::handleEdited() {
    if (!isEditing() || m_field->isComposing()) return;
    const std::string typed = m_field->text().toStdString();
    if (typed == m_session->lastAcceptedBaseName()) return;
    const auto keystroke = m_session->keystroke(typed);
    if (keystroke.accepted) {
        Q_EMIT liveTextChanged(QString::fromStdString(keystroke.text));
        return;
    }
    {
        const QSignalBlocker blocker(m_field);
        m_field->setText(QString::fromStdString(keystroke.text));
        m_field->setCursorPosition(static_cast<int>(m_field->text().size()));
    }
    Q_EMIT keystrokeRefused();
}

void WorkspaceInlineNameEditor::handleFocusLost() {
    if (isEditing()) commit();
}

bool WorkspaceInlineNameEditor::commit() {
    if (!isEditing()) return true;
    const auto result = m_session->commit(m_answers);
    const QString shown = QString::fromStdString(result.text);
    if (m_field->text() != shown && !m_field->isComposing()) {
        const QSignalBlocker blocker(m_field);
        m_field->setText(shown);
    }
    if (!result.endsEditing()) {
        refocusLater();
        return false;
    }
    if (result.outcome == WorkspaceNameEditSession::Outcome::restored) {
        m_extension->setText(QString::fromStdString(m_session->extension()));
        m_extension->setToolTip(m_extension->text());
    }
    finish();
    if (result.outcome == WorkspaceNameEditSession::Outcome::unchanged) {
        Q_EMIT cancelled();
    } else {
        Q_EMIT committed(shown);
    }
    return true;
}

void WorkspaceInlineNameEditor::cancel() {
    if (!isEditing()) return;
    const QString origin = QString::fromStdString(m_session->cancel());
    {
        const QSignalBlocker blocker(m_field);
        m_field->setText(origin);
    }
    finish();
    Q_EMIT cancelled();
}

void WorkspaceInlineNameEditor::finish() { m_finished = true; }

void WorkspaceInlineNameEditor::refocusLater() {
    // The focus change that caused a refused commit is still being delivered: take the focus back
    // on the next turn, and only if this editor still edits by then.
    QTimer::singleShot(0, this, [this] {
        if (isEditing() && isVisible()) m_field->setFocus(Qt::OtherFocusReason);
    });
}

void WorkspaceInlineNameEditor::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutParts();
}

void WorkspaceInlineNameEditor::layoutParts() {
    const bool showsExtension = m_session && !m_session->isDirectory();
    const int extensionWidth =
        showsExtension ? m_extension->fontMetrics().horizontalAdvance(m_extension->text()) : 0;
    const auto frames = WorkspaceInlineNameEditorFrames::make(width(), height(), extensionWidth,
                                                              m_field->sizeHint().height());
    m_box->setGeometry(toQRect(frames.box));
    const QRect field = toQRect(frames.field).translated(frames.box.x, frames.box.y);
    m_field->setGeometry(field);
    m_extension->setGeometry(toQRect(frames.extension));
}

} // namespace LQBatchRename
