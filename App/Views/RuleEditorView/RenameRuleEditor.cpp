/*
 * Builds the rename section of the rule editor: one page per rule tab, of which the one for the
 * draft's selected tab is visible. Free functions make the blocks, and the constructor builds the
 * pages once and keeps them. Controls write through bindings into the model's shared rule draft,
 * and refreshes registered against published properties bring its values, visibility and enabled
 * state back to the widgets. The import panel is different: it is a snapshot of the draft and the
 * import result, thrown away and rebuilt when either changes what it shows.
 * installRenameRuleEditor assembles the page and registers it with the editor.
 */
#include "App/Views/RuleEditorView/RenameRuleEditor.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchControlLook.h"
#include "App/Views/RuleEditorView/RuleEditorDimming.h"
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchHelp.h"
#include "App/Views/RuleEditorView/Controls/WorkbenchTextFields.h"
#include "App/Views/RuleEditorView/RuleEditorCustomNameWarning.h"
#include "App/Views/RuleEditorView/RuleEditorSectionTops.h"
#include "App/Views/RuleEditorView/RuleEditorSequenceRules.h"
#include "App/Views/RuleEditorView/RuleEditorView.h"
#include "App/Views/RuleEditorView/WorkbookImportBlocks.h"
#include "DesignSystem/Views/DesignQt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace LQBatchRename {

using BatchRenameCore::allCases;
using BatchRenameCore::rawValue;

// ---- Rules of the page ----

RenameTabBlocks renameTabBlocks(WorkspaceRuleTab tab) {
    // Members left out of the braces take their defaults, so a tab names just the blocks it has.
    // The order in which the blocks appear is fixed by addBlocks, not by the order here.
    switch (tab) {
    case WorkspaceRuleTab::custom:
    case WorkspaceRuleTab::insert: return {.conversion = true, .numbering = true, .extension = true};
    case WorkspaceRuleTab::replace: return {.conversion = true, .separatorSwap = true, .extension = true};
    case WorkspaceRuleTab::delete_: return {.conversion = true, .extension = true};
    // The import tab gets none of the shared blocks; its page holds the import panel alone.
    case WorkspaceRuleTab::importRule: return {};
    }
    // Reached only by a value outside the enumerators handled above, which then gets the same
    // answer as the import tab.
    return {};
}

// Prefers the full path and falls back to the bare file name, so the result is empty only when
// both are. refreshImportPanel compares this text to notice a workbook that changed while the
// identity stayed the same.
std::string displayedImportedWorkbookPath(const WorkspaceRuleDraft& draft) {
    return draft.importedFilePath.empty() ? draft.importedFileName : draft.importedFilePath;
}

// Joins whether a file name is set with the kind of the result. With a file name and no result it
// gives "rule-import-true-none". Only the kind enters, so two results of one kind share an
// identity, and refreshImportPanel has to compare the results themselves as well. The text also
// serves as the panel's object name.
std::string ruleImportPanelIdentity(const WorkspaceRuleDraft& draft, const std::optional<WorkspaceImportFeedback>& result) {
    std::string identity = "rule-import-";
    identity += draft.importedFileName.empty() ? "false" : "true";
    identity += '-';
    identity += result ? std::string(rawValue(result->kind)) : std::string("none");
    return identity;
}

// An empty optional gives false, which is what lets renameRuleImportPanel dereference the result
// once this returned true. The other kinds get no banner while no workbook is held.
bool ruleImportShowsResultWithoutWorkbook(const std::optional<WorkspaceImportFeedback>& result) {
    if (!result) return false;
    return result->kind == WorkspaceImportFeedbackKind::empty || result->kind == WorkspaceImportFeedbackKind::blocked ||
           result->kind == WorkspaceImportFeedbackKind::failure;
}

// Counting from the end deletes towards the left; every other position deletes towards the right.
std::string_view deleteDirectionText(WorkspaceDeletePosition position) {
    return position == WorkspaceDeletePosition::end ? "个字符向左删除" : "个字符向右删除";
}

