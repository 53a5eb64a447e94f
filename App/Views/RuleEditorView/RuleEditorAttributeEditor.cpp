/*
 * Builds the attributes page, with a heading, a note and two rows that each pair a check box with
 * a date-time field. Both controls of a row work on the view model's attribute draft through
 * bindings: a click or a picked date writes the draft, and its published change refreshes the
 * controls. The widgets therefore hold no state that could drift from the draft. Registration
 * builds the page and hands it to the editor's attributes section.
 */
#include "App/Views/RuleEditorView/RuleEditorAttributeEditor.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchControlLook.h"
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchButtons.h"
#include "App/Views/RuleEditorView/Controls/WorkspaceDateTimePickerField.h"
#include "App/Views/RuleEditorView/RuleEditorView.h"
#include "DesignSystem/Views/DesignQt.h"
#include "Infrastructure/Scheduling/Clock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <utility>

namespace LQBatchRename {

namespace {

using Property = WorkspacePublishedProperty;

// A function-local static is created on first use and lives until the program ends, so pickers may
// keep a reference to it.
const Clock& systemClock() {
    static const SystemClock clock;
    return clock;
}

// Plain text is set explicitly because QLabel otherwise detects rich text by itself. The ink goes
// into the palette's WindowText role, the one a label draws its text with.
QLabel* label(const QString& text, int pixelSize, QFont::Weight weight, const QColor& ink, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(designFont(pixelSize, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ink);
    label->setPalette(palette);
    return label;
}

// Non-owning pointers: the box and the field are children of `row`, and `row` belongs to the
// parent widget it was built under.
struct TimeRow {
    QWidget* row;
    FormalWorkbenchCheckBox* box;
    WorkspaceDateTimePickerField* field;
};

// A check box (78 wide) bound to `isOn` and, 12 px on, the date-time field bound to `date`,
// enabled only while the box reads ticked.
TimeRow attributeTimeRow(RuleEditorView& editor, const Clock& clock, const std::string& zone, const QString& title,
                         RuleEditorBinding<bool> isOn, RuleEditorBinding<WorkspaceAttributeDraft::TimePoint> date,
                         QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto* box = new FormalWorkbenchCheckBox(
        title, FormalWorkbenchCheckboxStyle{designQColor(editor.theme().accent), designQColor(kWorkbenchControlOutlineHex)}, row);
    // Needed before the binding below: a Qt button that is not checkable reports `false` with each
    // click, so a tick would never reach the draft.
    box->setCheckable(true);
    box->setLabelPixelSize(14);
    box->setFixedWidth(78);
    QPalette ink = box->palette();
    ink.setColor(QPalette::WindowText, designQColor(editor.editorPalette().titleInk));
    box->setPalette(ink);
    // Listens to `clicked`, which Qt buttons emit for a user's click but not for `setChecked()`,
    // so showing a changed draft does not write it back.
    editor.bindings().bind(
        box, &FormalWorkbenchCheckBox::clicked, isOn, [](bool checked) { return checked; },
        [](FormalWorkbenchCheckBox& control, bool checked) { control.setChecked(checked); });
    layout->addWidget(box, 0, Qt::AlignVCenter);

    // The field gets plain functions instead of the binding. The one from `writer()` still
    // compares first, so picking the date already in the draft assigns nothing.
    auto* field = new WorkspaceDateTimePickerField(clock, title, WorkspaceDateTimeBinding{date.reader(), date.writer()},
                                                   row, zone);
    field->setFill(designQColor(editor.editorPalette().fieldFill));
    field->setFixedSize(field->sizeHint());
    // Disabling the field also closes an open picker without writing.
    editor.bindings().addRefresh(field, date.sources(), [field, isOn] {
        field->setEnabled(isOn.value());
        field->refresh();
    });
    layout->addWidget(field, 0, Qt::AlignVCenter);
    // The stretch takes the spare width, keeping the box and the field together at the leading
    // edge.
    layout->addStretch(1);
    return {row, box, field};
}

} // namespace

RuleEditorAttributeEditor::RuleEditorAttributeEditor(RuleEditorView& editor, const Clock* clock,
                                                     std::string timeZoneIdentifier, QWidget* parent)
    : QWidget(parent) {
    // Both rows share this reference, which the pickers are given, so a clock passed in has to
    // outlive them.
    const Clock& pickerClock = clock ? *clock : systemClock();
    WorkspaceRuleEditing& viewModel = editor.viewModel();
    const QColor titleInk = designQColor(editor.editorPalette().titleInk);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(16);
    // One heading for files and folders alike.
    column->addWidget(label(QStringLiteral("文件属性"), 14, QFont::Bold, titleInk, this));
    column->addSpacing(6);
    column->addWidget(label(QStringLiteral("未勾选的时间不会被修改。"), 12, QFont::Normal,
                            designQColor(editor.theme().inkMuted), this));

    // The flag and the date must name the same timestamp. The two rows' members have identical
    // types, so a mixed-up pair would compile and let one box enable the other row's field.
    const TimeRow creation =
        attributeTimeRow(editor, pickerClock, timeZoneIdentifier, QStringLiteral("创建时间"),
                         attributeDraftBinding(viewModel, &WorkspaceAttributeDraft::changeCreationTime),
                         attributeDraftBinding(viewModel, &WorkspaceAttributeDraft::creationTime), this);
    const TimeRow modification =
        attributeTimeRow(editor, pickerClock, timeZoneIdentifier, QStringLiteral("修改时间"),
                         attributeDraftBinding(viewModel, &WorkspaceAttributeDraft::changeModificationTime),
                         attributeDraftBinding(viewModel, &WorkspaceAttributeDraft::modificationTime), this);
    // The rows were created above but take their place on the page here, so the order of these
    // calls decides which one is on top.
    column->addSpacing(20);
    column->addWidget(creation.row);
    column->addSpacing(20);
    column->addWidget(modification.row);

    m_creationBox = creation.box;
    m_creationField = creation.field;
    m_modificationBox = modification.box;
    m_modificationField = modification.field;
}

// Leaves the zone at its empty default and creates the widget without a parent before handing it
// to the section.
RuleEditorAttributeEditor* registerRuleEditorAttributeEditor(RuleEditorView& editor, const Clock* clock) {
    auto* content = new RuleEditorAttributeEditor(editor, clock);
    editor.registerSection(RuleEditorSection::attributes, content);
    return content;
}

} // namespace LQBatchRename
