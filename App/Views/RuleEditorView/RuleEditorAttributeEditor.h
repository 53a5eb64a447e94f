#pragma once

// The content of the rule editor while a time-attribute feature is open: the heading "文件属性",
// the note that unticked times are left alone, and one row per timestamp ("创建时间", "修改时间")
// of a check box and a date-time field. Each control edits one field of the view model's
// attribute draft through the editor's bindings; a row's field is enabled only while its box is
// ticked. No access-time row: the draft has none. Main thread only.

#include <QString>
#include <QWidget>

#include <string>

namespace LQBatchRename {

class Clock;
class FormalWorkbenchCheckBox;
class RuleEditorView;
class WorkspaceDateTimePickerField;

class RuleEditorAttributeEditor final : public QWidget {
    Q_OBJECT
public:
    // `clock` gives the pickers the current date and must outlive the editor (the system clock
    // when none is given); an empty `timeZoneIdentifier` shows dates in the host's zone.
    explicit RuleEditorAttributeEditor(RuleEditorView& editor, const Clock* clock = nullptr,
                                       std::string timeZoneIdentifier = {}, QWidget* parent = nullptr);

    FormalWorkbenchCheckBox* creationBox() const { return m_creationBox; }
    FormalWorkbenchCheckBox* modificationBox() const { return m_modificationBox; }
    // objectNames "attribute-date-time-创建时间" and "attribute-date-time-修改时间".
    WorkspaceDateTimePickerField* creationField() const { return m_creationField; }
    WorkspaceDateTimePickerField* modificationField() const { return m_modificationField; }

private:
    FormalWorkbenchCheckBox* m_creationBox = nullptr;
    FormalWorkbenchCheckBox* m_modificationBox = nullptr;
    WorkspaceDateTimePickerField* m_creationField = nullptr;
    WorkspaceDateTimePickerField* m_modificationField = nullptr;
};

// Builds the attribute editor and puts it on the editor's attributes page.
RuleEditorAttributeEditor* registerRuleEditorAttributeEditor(RuleEditorView& editor, const Clock* clock = nullptr);

} // namespace LQBatchRename