namespace {

// The length is passed along because a string_view need not end in a null character.
QString qtText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Copies the cases into a vector in the order allCases lists them, which becomes the order of menu
// items, radio buttons and tab pages.
template <class Option>
std::vector<Option> optionsOf() {
    const auto cases = allCases<Option>();
    return {cases.begin(), cases.end()};
}

// The raw value doubles as the title on screen, so changing an enumerator's raw value changes the
// wording in the editor.
template <class Option>
QString titleOf(const Option& option) {
    return qtText(rawValue(option));
}

// The refresh closures below keep the address of this model, so the model has to outlive the
// widgets they are registered for.
WorkspaceRuleEditing& modelOf(const RuleEditorRows& rows) { return rows.bindings().viewModel(); }

// Zero margins and spacing leave the gaps to the rows themselves. A hidden row thus takes its gap
// with it, and two adjoining blocks add no extra space.
QVBoxLayout* renameRuleEditorColumn(QWidget* widget) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// `widget` dimmed and refusing input while `enabled` reads false.
void bindEnabled(const RuleEditorRows& rows, QWidget* widget, double dimmedOpacity, std::function<bool()> enabled,
                 std::vector<WorkspacePublishedProperty> sources) {
    // `sources` has to list the properties that `enabled` reads, since it is all the refresh is
    // told about them. Disabling a QWidget disables its children too, so one call on a container
    // covers the fields inside it.
    rows.bindings().addRefresh(widget, std::move(sources), [widget, enabled = std::move(enabled), dimmedOpacity] {
        const bool on = enabled();
        widget->setEnabled(on);
        setRuleEditorDimmed(widget, !on, dimmedOpacity);
    });
}

// `widget` (already placed under a parent) shown while `shown` reads true.
void bindShown(const RuleEditorRows& rows, QWidget* widget, std::function<bool()> shown,
               std::vector<WorkspacePublishedProperty> sources) {
    // The parent matters because setVisible(true) on a widget without one would open it as a
    // window of its own.
    rows.bindings().addRefresh(widget, std::move(sources),
                               [widget, shown = std::move(shown)] { widget->setVisible(shown()); });
}

// A text area bound to one text of the draft, its area named `identifier`.
QWidget* draftTextArea(const RuleEditorRows& rows, const QString& placeholder, std::string WorkspaceRuleDraft::*field,
                       int height, const QString& identifier, const QString& accessibleName) {
    // The rows object returns a holder around the area, so the area is looked up inside it for
    // naming. If none is found the holder is still returned, just without the names.
    QWidget* holder = rows.grayTextArea(placeholder, draftBinding(modelOf(rows), field), height);
    if (auto* area = holder->findChild<FormalWorkbenchTextArea*>()) {
        area->setObjectName(identifier);
        area->setAccessibleName(accessibleName);
    }
    return holder;
}

// A line field on the grey ground bound to one text of the draft.
QWidget* draftLineInput(const RuleEditorRows& rows, const QString& placeholder, std::string WorkspaceRuleDraft::*field,
                        const QString& identifier, const QString& accessibleName) {
    // The names go on the field itself, while the returned widget is the grey ground around it.
    // Looking up `identifier` therefore finds the editable field and not its frame.
    FormalWorkbenchLineField* line = rows.lineField(draftBinding(modelOf(rows), field), placeholder);
    line->setObjectName(identifier);
    line->setAccessibleName(accessibleName);
    return rows.grayInput(line);
}

// A dropdown over every case of `Option`, titled by raw value, bound to one field of the draft.
template <class Option>
FormalWorkbenchDropdown* draftDropdown(const RuleEditorRows& rows, Option WorkspaceRuleDraft::*field,
                                       std::optional<int> width, std::optional<int> menuWidth, int height,
                                       const QString& identifier, const QString& accessibleName) {
    // Empty `width` and `menuWidth` are handed on as they are, leaving the sizes to the dropdown.
    // Callers that need a fixed size, such as the delete position, pass numbers.
    auto* dropdown = rows.formalDropdown(draftBinding(modelOf(rows), field), optionsOf<Option>(),
                                         [](const Option& option) { return titleOf(option); }, width, menuWidth, height);
    dropdown->setObjectName(identifier);
    dropdown->setPurpose(accessibleName);
    return dropdown;
}

// One radio option per case of `Option`, selected while it is the draft's value; a click writes it.
template <class Option>
void addDraftRadios(const RuleEditorRows& rows, QHBoxLayout* layout, Option WorkspaceRuleDraft::*field,
                    const QString& identifierPrefix, const QStringList& identifierSuffixes, int frameWidth,
                    std::optional<Option> gapAfter, int gap) {
    // The closures below copy this binding, so they don't depend on the local once the function
    // has returned.
    const auto binding = draftBinding(modelOf(rows), field);
    for (const Option option : optionsOf<Option>()) {
        auto* radio = rows.radioOption(titleOf(option), binding.value() == option, [binding, option] {
            binding.write(option);
        });
        // The suffix is picked by the enumerator's numeric value, so the list must follow the
        // enum's order. With suffixes "custom" and "replace", value 1 gives
        // "rule-extension-mode-replace". QStringList::value returns an empty string past the end,
        // which would leave the bare prefix as the name.
        radio->setObjectName(identifierPrefix + identifierSuffixes.value(static_cast<int>(option)));
        radio->setAccessibleName(titleOf(option));
        // A positive width puts the radio in a fixed frame, so that the next option starts at the
        // same x whatever the length of the title. Zero places the radio straight into the row.
        if (frameWidth > 0) {
            auto* frame = new QWidget;
            frame->setFixedWidth(frameWidth);
            auto* frameLayout = new QHBoxLayout(frame);
            frameLayout->setContentsMargins(0, 0, 0, 0);
            frameLayout->addWidget(radio, 0, Qt::AlignLeft | Qt::AlignVCenter);
            layout->addWidget(frame);
        } else {
            layout->addWidget(radio);
        }
        // A click only writes the draft. The marks follow from this refresh, in which each radio
        // compares itself with the draft's value, so the previously selected one clears itself
        // without a button group.
        rows.bindings().addRefresh(radio, binding.sources(), [radio, binding, option] {
            radio->setSelected(binding.value() == option);
        });
        // The gap follows one named option. The delete modes pass `content` and 24, which puts 24
        // pixels between the two frames; an empty optional adds nothing.
        if (gapAfter && *gapAfter == option) layout->addSpacing(gap);
    }
}

QLabel* plainLabel(const RuleEditorRows& rows, const QString& text) { return rows.caption(text); }

// The row bubble: over the content above the separator swap's title, 8 above its top edge.
class SeparatorHelpController final : public QObject {
public:
    // Parenting to the title row ties the controller's life to it. The row and the bubble are held
    // through QPointer, which turns null when the widget is destroyed; that matters for the
    // bubble, as it moves to another parent on hover.
    SeparatorHelpController(QWidget* titleRow, FormalWorkbenchHelpBubble* bubble, std::function<void(bool)> hovered)
        : QObject(titleRow), m_row(titleRow), m_bubble(bubble), m_hovered(std::move(hovered)) {}

