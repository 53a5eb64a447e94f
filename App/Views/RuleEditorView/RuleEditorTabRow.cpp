/*
 * Lays out one button per title and keeps the chosen index in the binding rather than in the row.
 * A click writes its index there, and the refresh registered with the hub reads the value back and
 * marks the matching button.
 */
#include "App/Views/RuleEditorView/RuleEditorTabRow.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchButtons.h"
#include "App/Workspace/WorkspaceRuleOptions.h"

#include <QHBoxLayout>
#include <QPainter>

namespace LQBatchRename {

QStringList ruleEditorTabTitles(RuleEditorTabKind kind) {
    QStringList titles;
    const auto add = [&titles](std::string_view raw) {
        // The size is passed because a string_view need not end in a null character.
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
        // The click handler copies the binding and the index, since both are gone once the
        // constructor returns.
        auto* tab = new FormalWorkbenchTabButton(titles[index], index == selected, accent, ink,
                                                 [selection, index] { selection.write(index); }, this);
        // Ignoring the width hint lets the equal stretch alone divide the row: two tabs get 147 of
        // the 294 pixels each, however long their titles.
        tab->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
        layout->addWidget(tab, 1);
        m_tabs.push_back(tab);
    }
    setFixedSize(rowWidth, rowHeight);
    bindings.addRefresh(this, selection.sources(), [this, selection] { showSelected(selection.value()); });
}

// Reads the buttons, not the binding; -1 means none is marked, as after showSelected() gets an
// index outside the row.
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
    // At height 55 this fills y = 54, which the layout's bottom margin keeps clear of the tabs;
    // child widgets paint over their parent and could cover it.
    painter.fillRect(QRect(0, height() - 1, width(), 1), m_hairline);
}

} // namespace LQBatchRename
