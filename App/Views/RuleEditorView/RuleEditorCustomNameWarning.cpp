/*
 * Shows the rule draft's validation message beside a painted triangle while a rename feature is
 * selected. The free function decides whether there is a text; the widget watches the draft and
 * the selected feature and asks it again after each change, then updates its label and visibility.
 */
#include "App/Views/RuleEditorView/RuleEditorCustomNameWarning.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchSymbols.h"
#include "App/Views/RuleEditorView/RuleEditorView.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceWorkbenchState.h"
#include "DesignSystem/Views/DesignQt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace LQBatchRename {

std::optional<std::string> ruleEditorCustomNameWarning(WorkspaceFeature feature, const WorkspaceRuleDraft& draft) {
    // Outside the rename section the draft is not validated at all, so a message it might have
    // there never shows.
    if (ruleEditorSection(feature) != RuleEditorSection::rename) return std::nullopt;
    return draft.validationMessage();
}

namespace {

// The 12 px warning triangle in front of the message.
class WarningSymbol final : public QWidget {
public:
    WarningSymbol(const QColor& color, QWidget* parent) : QWidget(parent), m_color(color) { setFixedSize(14, 16); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 14 px box starts 2 px down and so ends on the widget's lower edge: 2 + 14 = 16.
        paintFormalWorkbenchSymbol(painter, QRectF(0, 2, 14, 14), "exclamationmark.triangle", 12, false, m_color);
    }

private:
    QColor m_color;
};

} // namespace

RuleEditorCustomNameWarning::RuleEditorCustomNameWarning(WorkspaceWorkbenchState& workbench, const QColor& warning,
                                                         QWidget* parent)
    : QWidget(parent), m_workbench(workbench) {
    setObjectName(QStringLiteral("custom-name-warning"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 12, 0, 0);
    row->setSpacing(4);
    // Top alignment keeps the triangle beside the first line when the message wraps over several.
    row->addWidget(new WarningSymbol(warning, this), 0, Qt::AlignTop);
    m_message = new QLabel(this);
    // Left to detect the format itself, QLabel could render a message containing tags as rich
    // text.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setFont(designFont(12));
    QPalette palette = m_message->palette();
    // Set for all three groups, so the colour stays the same when the window loses focus or the
    // widget is disabled.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::WindowText, warning);
    }
    m_message->setPalette(palette);
    row->addWidget(m_message, 1);

    m_token = workbench.observe({WorkspacePublishedProperty::ruleDraft, WorkspacePublishedProperty::selectedFeature},
                                [this](const WorkspacePropertyChange& change) {
                                    // refresh() reads the values back from the workbench, so it
                                    // waits for the phase in which the change has been made.
                                    if (change.phase == WorkspaceChangePhase::didChange) refresh();
                                });
    refresh();
}

RuleEditorCustomNameWarning::~RuleEditorCustomNameWarning() = default;

void RuleEditorCustomNameWarning::refresh() {
    const auto message = ruleEditorCustomNameWarning(m_workbench.selectedFeature(), m_workbench.ruleDraft());
    // Without a message the label keeps its last text, which is then hidden along with the widget.
    if (message) {
        const QString text = QString::fromStdString(*message);
        if (m_message->text() != text) m_message->setText(text);
        setAccessibleName(text);
    }
    // Without a parent, showing would open a window: a widget not hidden shows with its parent.
    if (parentWidget() != nullptr || !message) setVisible(message.has_value());
}

} // namespace LQBatchRename