    // The hover is reported first, so the flag behind `m_hovered` is updated even when the bubble
    // or the row is already gone.
    void setHovered(bool hovered) {
        if (m_hovered) m_hovered(hovered);
        if (!m_bubble || !m_row) return;
        if (!hovered) {
            m_bubble->fadeOut();
            return;
        }
        // The bubble lives on the topmost editor widget so that it draws over every block above.
        QWidget* host = m_row->window();
        // Climbs to the nearest RenameRuleEditor. Without one among the ancestors the host stays
        // the window, so the block also works outside the page. Either way the host is an ancestor
        // of the row, as mapTo below requires.
        for (QWidget* ancestor = m_row->parentWidget(); ancestor != nullptr; ancestor = ancestor->parentWidget()) {
            if (qobject_cast<RenameRuleEditor*>(ancestor) != nullptr) {
                host = ancestor;
                break;
            }
        }
        // Moves the bubble only when the host differs, since setParent hides a widget even if the
        // parent is unchanged, which would cut into a fade on repeated hovers.
        if (m_bubble->parentWidget() != host) m_bubble->setParent(host);
        // The size has to be settled before cardRect is read, because the position below is worked
        // out from the card inside the bubble and not from the bubble's outer edge.
        m_bubble->adjustSize();
        const QPoint rowTop = m_row->mapTo(host, QPoint(0, 0));
        const QRect card = m_bubble->cardRect();
        // QRect::bottom is the last row inside the rectangle, hence the + 1. With the row at y 200
        // and a card bottom of 49, the bubble goes to 200 - 8 - 50 = 142; the card then ends at
        // 192, 8 above the row. Subtracting card.left() lines the card's left edge up with the
        // row.
        m_bubble->move(rowTop.x() - card.left(), rowTop.y() - 8 - (card.bottom() + 1));
        // The host's other children may be stacked above the bubble, so it is brought to the front
        // before it fades in.
        m_bubble->raise();
        m_bubble->fadeIn();
    }

private:
    QPointer<QWidget> m_row;
    QPointer<FormalWorkbenchHelpBubble> m_bubble;
    std::function<void(bool)> m_hovered;
};

} // namespace

// ---- Blocks ----

QWidget* renameConvertRules(const RuleEditorRows& rows, QWidget* parent) {
    // The three dropdowns write separate fields of the draft. Each tab that has this block gets
    // its own copy, and the copies agree because they are bound to the same fields.
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("rule-convert-rules"));
    auto* layout = renameRuleEditorColumn(block);
    layout->addWidget(rows.selectRow(QStringLiteral("大小写转换"), 90,
                                     draftDropdown(rows, &WorkspaceRuleDraft::wordCase, std::nullopt, std::nullopt, 34,
                                                   QStringLiteral("rule-word-case"), QStringLiteral("大小写转换"))));
    layout->addWidget(rows.selectRow(
        QStringLiteral("繁简体转换"), 90,
        draftDropdown(rows, &WorkspaceRuleDraft::simplifiedTraditionalMode, std::nullopt, std::nullopt, 34,
                      QStringLiteral("rule-simplified-traditional"), QStringLiteral("繁简体转换"))));
    layout->addWidget(rows.selectRow(QStringLiteral("中文转拼音"), 90,
                                     draftDropdown(rows, &WorkspaceRuleDraft::pinyinMode, std::nullopt, std::nullopt, 34,
                                                   QStringLiteral("rule-pinyin"), QStringLiteral("中文转拼音"))));
    return block;
}

// `helpHovered` is told of each hover change of the help icon, apart from the bubble. addBlocks
// uses it to record the hover in the editor's flags.
QWidget* renameSeparatorSwapRules(const RuleEditorRows& rows, std::function<void(bool)> helpHovered, QWidget* parent) {
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("replace-separator-swap"));
    auto* layout = renameRuleEditorColumn(block);
    layout->addWidget(rows.sectionDivider());

    auto* titleRow = new QWidget(block);
    titleRow->setObjectName(QStringLiteral("replace-separator-swap-title"));
    auto* titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 17, 0, 0);
    titleLayout->setSpacing(6);
    titleLayout->addWidget(plainLabel(rows, qtText(RenameRuleEditorText::separatorSwapTitle)));
    const QString message = qtText(RenameRuleEditorText::separatorSwapHelp);
    // The bubble starts as a hidden child of the block and joins no layout, so it takes no room.
    // The block owns it until the first hover hands it to the host chosen by the controller.
    auto* bubble = new FormalWorkbenchHelpBubble(message, block);
    bubble->setObjectName(QStringLiteral("replace-separator-help-bubble"));
    bubble->hide();
    auto* controller = new SeparatorHelpController(titleRow, bubble, std::move(helpHovered));
    // The raw controller pointer in the closure relies on the icon and the controller both being
    // children of the title row, so they go away together.
    auto* icon = new FormalWorkbenchHelpIcon(message, [controller](bool hovered) { controller->setHovered(hovered); },
                                             titleRow);
    icon->setCompanionBubble(bubble);
    titleLayout->addWidget(icon);
    titleLayout->addStretch(1);
    layout->addWidget(titleRow);

    layout->addWidget(rows.selectRow(QStringLiteral("分割符"), 60,
                                     draftLineInput(rows, QStringLiteral("请输入分割符"), &WorkspaceRuleDraft::swapSeparator,
                                                    QStringLiteral("replace-swap-separator"), QStringLiteral("分割符"))));
    return block;
}

