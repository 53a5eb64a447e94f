/*
 * Keeps controls in step with the view model through one observation over the union of the
 * properties they name. Registering a control may widen that union, which renews the observation,
 * and then shows the control's value at once. A later change runs the refreshes that list the
 * changed property.
 */
#include "App/Views/RuleEditorView/RuleEditorBindingHub.h"

#include <algorithm>

namespace LQBatchRename {

RuleEditorBindingHub::RuleEditorBindingHub(WorkspaceRuleEditing& viewModel, QObject* parent)
    : QObject(parent), m_viewModel(viewModel) {
    observeSources();
}

void RuleEditorBindingHub::observeSources() {
    m_token = m_viewModel.observe(m_sources, [this](const WorkspacePropertyChange& change) {
        if (change.phase == WorkspaceChangePhase::didChange) propertyDidChange(change.property);
    });
}

RuleEditorBindingHub::~RuleEditorBindingHub() = default;

void RuleEditorBindingHub::addRefresh(QObject* control, std::vector<WorkspacePublishedProperty> sources,
                                      std::function<void()> refresh) {
    // Entries of destroyed controls are dropped here alone; until the next registration they stay
    // in the list, where runBlocked skips them and registeredCount leaves them out.
    std::erase_if(m_entries, [](const std::shared_ptr<Entry>& entry) { return entry->control.isNull(); });
    bool newSource = false;
    for (const auto source : sources) {
        if (m_sources.contains(source)) continue;
        m_sources.insert(source);
        newSource = true;
    }
    if (newSource) observeSources();
    auto entry = std::make_shared<Entry>(Entry{control, std::move(sources), std::move(refresh)});
    m_entries.push_back(entry);
    runBlocked(*entry);
}

void RuleEditorBindingHub::refreshAll() {
    const auto entries = m_entries; // a refresh may register or drop controls
    for (const auto& entry : entries) runBlocked(*entry);
}

std::size_t RuleEditorBindingHub::registeredCount() const {
    return static_cast<std::size_t>(std::count_if(m_entries.begin(), m_entries.end(),
                                                  [](const auto& entry) { return !entry->control.isNull(); }));
}

void RuleEditorBindingHub::propertyDidChange(WorkspacePublishedProperty property) {
    // The copied shared pointers keep the entries alive and the loop valid if a refresh calls
    // addRefresh, which may erase from m_entries or reallocate it.
    const auto entries = m_entries;
    for (const auto& entry : entries) {
        if (std::find(entry->sources.begin(), entry->sources.end(), property) != entry->sources.end()) {
            runBlocked(*entry);
        }
    }
}

void RuleEditorBindingHub::runBlocked(const Entry& entry) {
    QObject* control = entry.control.data();
    if (!control) return;
    const QSignalBlocker blocker(control);
    entry.refresh();
}

} // namespace LQBatchRename
