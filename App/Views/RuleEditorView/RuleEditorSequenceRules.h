#pragma once

// The numbering block of the rename rule editor: the switch "编号设置", "仅使用编号作为文件名", the
// position row with its custom offset row, the kind grid and the parameters of the chosen kind.
// Every control edits one field of the view model's rule draft through a draft binding; the block
// keeps no state of its own. The rename editor places it (and pads it below). Main thread only.

#include "App/Workspace/WorkspaceRuleOptions.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"

#include <QString>
#include <QWidget>

#include <array>
#include <vector>

namespace LQBatchRename {

class FormalWorkbenchCheckBox;
class FormalWorkbenchDropdown;
class RuleEditorCollapsingRow;
class RuleEditorNumberBox;
class RuleEditorRadioGroup;
class RuleEditorRows;

// The titles the editor shows for the sequence options (the two core enumerations carry none).
QString ruleEditorSequencePositionTitle(WorkspaceSequencePosition position);
QString ruleEditorSequenceModeTitle(WorkspaceSequenceMode mode);
QString ruleEditorRandomRuleTitle(WorkspaceRandomRule rule);
QString ruleEditorDateSourceTitle(BatchRenameCore::RuleDateSource source);
// Each format is titled by a sample of its output ("2000-01-01", "2000年1月1日", …).
QString ruleEditorDateFormatTitle(BatchRenameCore::WindowsDateFormat format);
// The options in the order the dropdowns list them.
const std::vector<BatchRenameCore::RuleDateSource>& ruleEditorDateSources();
const std::vector<BatchRenameCore::WindowsDateFormat>& ruleEditorDateFormats();
const std::vector<WorkspaceRandomRule>& ruleEditorRandomRules();

// The block. Built once: the parameters of all four kinds exist from the start and only those of
// the draft's kind are shown, so switching kinds neither rebuilds nor rebinds a control.
class RuleEditorSequenceRules final : public QWidget {
    Q_OBJECT
public:
    static constexpr double dimmedOpacity = 0.45;
    // The kind fields line up under the kind choices (48 caption + 12 gap), except for `random`.
    static constexpr int modeFieldsIndent = 60;

    explicit RuleEditorSequenceRules(const RuleEditorRows& rows, QWidget* parent = nullptr);

    FormalWorkbenchCheckBox* enabledBox() const { return m_enabled; }
    FormalWorkbenchCheckBox* onlyBox() const { return m_only; }
    // Everything below the switch: disabled and dimmed while numbering is off.
    QWidget* body() const { return m_body; }
    RuleEditorRadioGroup* positionRow() const { return m_position; }
    // objectName "sequence-position-custom-offset".
    RuleEditorCollapsingRow* offsetRow() const { return m_offset; }
    RuleEditorRadioGroup* kindGrid() const { return m_kind; }
    // The parameters of the draft's kind ("sequence-mode-fields"), indented by its left margin.
    QWidget* modeFields() const { return m_modeFields; }
    // The page of parameters of one kind (shown only while it is the draft's kind).
    QWidget* modePage(WorkspaceSequenceMode mode) const { return m_pages[static_cast<std::size_t>(mode)]; }

    // The number boxes: start and step of `number` and of `letter`, width, random length.
    RuleEditorNumberBox* numberStartBox() const { return m_numberStart; }
    RuleEditorNumberBox* numberStepBox() const { return m_numberStep; }
    RuleEditorNumberBox* widthBox() const { return m_width; }
    RuleEditorNumberBox* letterStartBox() const { return m_letterStart; }
    RuleEditorNumberBox* letterStepBox() const { return m_letterStep; }
    RuleEditorNumberBox* randomLengthBox() const { return m_randomLength; }
    // "sequence-random-rule", the date source and the date format.
    FormalWorkbenchDropdown* randomRuleDropdown() const { return m_randomRule; }
    FormalWorkbenchDropdown* dateSourceDropdown() const { return m_dateSource; }
    FormalWorkbenchDropdown* dateFormatDropdown() const { return m_dateFormat; }

private:
    void showDraftState();

    FormalWorkbenchCheckBox* m_enabled = nullptr;
    FormalWorkbenchCheckBox* m_only = nullptr;
    QWidget* m_body = nullptr;
    RuleEditorRadioGroup* m_position = nullptr;
    RuleEditorCollapsingRow* m_offset = nullptr;
    RuleEditorRadioGroup* m_kind = nullptr;
    QWidget* m_modeFields = nullptr;
    std::array<QWidget*, 4> m_pages{};
    RuleEditorNumberBox* m_numberStart = nullptr;
    RuleEditorNumberBox* m_numberStep = nullptr;
    RuleEditorNumberBox* m_width = nullptr;
    RuleEditorNumberBox* m_letterStart = nullptr;
    RuleEditorNumberBox* m_letterStep = nullptr;
    RuleEditorNumberBox* m_randomLength = nullptr;
    FormalWorkbenchDropdown* m_randomRule = nullptr;
    FormalWorkbenchDropdown* m_dateSource = nullptr;
    FormalWorkbenchDropdown* m_dateFormat = nullptr;
};

// The factory the rename editor calls: a new block over `rows` (its bindings, palette and accent).
RuleEditorSequenceRules* makeRuleEditorSequenceRules(const RuleEditorRows& rows, QWidget* parent = nullptr);

} // namespace LQBatchRename