// The check box stays usable while the fields under it are dimmed, because only `edit` is tied to
// its value and the box sits outside it.
QWidget* renameExtensionRules(const RuleEditorRows& rows, QWidget* parent) {
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("rule-extension-rules"));
    auto* layout = renameRuleEditorColumn(block);
    layout->addWidget(rows.sectionDivider());

    // The check box.
    const auto applies = draftBinding(modelOf(rows), &WorkspaceRuleDraft::appliesToExtension);
    auto* checkHolder = new QWidget(block);
    auto* checkLayout = new QHBoxLayout(checkHolder);
    checkLayout->setContentsMargins(0, 15, 0, 0);
    auto* check = new FormalWorkbenchCheckBox(QStringLiteral("扩展名"),
                                              FormalWorkbenchCheckboxStyle{rows.accent(), designQColor(kWorkbenchControlOutlineHex)});
    check->setObjectName(QStringLiteral("rule-extension-applies"));
    check->setAccessibleName(QStringLiteral("扩展名"));
    check->setLabelPixelSize(14);
    checkLayout->addWidget(check);
    checkLayout->addStretch(1);
    layout->addWidget(checkHolder);
    // Writing is tied to clicked, which Qt emits for a user's click and not for setChecked.
    // Showing the draft's value in the box therefore doesn't write it back.
    rows.bindings().bind(check, &QAbstractButton::clicked, applies, [](bool checked) { return checked; },
                         [](FormalWorkbenchCheckBox& box, bool value) { box.setChecked(value); });

    // The edit block, dimmed and refusing input while the box is clear.
    auto* edit = new QWidget(block);
    edit->setObjectName(QStringLiteral("rule-extension-edit"));
    auto* editLayout = renameRuleEditorColumn(edit);
    auto* modeRow = new QWidget(edit);
    auto* modeLayout = new QHBoxLayout(modeRow);
    modeLayout->setContentsMargins(0, 0, 0, 0);
    modeLayout->setSpacing(20);
    modeLayout->addWidget(plainLabel(rows, QStringLiteral("变更方式")));
    // Width 0 and an empty gap option keep the radios unframed, spaced only by the row's 20. The
    // suffixes stand in the enum's order, which addDraftRadios depends on.
    addDraftRadios(rows, modeLayout, &WorkspaceRuleDraft::extensionEditMode, QStringLiteral("rule-extension-mode-"),
                   {QStringLiteral("custom"), QStringLiteral("replace")}, 0,
                   std::optional<WorkspaceExtensionEditMode>{}, 0);
    modeLayout->addStretch(1);
    editLayout->addWidget(modeRow);

    // These rows and the custom-name row below fill the same place, one for each edit mode. Both
    // are built at once and switched by visibility, so the text of the hidden mode stays in the
    // draft.
    auto* replaceRows = new QWidget(edit);
    auto* replaceLayout = renameRuleEditorColumn(replaceRows);
    replaceLayout->addWidget(rows.selectRow(
        QStringLiteral("查找内容"), 70,
        draftLineInput(rows, QStringLiteral("请输入查找内容"), &WorkspaceRuleDraft::extensionFind,
                       QStringLiteral("rule-extension-find"), QStringLiteral("扩展名查找内容"))));
    replaceLayout->addWidget(rows.selectRow(
        QStringLiteral("替换内容"), 70,
        draftLineInput(rows, QStringLiteral("请输入替换内容"), &WorkspaceRuleDraft::extensionReplacement,
                       QStringLiteral("rule-extension-replacement"), QStringLiteral("扩展名替换内容"))));
    editLayout->addWidget(replaceRows);

    QWidget* customRow = rows.selectRow(
        QStringLiteral("新扩展名"), 70,
        draftLineInput(rows, QStringLiteral("请输入新扩展名"), &WorkspaceRuleDraft::extensionCustomName,
                       QStringLiteral("rule-extension-custom-name"), QStringLiteral("新扩展名")));
    // The row is given its parent at once, as bindShown expects of a widget it shows and hides.
    customRow->setParent(edit);
    editLayout->addWidget(customRow);
    layout->addWidget(edit);

    // The closures capture this pointer instead of `rows`, which is a reference parameter and may
    // not outlive the call.
    WorkspaceRuleEditing* model = &modelOf(rows);
    bindShown(rows, replaceRows,
              [model] { return model->ruleDraft().extensionEditMode == WorkspaceExtensionEditMode::replace; },
              {WorkspacePublishedProperty::ruleDraft});
    bindShown(rows, customRow,
              [model] { return model->ruleDraft().extensionEditMode == WorkspaceExtensionEditMode::custom; },
              {WorkspacePublishedProperty::ruleDraft});
    // At 0.5 opacity the fields stay readable. Clearing the box changes only this flag in the
    // draft; the mode and the texts come back as they were when it is checked again.
    bindEnabled(rows, edit, 0.5, [model] { return model->ruleDraft().appliesToExtension; },
                {WorkspacePublishedProperty::ruleDraft});
    // Folder names have no extension: the whole block stays out of the page, the draft's fields as
    // they are.
    bindShown(rows, block, [model] { return model->selectedFeature() != WorkspaceFeature::folderRename; },
              {WorkspacePublishedProperty::selectedFeature});
    return block;
}

