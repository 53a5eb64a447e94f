#include "App/Views/RuleEditorView/RuleEditorTabRow.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchButtons.h"
#include "App/Views/RuleEditorView/RuleEditorPalette.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "App/Workspace/WorkspaceRuleOptions.h"
#include "DesignSystem/Views/DesignQt.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace LQBatchRename {

std::optional<RuleEditorTabKind> ruleEditorTabKind(WorkspaceFeature feature) {
    if (isCreationFeature(feature)) return RuleEditorTabKind::creation;
    if (isAttributeFeature(feature) || isExtractionFeature(feature)) return std::nullopt;
    return RuleEditorTabKind::rename;
}

QStringList ruleEditorTabTitles(RuleEditorTabKind kind) {
    QStringList titles;
    const auto add = [&titles](std::string_view raw) {
        titles.push_back(QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())));
    };
    if (kind == RuleEditorTabKind::rename) {
        for (const auto& entry : kWorkspaceRuleTabRaw) add(entry.second);
    } else {
        for (const auto& entry : kWorkspaceCreationTabRaw) add(entry.second);
    }
    return titles;
}

RuleEditorTabRow::RuleEditorTabRow(const QStringList& titles, RuleEditorBinding<int> selection,
                                   RuleEditorBindingHub& bindings, const QColor& accent, const QColor& ink,
                                   const QColor& hairline, QWidget* parent)
    : QWidget(parent), m_hairline(hairline) {
    auto* layout = new QHBoxLayout(this);
    // The bottom pixel is the hairline's.
    layout->setContentsMargins(0, 0, 0, 1);
    layout->setSpacing(0);
    const int selected = selection.value();
    for (int index = 0; index < titles.size(); ++index) {
        auto* tab = new FormalWorkbenchTabButton(titles[index], index == selected, accent, ink,
                                                 [selection, index] { selection.write(index); }, this);
        tab->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
        layout->addWidget(tab, 1);
        m_tabs.push_back(tab);
    }
    setFixedSize(rowWidth, rowHeight);
    bindings.addRefresh(this, selection.sources(), [this, selection] { showSelected(selection.value()); });
}

int RuleEditorTabRow::selectedIndex() const {
    for (std::size_t index = 0; index < m_tabs.size(); ++index) {
        if (m_tabs[index]->isSelected()) return static_cast<int>(index);
    }
    return -1;
}

void RuleEditorTabRow::showSelected(int index) {
    for (std::size_t tab = 0; tab < m_tabs.size(); ++tab) m_tabs[tab]->setSelected(static_cast<int>(tab) == index);
}

void RuleEditorTabRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1), m_hairline);
}

RuleEditorTabStrip::RuleEditorTabStrip(MainWorkspaceViewModel& viewModel, RuleEditorBindingHub& bindings,
                                       const RuleEditorPalette& palette, const QColor& accent, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel) {
    const QColor ink = designQColor(palette.titleInk);
    const QColor hairline = designQColor(palette.hairline);
    m_rename = new RuleEditorTabRow(ruleEditorTabTitles(RuleEditorTabKind::rename), ruleTabIndexBinding(viewModel),
                                    bindings, accent, ink, hairline, this);
    m_rename->setObjectName(QStringLiteral("rule-editor-five-tabs"));
    m_creation = new RuleEditorTabRow(ruleEditorTabTitles(RuleEditorTabKind::creation),
                                      creationTabIndexBinding(viewModel), bindings, accent, ink, hairline, this);
    m_creation->setObjectName(QStringLiteral("creation-editor-tabs"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_rename, 0, Qt::AlignHCenter);
    layout->addWidget(m_creation, 0, Qt::AlignHCenter);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_token = viewModel.observe([this](const WorkspacePropertyChange& change) {
        if (change.phase == WorkspaceChangePhase::didChange) showFeature();
    });
    showFeature();
}

RuleEditorTabStrip::~RuleEditorTabStrip() = default;

void RuleEditorTabStrip::showFeature() {
    const auto kind = ruleEditorTabKind(m_viewModel.selectedFeature());
    m_rename->setVisible(kind == RuleEditorTabKind::rename);
    m_creation->setVisible(kind == RuleEditorTabKind::creation);
    setVisible(kind.has_value());
    // Tabs would switch the rules under a running batch: they rest while the workbench is busy.
    setEnabled(!m_viewModel.isBusy());
}

} // namespace LQBatchRename
