// Stands in for the editor value, its binding hub and its bindings until they land; deleted then.

#include "App/Views/RuleEditorView/RuleEditorBindingHub.h"
#include "App/Views/RuleEditorView/RuleEditorView.h"

#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "DesignSystem/Core/DesignColor.h"

#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace LQBatchRename {

RuleEditorPalette RuleEditorPalette::standard() {
    return {designHex("#25262C"), designHex("#F6F6F7"), designHex("#F6F6F8"), designHex("#5F5F64"),
            designHex("#F2F3F8"), designHex("#E7E7E9"), designHex("#626266"), designHex("#E6E7E8"),
            designHex("#ABACAD"), designHex("#606266")};
}

RuleEditorBindingHub::RuleEditorBindingHub(MainWorkspaceViewModel& viewModel, QObject* parent)
    : QObject(parent), m_viewModel(viewModel) {
    m_token = viewModel.observe([this](const WorkspacePropertyChange& change) {
        if (change.phase == WorkspaceChangePhase::didChange) propertyDidChange(change.property);
    });
}

RuleEditorBindingHub::~RuleEditorBindingHub() = default;

void RuleEditorBindingHub::addRefresh(QObject* control, std::vector<WorkspacePublishedProperty> sources,
                                      std::function<void()> refresh) {
    auto entry = std::make_shared<Entry>(Entry{control, std::move(sources), std::move(refresh)});
    m_entries.push_back(entry);
    runBlocked(*entry);
}

void RuleEditorBindingHub::refreshAll() {
    const auto entries = m_entries;
    for (const auto& entry : entries) runBlocked(*entry);
}

std::size_t RuleEditorBindingHub::registeredCount() const {
    return static_cast<std::size_t>(
        std::count_if(m_entries.begin(), m_entries.end(), [](const auto& entry) { return !entry->control.isNull(); }));
}

void RuleEditorBindingHub::propertyDidChange(WorkspacePublishedProperty property) {
    std::erase_if(m_entries, [](const auto& entry) { return entry->control.isNull(); });
    const auto entries = m_entries;
    for (const auto& entry : entries) {
        if (std::find(entry->sources.begin(), entry->sources.end(), property) != entry->sources.end()) {
            runBlocked(*entry);
        }
    }
}

void RuleEditorBindingHub::runBlocked(const Entry& entry) {
    if (entry.control.isNull()) return;
    const QSignalBlocker blocker(entry.control.data());
    entry.refresh();
}

RuleEditorBinding<int> ruleTabIndexBinding(MainWorkspaceViewModel& viewModel) {
    MainWorkspaceViewModel* model = &viewModel;
    return RuleEditorBinding<int>(
        [model] { return static_cast<int>(model->ruleDraft().selectedTab); },
        [model](int index) {
            if (index < 0 || static_cast<std::size_t>(index) >= kWorkspaceRuleTabRaw.size()) return;
            WorkspaceRuleDraft draft = model->ruleDraft();
            draft.selectedTab = kWorkspaceRuleTabRaw[static_cast<std::size_t>(index)].first;
            model->setRuleDraft(std::move(draft));
        },
        {WorkspacePublishedProperty::ruleDraft});
}

RuleEditorBinding<int> creationTabIndexBinding(MainWorkspaceViewModel& viewModel) {
    MainWorkspaceViewModel* model = &viewModel;
    return RuleEditorBinding<int>(
        [model] { return static_cast<int>(model->creationTab()); },
        [model](int index) {
            if (index < 0 || static_cast<std::size_t>(index) >= kWorkspaceCreationTabRaw.size()) return;
            model->setCreationTab(kWorkspaceCreationTabRaw[static_cast<std::size_t>(index)].first);
        },
        {WorkspacePublishedProperty::creationTab});
}

RuleEditorSection ruleEditorSection(WorkspaceFeature feature) {
    if (isCreationFeature(feature)) return RuleEditorSection::creation;
    if (isAttributeFeature(feature)) return RuleEditorSection::attributes;
    if (isExtractionFeature(feature)) return RuleEditorSection::extraction;
    return RuleEditorSection::rename;
}

RuleEditorView::RuleEditorView(MainWorkspaceViewModel& viewModel, DesignTheme theme, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_theme(std::move(theme)), m_palette(RuleEditorPalette::standard()) {
    m_bindings = new RuleEditorBindingHub(viewModel, this);
    auto* layout = new QVBoxLayout(this);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);
    for (auto& page : m_pages) {
        page = new QWidget(m_stack);
        m_stack->addWidget(page);
    }
    setFixedWidth(panelWidth);
}

RuleEditorView::~RuleEditorView() = default;

void RuleEditorView::registerSection(RuleEditorSection section, QWidget* content, QWidget* top) {
    const auto index = static_cast<std::size_t>(section);
    delete m_contents[index];
    delete m_tops[index];
    m_contents[index] = content;
    m_tops[index] = top;
    if (content) content->setParent(m_pages[index]);
    if (top) top->setParent(m_pages[index]);
    m_bindings->refreshAll();
}

QWidget* RuleEditorView::sectionTop(RuleEditorSection section) const { return m_tops[static_cast<std::size_t>(section)]; }

QWidget* RuleEditorView::sectionContent(RuleEditorSection section) const {
    return m_contents[static_cast<std::size_t>(section)];
}

RuleEditorSection RuleEditorView::currentSection() const { return ruleEditorSection(m_viewModel.selectedFeature()); }

void RuleEditorView::buildHeader() {}
void RuleEditorView::refreshFromViewModel() {}

} // namespace LQBatchRename

#include "moc_RuleEditorBindingHub.cpp"
#include "moc_RuleEditorView.cpp"
