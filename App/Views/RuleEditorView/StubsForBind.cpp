// Stand-ins for the rule editor view, its binding hub and the creation name fields, so that the
// creation page builds and runs on its own.

#include "App/Views/RuleEditorView/CreationEditorFields.h"
#include "App/Views/RuleEditorView/RuleEditorBindingHub.h"
#include "App/Views/RuleEditorView/RuleEditorView.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace LQBatchRename {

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
    for (const auto& entry : entries) {
        if (entry->control) runBlocked(*entry);
    }
}

std::size_t RuleEditorBindingHub::registeredCount() const {
    return static_cast<std::size_t>(std::count_if(m_entries.begin(), m_entries.end(),
                                                  [](const auto& entry) { return !entry->control.isNull(); }));
}

void RuleEditorBindingHub::propertyDidChange(WorkspacePublishedProperty property) {
    const auto entries = m_entries;
    for (const auto& entry : entries) {
        if (!entry->control) continue;
        if (std::find(entry->sources.begin(), entry->sources.end(), property) != entry->sources.end()) runBlocked(*entry);
    }
}

void RuleEditorBindingHub::runBlocked(const Entry& entry) {
    QSignalBlocker blocker(entry.control.data());
    entry.refresh();
}

RuleEditorSection ruleEditorSection(WorkspaceFeature feature) {
    if (isCreationFeature(feature)) return RuleEditorSection::creation;
    return RuleEditorSection::rename;
}

RuleEditorView::RuleEditorView(MainWorkspaceViewModel& viewModel, DesignTheme theme, QWidget* parent)
    : QWidget(parent), m_viewModel(viewModel), m_theme(theme), m_palette(RuleEditorPalette::standard()) {
    setFixedWidth(panelWidth);
    m_bindings = new RuleEditorBindingHub(viewModel, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_header = new QWidget(this);
    m_header->setFixedSize(headerWidth, headerHeight);
    layout->addWidget(m_header, 0, Qt::AlignHCenter);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack, 1);
    for (auto& page : m_pages) {
        page = new QWidget;
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(20, 0, 20, 0);
        m_stack->addWidget(page);
    }
    refreshFromViewModel();
    m_token = viewModel.observe([this](const WorkspacePropertyChange& change) {
        if (change.phase == WorkspaceChangePhase::didChange) refreshFromViewModel();
    });
}
RuleEditorView::~RuleEditorView() = default;

void RuleEditorView::registerSection(RuleEditorSection section, QWidget* content, QWidget* top) {
    const auto index = static_cast<std::size_t>(section);
    delete m_contents[index];
    delete m_tops[index];
    m_contents[index] = content;
    m_tops[index] = top;
    if (top) m_pages[index]->layout()->addWidget(top);
    m_pages[index]->layout()->addWidget(content);
    m_bindings->refreshAll();
}

QWidget* RuleEditorView::sectionTop(RuleEditorSection section) const { return m_tops[static_cast<std::size_t>(section)]; }

QWidget* RuleEditorView::sectionContent(RuleEditorSection section) const {
    return m_contents[static_cast<std::size_t>(section)];
}

RuleEditorSection RuleEditorView::currentSection() const { return ruleEditorSection(m_viewModel.selectedFeature()); }

void RuleEditorView::refreshFromViewModel() {
    m_stack->setCurrentIndex(static_cast<int>(currentSection()));
    m_editingLocked = m_viewModel.isBusy();
    m_stack->setEnabled(!m_editingLocked);
}

RuleEditorPalette RuleEditorPalette::standard() {
    return {designHex("#25262C"), designHex("#F6F6F7"), designHex("#F6F6F8"), designHex("#5F5F64"), designHex("#F2F3F8"),
            designHex("#E7E7E9"), designHex("#626266"), designHex("#E6E7E8"), designHex("#ABACAD"), designHex("#606266")};
}

RuleEditorBinding<bool> creationUsesSequenceBinding(MainWorkspaceViewModel& viewModel) {
    MainWorkspaceViewModel* model = &viewModel;
    return RuleEditorBinding<bool>([model] { return model->creationUsesSequence(); },
                                   [model](bool value) { model->setCreationUsesSequence(value); },
                                   {WorkspacePublishedProperty::creationPattern});
}

RuleEditorBinding<bool> creationSequenceOnlyBinding(MainWorkspaceViewModel& viewModel) {
    MainWorkspaceViewModel* model = &viewModel;
    return RuleEditorBinding<bool>([model] { return model->creationSequenceOnly(); },
                                   [model](bool value) { model->setCreationSequenceOnly(value); },
                                   {WorkspacePublishedProperty::creationPattern, WorkspacePublishedProperty::creationKind});
}

RuleEditorBinding<bool> creationCreatesOutputFolderBinding(MainWorkspaceViewModel& viewModel) {
    MainWorkspaceViewModel* model = &viewModel;
    return RuleEditorBinding<bool>([model] { return model->creationCreatesOutputFolder(); },
                                   [model](bool value) { model->setCreationCreatesOutputFolder(value); },
                                   {WorkspacePublishedProperty::creationCreatesOutputFolder});
}

