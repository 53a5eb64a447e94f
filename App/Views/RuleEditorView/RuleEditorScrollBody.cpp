/*
 * Builds a frameless scroll area over one content column: the page's editor on top, the warning
 * row below it and a stretch at the end. The widgets are made once in the constructor; refresh()
 * recomputes the message from the view model's selected feature and draft and pushes it into them.
 * An observation on the view model calls refresh() after either value changes, and setEditor()
 * swaps the editor without touching the warning row.
 */
#include "App/Views/RuleEditorView/RuleEditorScrollBody.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchSymbols.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "DesignSystem/Views/DesignQt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace LQBatchRename {

namespace {

// The 12 px warning triangle in front of the message.
class WarningSymbol final : public QWidget {
public:
    WarningSymbol(const QColor& color, QWidget* parent) : QWidget(parent), m_color(color) { setFixedSize(14, 16); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintFormalWorkbenchSymbol(painter, QRectF(0, 2, 14, 14), "exclamationmark.triangle", 12, false, m_color);
    }

private:
    QColor m_color;
};

} // namespace

// Works by exclusion: a feature that is none of creation, attribute or extraction counts as
// renaming, so a feature added later falls under the warning unless one of these predicates covers
// it.
std::optional<std::string> ruleEditorCustomNameWarning(WorkspaceFeature feature, const WorkspaceRuleDraft& draft) {
    const bool renames = !isCreationFeature(feature) && !isAttributeFeature(feature) && !isExtractionFeature(feature);
    if (!renames) return std::nullopt;
    return draft.validationMessage();
}

RuleEditorScrollBody::RuleEditorScrollBody(MainWorkspaceViewModel& viewModel, const QColor& warning, QWidget* parent)
    : QScrollArea(parent), m_viewModel(viewModel) {
    setObjectName(QStringLiteral("rule-editor-scroll"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);

    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(horizontalInset, 0, horizontalInset, bottomInset);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignTop);

    m_warningRow = new QWidget(content);
    m_warningRow->setObjectName(QStringLiteral("custom-name-warning"));
    auto* row = new QHBoxLayout(m_warningRow);
    row->setContentsMargins(0, 12, 0, 0);
    row->setSpacing(4);
    row->addWidget(new WarningSymbol(warning, m_warningRow), 0, Qt::AlignTop);
    m_warning = new QLabel(m_warningRow);
    m_warning->setTextFormat(Qt::PlainText);
    m_warning->setWordWrap(true);
    m_warning->setFont(designFont(12));
    QPalette palette = m_warning->palette();
    palette.setColor(QPalette::WindowText, warning);
    m_warning->setPalette(palette);
    row->addWidget(m_warning, 1);
    layout->addWidget(m_warningRow);
    // Takes the spare height when the content is shorter than the viewport. It stays last because
    // setEditor() inserts at index 0.
    layout->addStretch(1);
    setWidget(content);

    // refresh() reads the values back from the view model, so phases other than didChange are
    // skipped. The callback captures this, hence the token is kept as a member.
    m_token = viewModel.observe([this](const WorkspacePropertyChange& change) {
        if (change.phase != WorkspaceChangePhase::didChange) return;
        if (change.property == WorkspacePublishedProperty::ruleDraft ||
            change.property == WorkspacePublishedProperty::selectedFeature) {
            refresh();
        }
    });
    refresh();
}

RuleEditorScrollBody::~RuleEditorScrollBody() = default;

// The cast relies on the constructor having given the content a QVBoxLayout. The old editor is
// deleted at once, not deferred, so pointers to it are dead on return; null just removes it.
void RuleEditorScrollBody::setEditor(QWidget* editor) {
    auto* layout = static_cast<QVBoxLayout*>(widget()->layout());
    if (m_editor != nullptr) {
        layout->removeWidget(m_editor);
        delete m_editor;
    }
    m_editor = editor;
    if (editor != nullptr) layout->insertWidget(0, editor);
}

// Without a message the label keeps its last text and only the row is hidden.
void RuleEditorScrollBody::refresh() {
    const auto message = ruleEditorCustomNameWarning(m_viewModel.selectedFeature(), m_viewModel.ruleDraft());
    if (message) {
        const QString text = QString::fromStdString(*message);
        if (m_warning->text() != text) m_warning->setText(text);
        m_warningRow->setAccessibleName(text);
    }
    m_warningRow->setVisible(message.has_value());
}

} // namespace LQBatchRename