// Builds the style dropdown, then a `specified` container with the mode row and one sub-block for
// each delete mode. Visibility is nested: the sub-blocks look only at the mode and rely on the
// container being hidden for the other styles.
QWidget* renameDeleteRules(const RuleEditorRows& rows, QWidget* parent) {
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("rule-delete-rules"));
    auto* layout = renameRuleEditorColumn(block);
    WorkspaceRuleEditing* model = &modelOf(rows);

    layout->addWidget(rows.selectRow(QStringLiteral("删除样式"), 90,
                                     draftDropdown(rows, &WorkspaceRuleDraft::deleteStyle, std::nullopt, std::nullopt, 32,
                                                   QStringLiteral("rule-delete-style"), QStringLiteral("删除样式"))));

    auto* specified = new QWidget(block);
    specified->setObjectName(QStringLiteral("rule-delete-specified"));
    auto* specifiedLayout = renameRuleEditorColumn(specified);

    // The mode row.
    auto* modeRow = new QWidget(specified);
    auto* modeLayout = new QHBoxLayout(modeRow);
    modeLayout->setContentsMargins(0, 10, 0, 0);
    modeLayout->setSpacing(0);
    QLabel* modeLabel = plainLabel(rows, qtText(WorkspaceDeleteModeText::editorLabel));
    modeLabel->setFixedWidth(static_cast<int>(WorkspaceDeleteLayout::labelWidth));
    modeLayout->addWidget(modeLabel);
    modeLayout->addSpacing(16);
    // Both options get frames of equal width, and the 24 gap follows `content`, the first of them.
    // The suffixes again have to match the enum's order.
    addDraftRadios(rows, modeLayout, &WorkspaceRuleDraft::deleteMode, QStringLiteral("rule-delete-mode-"),
                   {QStringLiteral("content"), QStringLiteral("position")},
                   static_cast<int>(WorkspaceDeleteLayout::modeOptionWidth),
                   std::optional<WorkspaceDeleteMode>{WorkspaceDeleteMode::content}, 24);
    modeLayout->addStretch(1);
    specifiedLayout->addWidget(modeRow);

    // By content: the text to delete.
    auto* contentRow = new QWidget(specified);
    contentRow->setObjectName(QStringLiteral("rule-delete-content"));
    auto* contentLayout = new QHBoxLayout(contentRow);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    auto* contentLabelHolder = new QWidget(contentRow);
    contentLabelHolder->setFixedWidth(static_cast<int>(WorkspaceDeleteLayout::labelWidth));
    auto* contentLabelLayout = new QVBoxLayout(contentLabelHolder);
    contentLabelLayout->setContentsMargins(0, 16, 0, 0);
    contentLabelLayout->addWidget(plainLabel(rows, QStringLiteral("删除内容")));
    contentLabelLayout->addStretch(1);
    contentLayout->addWidget(contentLabelHolder, 0, Qt::AlignTop);
    contentLayout->addWidget(draftTextArea(rows, QStringLiteral("请输入删除内容"), &WorkspaceRuleDraft::deleteText, 54,
                                           QStringLiteral("rule-delete-text"), QStringLiteral("删除内容")),
                             1, Qt::AlignTop);
    specifiedLayout->addWidget(contentRow);

    // By position: from which end, from which character, how many.
    auto* positionBlock = new QWidget(specified);
    positionBlock->setObjectName(QStringLiteral("rule-delete-position"));
    auto* positionLayout = renameRuleEditorColumn(positionBlock);
    // Replaces the zero margins just set by renameRuleEditorColumn, indenting the position rows as
    // a group.
    positionLayout->setContentsMargins(static_cast<int>(WorkspaceDeleteLayout::positionBlockLeading), 0, 0, 0);
    const int spacing = static_cast<int>(WorkspaceDeleteLayout::positionRowSpacing);
    const int rowHeight = static_cast<int>(WorkspaceDeleteLayout::controlHeight);
    // Captures `rows` by reference, so this helper must be used only while the function runs. The
    // binding inside is made from the model. Both numbers, offset and length, accept 0 to 999.
    const auto numberBox = [&rows, model](std::int64_t WorkspaceRuleDraft::*field, const QString& identifier,
                                          const QString& name) {
        RuleEditorNumberBox* box = rows.compactNumber(draftBinding(*model, field), WorkbenchIntegerRange{0, 999}, 33);
        box->setObjectName(identifier);
        box->field()->setAccessibleName(name);
        return box;
    };
    // Appends a finished row to positionLayout, so the order of the calls is the order on screen:
    // start, direction, length. The 16 above a row belongs to its holder, while the inner row
    // keeps the fixed control height. It captures locals by reference and must not be stored.
    const auto positionRow = [&](std::initializer_list<QWidget*> items) {
        auto* holder = new QWidget(positionBlock);
        auto* holderLayout = new QVBoxLayout(holder);
        holderLayout->setContentsMargins(0, 16, 0, 0);
        auto* row = new QWidget(holder);
        row->setFixedHeight(rowHeight);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(spacing);
        for (QWidget* item : items) rowLayout->addWidget(item);
        rowLayout->addStretch(1);
        holderLayout->addWidget(row);
        positionLayout->addWidget(holder);
    };
    auto* positionDropdown =
        draftDropdown(rows, &WorkspaceRuleDraft::deletePosition, static_cast<int>(WorkspaceDeleteLayout::positionMenuWidth),
                      static_cast<int>(WorkspaceDeleteLayout::positionMenuPanelWidth), rowHeight,
                      QStringLiteral("rule-delete-from"), QStringLiteral("删除起点"));
    positionRow({plainLabel(rows, QStringLiteral("从")), positionDropdown, plainLabel(rows, QStringLiteral("第")),
                 numberBox(&WorkspaceRuleDraft::deleteOffset, QStringLiteral("rule-delete-offset"),
                           QStringLiteral("起始字符"))});

    auto* directionHolder = new QWidget(positionBlock);
    auto* directionLayout = new QVBoxLayout(directionHolder);
    directionLayout->setContentsMargins(0, 16, 0, 0);
    // The wording for `beginning` is only a first text; the refresh below replaces it with the one
    // for the draft's position. The minimum height keeps this line level with the control rows
    // around it.
    QLabel* direction = plainLabel(rows, qtText(deleteDirectionText(WorkspaceDeletePosition::beginning)));
    direction->setObjectName(QStringLiteral("rule-delete-direction"));
    direction->setMinimumHeight(rowHeight);
    directionLayout->addWidget(direction, 0, Qt::AlignLeft);
    positionLayout->addWidget(directionHolder);
    // The label is the one part of this block that depends on another control's value: choosing
    // the end in the dropdown turns it to the leftward wording, as deleteDirectionText decides.
    rows.bindings().addRefresh(direction, {WorkspacePublishedProperty::ruleDraft}, [direction, model] {
        direction->setText(qtText(deleteDirectionText(model->ruleDraft().deletePosition)));
    });

    positionRow({plainLabel(rows, QStringLiteral("共删除")),
                 numberBox(&WorkspaceRuleDraft::deleteLength, QStringLiteral("rule-delete-length"),
                           QStringLiteral("删除字符数")),
                 plainLabel(rows, QStringLiteral("个字符"))});
    specifiedLayout->addWidget(positionBlock);
    layout->addWidget(specified);

    // The three bindings are independent. With style `specified` and mode `position`, the
    // container and the position block show and the content row is hidden; the text typed there
    // stays in the draft.
    bindShown(rows, specified, [model] { return model->ruleDraft().deleteStyle == WorkspaceDeleteStyle::specified; },
              {WorkspacePublishedProperty::ruleDraft});
    bindShown(rows, contentRow, [model] { return model->ruleDraft().deleteMode == WorkspaceDeleteMode::content; },
              {WorkspacePublishedProperty::ruleDraft});
    bindShown(rows, positionBlock, [model] { return model->ruleDraft().deleteMode == WorkspaceDeleteMode::position; },
              {WorkspacePublishedProperty::ruleDraft});
    return block;
}