std::string creationBaseName(std::string_view pattern) {
    std::string base(pattern);
    for (auto at = base.find(creationSequenceToken); at != std::string::npos; at = base.find(creationSequenceToken)) {
        base.erase(at, creationSequenceToken.size());
    }
    return base;
}

std::string composeCreationPattern(std::string_view typed, bool keepsToken, WorkspaceSequencePosition position,
                                   std::int64_t customOffset) {
    std::string base = creationBaseName(typed);
    if (!keepsToken) return base;
    const std::string token(creationSequenceToken);
    if (position == WorkspaceSequencePosition::beginning) return token + base;
    if (position == WorkspaceSequencePosition::end) return base + token;
    // Byte offsets of the grapheme cluster boundaries, by ICU.
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(base);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::vector<int32_t> units{0};
    if (U_SUCCESS(status)) {
        breaks->setText(text);
        breaks->first();
        for (int32_t next = breaks->next(); next != icu::BreakIterator::DONE; next = breaks->next()) units.push_back(next);
    }
    const auto count = static_cast<std::int64_t>(units.size()) - 1;
    const auto k = static_cast<std::size_t>(std::clamp<std::int64_t>(customOffset, 0, count));
    std::string head;
    text.tempSubString(0, units[k]).toUTF8String(head);
    return head + token + base.substr(head.size());
}

RuleEditorBinding<std::string> creationBaseNameBinding(MainWorkspaceViewModel& viewModel) {
    MainWorkspaceViewModel* model = &viewModel;
    return RuleEditorBinding<std::string>(
        [model] { return creationBaseName(model->creationPattern()); },
        [model](std::string typed) {
            model->setCreationPattern(composeCreationPattern(typed, model->creationUsesSequence(),
                                                             model->creationSequencePosition(),
                                                             model->creationSequencePositionOffset()));
        },
        {WorkspacePublishedProperty::creationPattern});
}

void applyCreationSequencePosition(MainWorkspaceViewModel& viewModel) {
    if (!viewModel.creationUsesSequence()) return;
    std::string pattern = composeCreationPattern(viewModel.creationPattern(), true, viewModel.creationSequencePosition(),
                                                 viewModel.creationSequencePositionOffset());
    if (pattern != viewModel.creationPattern()) viewModel.setCreationPattern(std::move(pattern));
}

std::vector<CreationSequenceNumberField> creationSequenceNumberFields(WorkspaceSequenceMode mode) {
    using P = WorkspacePublishedProperty;
    switch (mode) {
    case WorkspaceSequenceMode::number:
        return {{"起始", P::creationSequenceStart, 0, 999999, 6, 40},
                {"增量", P::creationSequenceIncrement, 1, 99, 6, 40},
                {"位数", P::creationSequenceWidth, 1, 99, 6, 40}};
    case WorkspaceSequenceMode::letter:
        return {{"起始", P::creationSequenceStart, 1, 999999, 6, 40}, {"增量", P::creationSequenceIncrement, 1, 99, 6, 40}};
    case WorkspaceSequenceMode::random: return {{"字符数", P::creationSequenceRandomLength, 1, 32, 16, 33}};
    case WorkspaceSequenceMode::date: return {};
    }
    return {};
}

double creationSequenceFieldsLeading(WorkspaceSequenceMode mode) { return mode == WorkspaceSequenceMode::random ? 0 : 60; }

std::string_view randomRuleTitle(WorkspaceRandomRule rule) { return rawValue(rule); }

std::string_view ruleDateSourceTitle(BatchRenameCore::RuleDateSource source) {
    switch (source) {
    case BatchRenameCore::RuleDateSource::current: return "当前时间";
    case BatchRenameCore::RuleDateSource::creation: return "文件创建时间";
    case BatchRenameCore::RuleDateSource::modification: return "文件修改时间";
    }
    return "当前时间";
}

std::string_view windowsDateFormatTitle(BatchRenameCore::WindowsDateFormat format) {
    using F = BatchRenameCore::WindowsDateFormat;
    switch (format) {
    case F::dashedDate: return "2000-01-01";
    case F::chineseDate: return "2000年1月1日";
    case F::compactDate: return "20000101";
    case F::quotedTime: return "2000-01-01 16'00'00";
    case F::dashedDateTime: return "2000-01-01-16-00-00";
    case F::chineseDateTime: return "2000年1月1日 16时00分00秒";
    case F::compactDateTime: return "20000101160000";
    }
    return {};
}

std::vector<BatchRenameCore::RuleDateSource> creationDateSourceOptions() { return {BatchRenameCore::RuleDateSource::current}; }

} // namespace LQBatchRename

#include "moc_RuleEditorBindingHub.cpp"
#include "moc_RuleEditorView.cpp"
