// Stand-ins for the editor value and its binding hub until their own sources land; replaced then.

#include "App/Views/RuleEditorView/RuleEditorBindingHub.h"
#include "App/Views/RuleEditorView/RuleEditorPalette.h"
#include "App/Views/RuleEditorView/RuleEditorView.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace LQBatchRename {

RuleEditorPalette RuleEditorPalette::standard() {
    return RuleEditorPalette{designHex("#25262C"), designHex("#F6F6F7"),
                             designHex("#F6F6F8"), designHex("#5F5F64"),
                             designHex("#F2F3F8"), designHex("#E7E7E9"),
                             designHex("#626266"), designHex("#E6E7E8"),
                             designHex("#ABACAD"), designHex("#606266")};
}

RuleEditorBindingHub::RuleEditorBindingHub(MainWorkspaceViewModel& viewModel, QObject* parent)
    : QObject(parent), m_viewModel(viewModel) {
    // Only the didChange phase passes, so a refresh reads the value after it has been set, not the
    // old one. The callback captures this, so the observation must end no later than the hub.
    m_token = m_viewModel.observe([this](const WorkspacePropertyChange& change) {
        if (change.phase == WorkspaceChangePhase::didChange) propertyDidChange(change.property);
    });
}

RuleEditorBindingHub::~RuleEditorBindingHub() = default;

void RuleEditorBindingHub::addRefresh(QObject* control, std::vector<WorkspacePublishedProperty> sources,
                                      std::function<void()> refresh) {
    // Held by shared pointer so that the list copies made in refreshAll and propertyDidChange
    // share the entry instead of copying its callback.
    auto entry = std::make_shared<Entry>(Entry{control, std::move(sources), std::move(refresh)});
    m_entries.push_back(entry);
    // Runs at once, so a control shows the current value without waiting for a first change.
    runBlocked(*entry);
}

void RuleEditorBindingHub::refreshAll() {
    // Walks a copy: a refresh may register another control, and growing m_entries during the loop
    // would invalidate its iterators.
    const auto entries = m_entries;
    for (const auto& entry : entries) {
        // An entry whose control is gone stays in the list but is skipped, as its refresh may hold
        // a raw pointer to that control.
        if (entry->control) runBlocked(*entry);
    }
}

std::size_t RuleEditorBindingHub::registeredCount() const {
    std::size_t count = 0;
    for (const auto& entry : m_entries) count += entry->control ? 1 : 0;
    return count;
}

void RuleEditorBindingHub::propertyDidChange(WorkspacePublishedProperty property) {
    const auto entries = m_entries;
    for (const auto& entry : entries) {
        if (!entry->control) continue;
        for (const auto source : entry->sources) {
            if (source == property) {
                runBlocked(*entry);
                // One run is enough even if the entry lists the property more than once.
                break;
            }
        }
    }
}

void RuleEditorBindingHub::runBlocked(const Entry& entry) {
    // Keeps the control from emitting signals while it is refreshed, so a value copied from the
    // model is not sent back as a user's edit. Signals of its child widgets are not blocked.
    QSignalBlocker blocker(entry.control.data());
    entry.refresh();
}

RuleEditorView::RuleEditorView(MainWorkspaceViewModel& viewModel, DesignTheme theme, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_theme(std::move(theme)), m_palette(RuleEditorPalette::standard()) {
    m_bindings = new RuleEditorBindingHub(viewModel, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);
    for (auto& page : m_pages) {
        page = new QWidget(m_stack);
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        m_stack->addWidget(page);
    }
    setFixedWidth(panelWidth);
}

RuleEditorView::~RuleEditorView() = default;

void RuleEditorView::registerSection(RuleEditorSection section, QWidget* content, QWidget* top) {
    const auto index = static_cast<std::size_t>(section);
    // The previous widgets go first; deleting null does nothing, and a deleted widget leaves its
    // page's layout by itself. The new content must therefore be a different widget from the one
    // registered now.
    delete m_contents[index];
    delete m_tops[index];
    m_contents[index] = content;
    m_tops[index] = top;
    // Added before the content so that it sits above it; the layout also makes the page its
    // parent.
    if (top != nullptr) m_pages[index]->layout()->addWidget(top);
    m_pages[index]->layout()->addWidget(content);
    m_bindings->refreshAll();
}

QWidget* RuleEditorView::sectionTop(RuleEditorSection section) const { return m_tops[static_cast<std::size_t>(section)]; }

QWidget* RuleEditorView::sectionContent(RuleEditorSection section) const {
    return m_contents[static_cast<std::size_t>(section)];
}

} // namespace LQBatchRename

// The headers of these stand-ins have no source of their own yet: their meta-objects come from here.
#include "moc_RuleEditorBindingHub.cpp"
#include "moc_RuleEditorView.cpp"