namespace {

// The notice under the import's controls while its workbook is read.
void addRuleImportReadingNotice(QVBoxLayout* layout, const WorkbookImportPalette& palette,
                                const RenameRuleEditorParts& parts) {
    // Without a callback to take charge of the notice, none is created, as nothing would then be
    // able to drive it. The notice joins the layout before it is handed over, so the receiver gets
    // a widget that already has its place.
    if (!parts.attachImportReadingNotice) return;
    auto* notice = makeWorkbookReadingNotice(palette, QStringLiteral("rule-import-reading"));
    layout->addWidget(notice);
    parts.attachImportReadingNotice(notice);
}

} // namespace

// Reads the draft and the result once and registers no refreshes, so the panel goes stale when
// they change and refreshImportPanel must replace it. It is returned without a parent; the caller
// has to give it one before showing it.
QWidget* renameRuleImportPanel(const RuleEditorRows& rows, const WorkspaceRuleDraft& draft,
                               const std::optional<WorkspaceImportFeedback>& result, const RenameRuleEditorParts& parts) {
    const RuleEditorPalette& colours = rows.palette();
    WorkbookImportPalette palette;
    palette.accent = rows.accent();
    palette.titleInk = designQColor(colours.titleInk);
    palette.fieldFill = designQColor(colours.fieldFill);
    palette.hairline = designQColor(colours.hairline);

    auto* panel = new QWidget;
    panel->setObjectName(QString::fromStdString(ruleImportPanelIdentity(draft, result)));
    auto* layout = renameRuleEditorColumn(panel);
    RuleEditorViewFlags* flags = parts.flags;
    // Opens in the state recorded in the flags. As the panel is rebuilt on changes, a sample the
    // user had opened would otherwise close each time. Without flags it starts closed.
    auto* sample = new FileNameSampleHelpBlock(flags != nullptr && flags->isRuleFileSamplePresented,
                                               qtText(RenameRuleEditorText::ruleImportSampleIdentifier),
                                               qtText(RenameRuleEditorText::ruleImportSampleHint), palette, panel);
    sample->onPresentedChanged = [flags](bool presented) {
        if (flags != nullptr) flags->isRuleFileSamplePresented = presented;
    };
    layout->addWidget(sample);

    // The callbacks are copied for the closures, because `parts` is a reference and the buttons
    // live longer than this call. An empty callback makes the click do nothing.
    const auto importNames = parts.importNames;
    const QString feedbackIdentifier = qtText(RenameRuleEditorText::ruleImportFeedbackIdentifier);
    // The file name alone decides the form, as it does in the identity: without one the panel
    // offers the import button, with one it shows the workbook and its follow-up actions.
    if (draft.importedFileName.empty()) {
        auto* button = new ExcelImportPrimaryButton(palette, panel);
        button->setObjectName(QStringLiteral("rule-import-button"));
        button->onHoverChanged = [flags](bool hovered) {
            if (flags != nullptr) flags->isRuleImportHovered = hovered;
        };
        QObject::connect(button, &QAbstractButton::clicked, button, [importNames] {
            if (importNames) importNames();
        });
        layout->addWidget(button);
        // The running state is sampled once here, so that a panel built in the middle of an import
        // starts disabled. Later changes come through importRunningDidChange.
        if (parts.isImportRunning) button->setEnabled(!parts.isImportRunning());
        addRuleImportReadingNotice(layout, palette, parts);
        // Covers an import that left no workbook behind, such as a failed first attempt. When a
        // workbook is held, the result goes to ExcelImportFollowUp instead.
        if (ruleImportShowsResultWithoutWorkbook(result)) {
            auto* banner = new ImportResultBanner(palette, panel);
            banner->setObjectName(feedbackIdentifier);
            banner->setFeedback(*result);
            layout->addWidget(banner);
        }
        return panel;
    }
    // Copied because `draft` is a reference whose contents can change before the click. The row
    // may be showing only the file name, in which case the path is empty and revealing does
    // nothing.
    const std::string path = draft.importedFilePath;
    const auto reveal = parts.revealWorkbook;
    auto* followUp = new ExcelImportFollowUp(
        QString::fromStdString(displayedImportedWorkbookPath(draft)),
        [reveal, path] {
            if (reveal && !path.empty()) reveal(path);
        },
        [importNames] {
            if (importNames) importNames();
        },
        result, feedbackIdentifier, palette, panel);
    followUp->setObjectName(QStringLiteral("rule-import-follow-up"));
    // Both actions are blocked while an import runs. importRunningDidChange sets the same two
    // controls and has to be kept in step with this block.
    if (parts.isImportRunning) {
        const bool running = parts.isImportRunning();
        followUp->locationRow()->setEnabled(!running);
        followUp->replaceButton()->setEnabled(!running);
    }
    layout->addWidget(followUp);
    addRuleImportReadingNotice(layout, palette, parts);
    return panel;
}

// ---- The page ----

