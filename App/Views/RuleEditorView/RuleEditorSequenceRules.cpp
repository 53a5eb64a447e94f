/*
 * Builds the numbering section of the rule editor and keeps it in step with the rule draft. A
 * control writes its one draft field through a binding, and the binding hub then shows the draft
 * again. What depends on the draft beyond a control's own value, such as dimming, indentation and
 * which kind's parameters show, is set by applyDraftState(), registered as a refresh on the draft.
 * The free functions supply option lists and titles; the raw values of the enums double as
 * captions for position, kind and random rule.
 */
#include "App/Views/RuleEditorView/RuleEditorSequenceRules.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchControlLook.h"
#include "App/Views/RuleEditorView/RuleEditorDimming.h"
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchButtons.h"
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchDropdown.h"
#include "App/Views/RuleEditorView/RuleEditorRows.h"
#include "DesignSystem/Views/DesignQt.h"
#include "Packages/Support/EnumRawValue.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <optional>
#include <utility>

namespace LQBatchRename {

using BatchRenameCore::RuleDateSource;
using BatchRenameCore::WindowsDateFormat;

namespace {

using Property = WorkspacePublishedProperty;

// The length is passed on because a string_view need not end in a null character. The position and
// kind bindings turn this text back into the enum with fromRawValue(), so it must stay the
// unaltered raw value.
template <class E>
QString rawTitle(E value) {
    const std::string_view raw = BatchRenameCore::rawValue(value);
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

// Draws `widget` at the dimmed opacity, or plainly again.
void setDimmed(QWidget* widget, bool dimmed) {
    setRuleEditorDimmed(widget, dimmed, RuleEditorSequenceRules::dimmedOpacity);
}

QVBoxLayout* columnLayout(QWidget* owner, int left = 0, int top = 0) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(left, top, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// `child` under `top` px of space.
QWidget* ruleEditorSequenceRulesPadded(QWidget* child, int top) {
    auto* holder = new QWidget;
    columnLayout(holder, 0, top)->addWidget(child);
    return holder;
}

FormalWorkbenchCheckBox* checkBox(const RuleEditorRows& rows, const QString& title, RuleEditorBinding<bool> binding) {
    auto* box = new FormalWorkbenchCheckBox(title, FormalWorkbenchCheckboxStyle{rows.accent(), designQColor(kWorkbenchControlOutlineHex)});
    box->setCheckable(true);
    box->setLabelPixelSize(14);
    QPalette ink = box->palette();
    ink.setColor(QPalette::WindowText, designQColor(rows.palette().titleInk));
    box->setPalette(ink);
    // clicked fires on a user's click but not on setChecked(), so showing the draft in the refresh
    // does not write it back.
    rows.bindings().bind(
        box, &FormalWorkbenchCheckBox::clicked, std::move(binding), [](bool checked) { return checked; },
        [](FormalWorkbenchCheckBox& control, bool checked) { control.setChecked(checked); });
    return box;
}

// The number box inside a labeled number.
RuleEditorNumberBox* numberBoxIn(QWidget* labeled) { return labeled->findChild<RuleEditorNumberBox*>(); }

// Searches the descendants because the row builder returns only the outer widget. The first match
// is taken, so it fits rows that hold a single dropdown.
FormalWorkbenchDropdown* dropdownIn(QWidget* labeled) { return labeled->findChild<FormalWorkbenchDropdown*>(); }

// Numbering off dims everything below the switch; "number only" dims the position row and folds the
// offset row (its own binding); only the draft's kind shows its parameters, indented unless random.
void applyDraftState(RuleEditorSequenceRules& rules, const WorkspaceRuleDraft& draft) {
    // One call covers the section: Qt treats the children of a disabled widget as disabled without
    // changing their own flags.
    rules.body()->setEnabled(draft.sequenceEnabled);
    setDimmed(rules.body(), !draft.sequenceEnabled);
    // With numbering off the row stays disabled whatever is set here; with numbering on it follows
    // "number only" alone.
    rules.positionRow()->setEnabled(!draft.sequenceOnly);
    setDimmed(rules.positionRow(), draft.sequenceOnly);
    const int indent =
        draft.sequenceMode == WorkspaceSequenceMode::random ? 0 : RuleEditorSequenceRules::modeFieldsIndent;
    // Only the left margin is replaced, which keeps the top margin given in the constructor.
    QMargins margins = rules.modeFields()->layout()->contentsMargins();
    if (margins.left() != indent) {
        margins.setLeft(indent);
        rules.modeFields()->layout()->setContentsMargins(margins);
    }
    for (const WorkspaceSequenceMode mode : {WorkspaceSequenceMode::number, WorkspaceSequenceMode::letter,
                                             WorkspaceSequenceMode::random, WorkspaceSequenceMode::date}) {
        QWidget* page = rules.modePage(mode);
        // Hidden pages take no room in the column.
        const bool shown = mode == draft.sequenceMode;
        // Equality means the page is in the wrong state: hidden (true) while it should show
        // (true), or the reverse. isHidden() reads the page's own flag, whereas isVisible() would
        // also be false whenever an ancestor is not on screen.
        if (page->isHidden() == shown) {
            // A menu left open on a page being hidden would float with nothing to answer.
            if (!shown)
                for (auto* dropdown : page->findChildren<FormalWorkbenchDropdown*>()) dropdown->closePanel();
            page->setHidden(!shown);
        }
    }
}

QWidget* hRow(int spacing, std::initializer_list<QWidget*> children) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : children) layout->addWidget(child, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    return row;
}

} // namespace

QString ruleEditorSequencePositionTitle(WorkspaceSequencePosition position) { return rawTitle(position); }
QString ruleEditorSequenceModeTitle(WorkspaceSequenceMode mode) { return rawTitle(mode); }
QString ruleEditorRandomRuleTitle(WorkspaceRandomRule rule) { return rawTitle(rule); }

QString ruleEditorDateSourceTitle(RuleDateSource source) {
    switch (source) {
    case RuleDateSource::current:
        return QStringLiteral("当前时间");
    case RuleDateSource::creation:
        return QStringLiteral("文件创建时间");
    case RuleDateSource::modification:
        return QStringLiteral("文件修改时间");
    }
    // A value without a case above ends here and gets an empty title. With no default label,
    // compilers can warn when an enumerator is added and forgotten.
    return {};
}

QString ruleEditorDateFormatTitle(WindowsDateFormat format) {
    switch (format) {
    case WindowsDateFormat::dashedDate:
        return QStringLiteral("2000-01-01");
    case WindowsDateFormat::chineseDate:
        return QStringLiteral("2000年1月1日");
    case WindowsDateFormat::compactDate:
        return QStringLiteral("20000101");
    case WindowsDateFormat::quotedTime:
        return QStringLiteral("2000-01-01 16'00'00");
    case WindowsDateFormat::dashedDateTime:
        return QStringLiteral("2000-01-01-16-00-00");
    case WindowsDateFormat::chineseDateTime:
        return QStringLiteral("2000年1月1日 16时00分00秒");
    case WindowsDateFormat::compactDateTime:
        return QStringLiteral("20000101160000");
    }
    return {};
}

// Built on the first call and kept until the program ends, so the reference stays valid. The order
// is that of the menu rows.
const std::vector<RuleDateSource>& ruleEditorDateSources() {
    static const std::vector<RuleDateSource> sources{RuleDateSource::current, RuleDateSource::creation,
                                                     RuleDateSource::modification};
    return sources;
}

const std::vector<WindowsDateFormat>& ruleEditorDateFormats() {
    // Copied from the core's own list, so a format added there turns up in the menu by itself; its
    // title still has to be added to ruleEditorDateFormatTitle().
    static const std::vector<WindowsDateFormat> formats(BatchRenameCore::kWindowsDateFormatAllCases.begin(),
                                                        BatchRenameCore::kWindowsDateFormatAllCases.end());
    return formats;
}

const std::vector<WorkspaceRandomRule>& ruleEditorRandomRules() {
    static const std::vector<WorkspaceRandomRule> rules{WorkspaceRandomRule::digits, WorkspaceRandomRule::letters,
                                                        WorkspaceRandomRule::digitsAndLetters};
    return rules;
}

RuleEditorSequenceRules::RuleEditorSequenceRules(const RuleEditorRows& rows, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sequence-rules"));
    WorkspaceRuleEditing& viewModel = rows.bindings().viewModel();
    auto* column = columnLayout(this);

    m_enabled = checkBox(rows, QStringLiteral("编号设置"), draftBinding(viewModel, &WorkspaceRuleDraft::sequenceEnabled));
    column->addWidget(ruleEditorSequenceRulesPadded(m_enabled, 15));

    // The body holds everything except the switch above, so disabling it never stops the user from
    // turning numbering on again.
    m_body = new QWidget(this);
    auto* body = columnLayout(m_body);
    column->addWidget(m_body);

    m_only = checkBox(rows, QStringLiteral("仅使用编号作为文件名"), draftBinding(viewModel, &WorkspaceRuleDraft::sequenceOnly));
    body->addWidget(ruleEditorSequenceRulesPadded(m_only, 2));

    // Position: the choice is shown by its title and turned back into a position by it.
    WorkspaceRuleEditing* model = &viewModel;
    // The setter depends on the captions being raw values: the clicked title is looked up with
    // fromRawValue(), and a title that matches no position writes nothing. The closures keep a
    // plain pointer, so the view model has to outlive this widget.
    RuleEditorBinding<QString> position(
        [model] { return ruleEditorSequencePositionTitle(model->ruleDraft().sequencePosition); },
        [model](QString title) {
            const std::optional<WorkspaceSequencePosition> chosen =
                BatchRenameCore::fromRawValue<WorkspaceSequencePosition>(title.toStdString());
            if (!chosen) return;
            // The draft is copied at the moment of the click, one field is changed and the whole
            // is handed back, so edits made to other fields since construction survive.
            WorkspaceRuleDraft draft = model->ruleDraft();
            draft.sequencePosition = *chosen;
            model->setRuleDraft(std::move(draft));
        },
        {Property::ruleDraft});
    m_position = rows.labeledRadioRow(QStringLiteral("位置"),
                                      {ruleEditorSequencePositionTitle(WorkspaceSequencePosition::beginning),
                                       ruleEditorSequencePositionTitle(WorkspaceSequencePosition::end),
                                       ruleEditorSequencePositionTitle(WorkspaceSequencePosition::custom)},
                                      position);
    body->addWidget(m_position);

    // With a custom position chosen, ticking "number only" folds this row but leaves the position
    // and offset in the draft, so unticking it brings the row back with the same number. The 48 px
    // equals ruleEditorRadioCaptionWidth, which starts the row past the caption column.
    m_offset = rows.customCharacterOffsetRow(
        ruleEditorReading<bool>(
            [model] {
                const WorkspaceRuleDraft& draft = model->ruleDraft();
                return draft.sequencePosition == WorkspaceSequencePosition::custom && !draft.sequenceOnly;
            },
            {Property::ruleDraft}),
        draftBinding(viewModel, &WorkspaceRuleDraft::sequenceOffset), QStringLiteral("第"), 48,
        QStringLiteral("sequence-position-custom-offset"));
    body->addWidget(m_offset);

    // Kind: a two-by-two grid; choosing a kind writes only the kind.
    RuleEditorBinding<QString> kind(
        [model] { return ruleEditorSequenceModeTitle(model->ruleDraft().sequenceMode); },
        [model](QString title) {
            const std::optional<WorkspaceSequenceMode> chosen =
                BatchRenameCore::fromRawValue<WorkspaceSequenceMode>(title.toStdString());
            if (!chosen) return;
            // Start, step and the other parameters stay in the draft as they are. The page switch
            // is not done here; it follows when the changed draft makes the hub run
            // applyDraftState().
            WorkspaceRuleDraft draft = model->ruleDraft();
            draft.sequenceMode = *chosen;
            model->setRuleDraft(std::move(draft));
        },
        {Property::ruleDraft});
    m_kind = rows.labeledTwoRowRadioGrid(
        QStringLiteral("类型"),
        {{ruleEditorSequenceModeTitle(WorkspaceSequenceMode::number), ruleEditorSequenceModeTitle(WorkspaceSequenceMode::letter)},
         {ruleEditorSequenceModeTitle(WorkspaceSequenceMode::random), ruleEditorSequenceModeTitle(WorkspaceSequenceMode::date)}},
        kind);
    body->addWidget(ruleEditorSequenceRulesPadded(m_kind, 6));

    // The parameters of each kind, built once.
    m_modeFields = new QWidget(m_body);
    m_modeFields->setObjectName(QStringLiteral("sequence-mode-fields"));
    auto* fields = columnLayout(m_modeFields, modeFieldsIndent, 5);
    body->addWidget(m_modeFields);

    // Makes a new start and step pair for one page and hands the two boxes back through the
    // reference parameters. Both pages that call it bind to the same sequenceStart and
    // sequenceStep, so a start of 5 entered on the number page is also what the letter page reads.
    const auto startAndStep = [&](WorkbenchIntegerRange startRange, RuleEditorNumberBox*& start,
                                  RuleEditorNumberBox*& step) {
        QWidget* startRow = rows.compactLabeledNumber(QStringLiteral("起始"),
                                                      draftBinding(viewModel, &WorkspaceRuleDraft::sequenceStart),
                                                      startRange, 6, 70);
        QWidget* stepRow = rows.compactLabeledNumber(
            QStringLiteral("增量"), draftBinding(viewModel, &WorkspaceRuleDraft::sequenceStep), {1, 99}, 6, 70);
        start = numberBoxIn(startRow);
        step = numberBoxIn(stepRow);
        return hRow(10, {startRow, stepRow});
    };

    auto* number = new QWidget(m_modeFields);
    auto* numberColumn = columnLayout(number);
    numberColumn->addWidget(startAndStep({0, 999999}, m_numberStart, m_numberStep));
    QWidget* width = rows.compactLabeledNumber(
        QStringLiteral("位数"), draftBinding(viewModel, &WorkspaceRuleDraft::sequenceWidth), {1, 99}, 6, 70);
    m_width = numberBoxIn(width);
    numberColumn->addWidget(ruleEditorSequenceRulesPadded(width, 10));

    auto* letter = new QWidget(m_modeFields);
    // The start range begins at 1 here, against 0 for numbers, though both boxes edit the same
    // draft field.
    columnLayout(letter)->addWidget(startAndStep({1, 999999}, m_letterStart, m_letterStep));

    auto* random = new QWidget(m_modeFields);
    QWidget* rule = rows.compactLabeledDropdown(QStringLiteral("规则"),
                                                draftBinding(viewModel, &WorkspaceRuleDraft::sequenceRandomRule),
                                                ruleEditorRandomRules(), &ruleEditorRandomRuleTitle, 106, 144, 32);
    m_randomRule = dropdownIn(rule);
    m_randomRule->setObjectName(QStringLiteral("sequence-random-rule"));
    // A control 63 px wide leaves 63 - 30 = 33 px for the field, against 70 - 30 = 40 px in the
    // other number rows.
    QWidget* length = rows.compactLabeledNumber(QStringLiteral("字符数"),
                                                draftBinding(viewModel, &WorkspaceRuleDraft::sequenceRandomLength),
                                                {1, 32}, 16, 63);
    m_randomLength = numberBoxIn(length);
    columnLayout(random)->addWidget(hRow(16, {rule, length}));

    // The date dropdowns open their menus to the side, as separate windows: neither covers the
    // other's row.
    auto* date = new QWidget(m_modeFields);
    auto* dateColumn = columnLayout(date);
    m_dateSource = rows.formalDropdown(draftBinding(viewModel, &WorkspaceRuleDraft::sequenceDateSource),
                                       ruleEditorDateSources(), &ruleEditorDateSourceTitle, 134, 168, 32,
                                       FormalWorkbenchDropdownPlacement::sideCallout);
    dateColumn->addWidget(ruleEditorSequenceRulesPadded(rows.selectRow(QStringLiteral("时间类型"), 60, m_dateSource), 10));
    m_dateFormat = rows.formalDropdown(draftBinding(viewModel, &WorkspaceRuleDraft::sequenceDateFormat),
                                       ruleEditorDateFormats(), &ruleEditorDateFormatTitle, 134, 268, 32,
                                       FormalWorkbenchDropdownPlacement::sideCallout);
    dateColumn->addWidget(ruleEditorSequenceRulesPadded(rows.selectRow(QStringLiteral("样式"), 60, m_dateFormat), 10));

    m_pages = {number, letter, random, date};
    // All four pages are in the column at once, so they keep their controls when the kind changes;
    // showing another kind only flips which page is hidden.
    for (QWidget* page : m_pages) fields->addWidget(page);

    // Registered last because applyDraftState() reaches the body, the position row and the pages,
    // which must exist by its first run. It reads the draft anew on each run, not a captured copy.
    rows.bindings().addRefresh(this, {Property::ruleDraft}, [this, model] { applyDraftState(*this, model->ruleDraft()); });
}

RuleEditorSequenceRules* makeRuleEditorSequenceRules(const RuleEditorRows& rows, QWidget* parent) {
    return new RuleEditorSequenceRules(rows, parent);
}

} // namespace LQBatchRename