RenameRuleEditor::RenameRuleEditor(const RuleEditorRows& rows, RenameRuleEditorParts parts, QWidget* parent)
    : QWidget(parent), m_rows(rows), m_parts(std::move(parts)) {
    setObjectName(QStringLiteral("rename-rule-editor"));
    auto* layout = renameRuleEditorColumn(this);
    // The enumerator's value is the index into m_pages, so the values must run from 0 and fit the
    // array. Pages are made up front, which lets showTab switch tabs by visibility alone.
    for (const WorkspaceRuleTab tab : optionsOf<WorkspaceRuleTab>()) {
        QWidget* page = buildPage(tab);
        m_pages[static_cast<std::size_t>(tab)] = page;
        layout->addWidget(page);
    }
    WorkspaceRuleEditing* model = &modelOf(m_rows);
    m_rows.bindings().addRefresh(this, {WorkspacePublishedProperty::ruleDraft},
                                 [this, model] { showTab(model->ruleDraft().selectedTab); });
    // Must come after the loop: m_importHolder is created by buildPage for the import tab. It
    // listens to the draft for the workbook and to the presentation for the result, since the
    // panel shows both.
    m_rows.bindings().addRefresh(m_importHolder,
                                 {WorkspacePublishedProperty::ruleDraft, WorkspacePublishedProperty::ruleImportPresentation},
                                 [this] { refreshImportPanel(); });
}

RenameRuleEditor::~RenameRuleEditor() = default;

// Indexes without a range check, so `tab` has to be one of the enumerators.
QWidget* RenameRuleEditor::page(WorkspaceRuleTab tab) const { return m_pages[static_cast<std::size_t>(tab)]; }

QWidget* RenameRuleEditor::buildPage(WorkspaceRuleTab tab) {
    auto* page = new QWidget(this);
    // Listed in the order of the WorkspaceRuleTab values, as the name is picked by number. A new
    // tab needs its entry at the matching position.
    static const QStringList names{QStringLiteral("custom"), QStringLiteral("insert"), QStringLiteral("replace"),
                                   QStringLiteral("delete"), QStringLiteral("import")};
    page->setObjectName(QStringLiteral("rename-tab-") + names.value(static_cast<int>(tab)));
    auto* layout = renameRuleEditorColumn(page);
    WorkspaceRuleEditing& model = modelOf(m_rows);
    switch (tab) {
    case WorkspaceRuleTab::custom:
        layout->addWidget(m_rows.sectionTitle(QStringLiteral("新文件名"), QFont::DemiBold));
        layout->addWidget(draftTextArea(m_rows, QStringLiteral("请输入新的文件名"), &WorkspaceRuleDraft::customName, 74,
                                        QStringLiteral("rename-custom-name"), QStringLiteral("新文件名")));
        break;
    case WorkspaceRuleTab::insert: {
        layout->addWidget(m_rows.sectionTitle(QStringLiteral("插入内容"), QFont::DemiBold));
        layout->addWidget(draftTextArea(m_rows, QStringLiteral("请输入插入内容"), &WorkspaceRuleDraft::insertText, 74,
                                        QStringLiteral("rename-insert-text"), QStringLiteral("插入内容")));
        layout->addWidget(m_rows.selectRow(
            QStringLiteral("插入位置"), 90,
            draftDropdown(m_rows, &WorkspaceRuleDraft::insertPosition, std::nullopt, std::nullopt, 34,
                          QStringLiteral("rename-insert-position"), QStringLiteral("插入位置"))));
        WorkspaceRuleEditing* modelPointer = &model;
        // The reading is true while the insert position is `custom`, and it names ruleDraft as its
        // source so that the row can follow the dropdown above. The offset keeps its own field in
        // the draft whichever position is chosen.
        layout->addWidget(m_rows.customCharacterOffsetRow(
            ruleEditorReading<bool>(
                [modelPointer] { return modelPointer->ruleDraft().insertPosition == WorkspaceRulePosition::custom; },
                {WorkspacePublishedProperty::ruleDraft}),
            draftBinding(model, &WorkspaceRuleDraft::insertPositionOffset), QStringLiteral("插入到第"), 102,
            QStringLiteral("insert-position-custom-offset")));
        break;
    }
    case WorkspaceRuleTab::replace:
        layout->addWidget(m_rows.sectionTitle(QStringLiteral("查找内容"), QFont::DemiBold));
        layout->addWidget(draftTextArea(m_rows, QStringLiteral("请输入查找内容"), &WorkspaceRuleDraft::replaceSource, 54,
                                        QStringLiteral("rename-replace-source"), QStringLiteral("查找内容")));
        layout->addWidget(m_rows.sectionTitle(QStringLiteral("替换内容"), QFont::DemiBold));
        layout->addWidget(draftTextArea(m_rows, QStringLiteral("请输入替换内容"),
                                        &WorkspaceRuleDraft::replaceReplacement, 54,
                                        QStringLiteral("rename-replace-replacement"), QStringLiteral("替换内容")));
        break;
    case WorkspaceRuleTab::delete_: layout->addWidget(renameDeleteRules(m_rows, page)); break;
    case WorkspaceRuleTab::importRule: {
        // Only an empty holder with a layout is made here. refreshImportPanel fills it and swaps
        // its content, so the panel can be replaced without touching the page.
        m_importHolder = new QWidget(page);
        m_importHolder->setObjectName(QStringLiteral("rule-import-tab"));
        renameRuleEditorColumn(m_importHolder);
        layout->addWidget(m_importHolder);
        break;
    }
    }
    // Runs last so that the shared blocks land below the tab's own controls.
    addBlocks(page, tab);
    return page;
}

// The sequence of the ifs is the order on screen. For `replace` that gives conversion, separator
// swap, extension; for `insert` it gives conversion, numbering, extension. The cast relies on
// buildPage having already installed a QVBoxLayout on the page.
void RenameRuleEditor::addBlocks(QWidget* page, WorkspaceRuleTab tab) {
    const RenameTabBlocks blocks = renameTabBlocks(tab);
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    if (blocks.conversion) layout->addWidget(renameConvertRules(m_rows, page));
    if (blocks.separatorSwap) {
        // The pointer is copied into the closure so that it doesn't reach through `this`. The
        // flags it points to must live as long as the help icon.
        RuleEditorViewFlags* flags = m_parts.flags;
        layout->addWidget(renameSeparatorSwapRules(
            m_rows, [flags](bool hovered) { if (flags != nullptr) flags->isSeparatorHelpHovered = hovered; }, page));
    }
    if (blocks.numbering) {
        layout->addWidget(m_rows.sectionDivider());
        auto* numbering = new QWidget(page);
        numbering->setObjectName(QStringLiteral("rule-numbering-block"));
        auto* numberingLayout = renameRuleEditorColumn(numbering);
        // Overrides the column's zero margins to leave 20 under the numbering, before the
        // extension block's divider.
        numberingLayout->setContentsMargins(0, 0, 0, 20);
        numberingLayout->addWidget(makeRuleEditorSequenceRules(m_rows, numbering));
        layout->addWidget(numbering);
    }
    if (blocks.extension) layout->addWidget(renameExtensionRules(m_rows, page));
}

// Sets the visibility of every page on each call, so it doesn't need to know which was shown
// before, and calling it again with the same tab changes nothing.
void RenameRuleEditor::showTab(WorkspaceRuleTab tab) {
    for (std::size_t index = 0; index < m_pages.size(); ++index) {
        m_pages[index]->setVisible(index == static_cast<std::size_t>(tab));
    }
}

// Runs on any change of the draft, including typing on another tab, so it first checks whether the
// panel would look different. This early return also keeps the panel's widgets alive across
// unrelated edits.
void RenameRuleEditor::refreshImportPanel() {
    WorkspaceRuleEditing& model = modelOf(m_rows);
    const WorkspaceRuleDraft& draft = model.ruleDraft();
    const std::string identity = ruleImportPanelIdentity(draft, model.ruleImportPresentation());
    // A new identity starts the panel afresh; within one identity the panel is built again only
    // when what it shows (the path, the result) changed.
    std::string shownPath = displayedImportedWorkbookPath(draft);
    // The result is compared in full because the identity holds only its kind: two failures with
    // different details both give "rule-import-false-failure", yet the banner has to change.
    if (m_importPanel != nullptr && identity == m_importIdentity && shownPath == m_importShownPath &&
        model.ruleImportPresentation() == m_importShownResult) {
        return;
    }
    // The old panel may be the sender of the click that led here: it goes once the click is over.
    if (m_importPanel != nullptr) {
        // Hiding and unparenting take the old panel out of the holder at once, so it is neither
        // seen nor laid out beside the new one. deleteLater leaves the object alive until control
        // returns to the event loop.
        m_importPanel->hide();
        m_importPanel->setParent(nullptr);
        m_importPanel->deleteLater();
    }
    m_importPanel = nullptr;
    // These three record what the new panel shows and are what the next call compares against.
    // They must be updated together with the panel, or a needed rebuild would be skipped.
    m_importIdentity = identity;
    m_importShownPath = std::move(shownPath);
    m_importShownResult = model.ruleImportPresentation();
    QWidget* panel = renameRuleImportPanel(m_rows, draft, model.ruleImportPresentation(), m_parts);
    // The parent is set before show(), otherwise the panel would open as a separate window. show()
    // is needed because a widget put under a parent already on screen stays hidden until it is
    // shown.
    panel->setParent(m_importHolder);
    m_importHolder->layout()->addWidget(panel);
    panel->show();
    m_importPanel = panel;
}

// Updates the existing panel in place instead of rebuilding it. The running state isn't among the
// properties the panel's refresh listens to, so this has to be called when an import starts or
// ends. A panel holds either the import button or the follow-up, hence the two lookups with null
// checks.
void RenameRuleEditor::importRunningDidChange() {
    if (m_importPanel == nullptr || !m_parts.isImportRunning) return;
    const bool running = m_parts.isImportRunning();
    if (auto* button = m_importPanel->findChild<ExcelImportPrimaryButton*>()) button->setEnabled(!running);
    if (auto* followUp = m_importPanel->findChild<ExcelImportFollowUp*>()) {
        followUp->locationRow()->setEnabled(!running);
        followUp->replaceButton()->setEnabled(!running);
    }
}

RenameRuleEditor* installRenameRuleEditor(RuleEditorView& editor, RenameRuleEditorParts parts) {
    // Has to happen before `parts` is moved into the page below. A caller's own flags are kept;
    // otherwise the editor's are used, so hover and sample state are shared with the rest of the
    // editor.
    if (parts.flags == nullptr) parts.flags = &editor.flags();
    // The scrolling content is the page; the custom-name warning sits under the scrolling, so that
    // it shows without moving the field being typed in.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("rename-editor-content"));
    auto* layout = renameRuleEditorColumn(content);
    // The page is a child of `content`, so the returned pointer is for calls such as
    // importRunningDidChange and must not be deleted by the caller.
    auto* page = new RenameRuleEditor(RuleEditorRows(editor), std::move(parts), content);
    layout->addWidget(page);
    // Takes up the spare height, so a short tab stays at the top instead of being stretched over
    // the section.
    layout->addStretch(1);
    auto* warning = new RuleEditorCustomNameWarning(editor.viewModel(), designQColor(editor.theme().warning));
    warning->layout()->setContentsMargins(20, 8, 20, 12);
    // Hands over the scrolling content, the section's top and the warning as separate pieces.
    // `content` and `warning` were created without a parent, so this call is where they join the
    // editor.
    editor.registerSection(RuleEditorSection::rename, content, makeRuleEditorRenameTop(editor), warning);
    return page;
}

} // namespace LQBatchRename
