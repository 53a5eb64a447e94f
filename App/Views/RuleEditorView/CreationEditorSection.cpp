/*
 * Builds the creation feature's panel and keeps it in step with the view model. Two editors share
 * one column: the custom editor is built once, while the import editor is replaced whenever its
 * key changes, and the selected tab decides which one is visible. Controls write to the model
 * through bindings; the model's change notices then come back to the observers set up in the
 * constructor, which switch the tab or replace the import editor or the sequence type's fields.
 * File choosing, revealing and importing go out through the ports handed in at construction.
 */
#include "App/Views/RuleEditorView/CreationEditorSection.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchControlLook.h"
#include "App/Views/RuleEditorView/Controls/WorkbenchTextFields.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchButtons.h"
#include "App/Views/RuleEditorView/CreationEditorFields.h"
#include "App/Views/RuleEditorView/CreationEditorRules.h"
#include "App/Views/RuleEditorView/CreationTemplateChoosing.h"
#include "App/Views/RuleEditorView/RuleEditorDesktopPorts.h"
#include "App/Views/RuleEditorView/RuleEditorFileChooser.h"
#include "App/Views/RuleEditorView/RuleEditorSectionTops.h"
#include "App/Views/RuleEditorView/RuleEditorView.h"
#include "App/Views/RuleEditorView/WorkbookImportBlocks.h"
#include "App/Views/RuleEditorView/WorkbookImportTexts.h"
#include "App/Views/RuleEditorView/WorkbookNameImport.h"
#include "App/Workspace/WorkspaceFileManagerRevealing.h"
#include "DesignSystem/Core/DesignAppearanceColor.h"
#include "DesignSystem/Views/DesignQt.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace LQBatchRename {

namespace {

using Property = WorkspacePublishedProperty;

// The size is passed along because a string_view need not end in a null character.
QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A column of rows, leading-aligned, without spacing.
QVBoxLayout* column(QWidget* host) {
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignTop);
    return layout;
}

// `content` with `top` px above it and `leading` px before it.
QWidget* padded(QWidget* content, int top, int inset = 0) {
    // Adding `content` to the layout makes it a child of the host. The host itself has no parent
    // until the caller places it in a layout.
    auto* host = new QWidget;
    auto* layout = new QHBoxLayout(host);
    layout->setContentsMargins(inset, top, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    return host;
}

// `content` at its own width at the leading edge, `top` px above it.
QWidget* leading(QWidget* content, int top, int inset = 0) {
    QWidget* host = padded(content, top, inset);
    // The cast holds because `padded` gives its host a QHBoxLayout. The stretch takes the spare
    // width, which would otherwise go to `content`.
    static_cast<QHBoxLayout*>(host->layout())->addStretch(1);
    return host;
}

// Plain text format keeps Qt from reading a text that looks like markup as rich text. The colour
// goes into the label's own palette, so other widgets keep theirs.
QLabel* textLabel(const QString& text, int pixelSize, const QColor& ink, QFont::Weight weight = QFont::Normal) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ink);
    label->setPalette(palette);
    return label;
}

// Pairs a number property with its getter and setter, so that the field descriptions in
// `creationSequenceNumberFields` need to carry only the property. A property without a case of its
// own is bound to the creation count; that is how the count field gets its binding, and why a new
// kind of number field needs a case here.
RuleEditorBinding<std::int64_t> integerBinding(WorkspaceRuleEditing& viewModel, Property property) {
    switch (property) {
    case Property::creationSequenceStart:
        return projectedBinding(viewModel.creation(), &WorkspaceCreationPart::creationSequenceStart,
                                &WorkspaceCreationPart::setCreationSequenceStart, property);
    case Property::creationSequenceIncrement:
        return projectedBinding(viewModel.creation(), &WorkspaceCreationPart::creationSequenceIncrement,
                                &WorkspaceCreationPart::setCreationSequenceIncrement, property);
    case Property::creationSequenceWidth:
        return projectedBinding(viewModel.creation(), &WorkspaceCreationPart::creationSequenceWidth,
                                &WorkspaceCreationPart::setCreationSequenceWidth, property);
    case Property::creationSequenceRandomLength:
        return projectedBinding(viewModel.creation(), &WorkspaceCreationPart::creationSequenceRandomLength,
                                &WorkspaceCreationPart::setCreationSequenceRandomLength, property);
    default:
        break;
    }
    return projectedBinding(viewModel.creation(), &WorkspaceCreationPart::creationCount, &WorkspaceCreationPart::setCreationCount,
                            Property::creationCount);
}

} // namespace

void revealCreationOutputFolder(WorkspaceFileManagerRevealing& fileManager, const std::string& path) {
    // A relative path would be looked up against the process's working directory, so only absolute
    // paths go on.
    if (path.empty() || path.front() != '/') return;
    // The software subfolder is made by the first creation: until then its parent is shown. A
    // folder that is gone shows nothing.
    QString folder = QDir::cleanPath(QString::fromStdString(path));
    // Only one level is climbed: for "/a/Out/Sub" with "Sub" missing, "/a/Out" is opened, and if
    // that is missing too, nothing is. The path was cleaned first because with a trailing slash
    // `path()` would give the missing folder itself instead of its parent.
    if (!QFileInfo(folder).isDir()) folder = QFileInfo(folder).path();
    if (QFileInfo(folder).isDir()) fileManager.openFolder(folder.toStdString());
}

CreationEditorSection::CreationEditorSection(RuleEditorView& editor, CreationEditorPorts ports, QWidget* parent)
    : QWidget(parent), m_editor(editor), m_ports(ports), m_rows(editor) {
    setObjectName(QStringLiteral("creation-section"));
    m_layout = column(this);
    // The custom editor must exist before the import editor is built:
    // `rebuildImportEditorIfNeeded` ends in `showTab`, which uses `m_customEditor` without a null
    // test. The layout must exist before both.
    m_customEditor = buildCustomEditor();
    m_layout->addWidget(m_customEditor);
    rebuildImportEditorIfNeeded();
    showTab();

    // The observers hold a guarded pointer, which turns null when the section is destroyed, so a
    // notice arriving later does nothing.
    QPointer<CreationEditorSection> self(this);
    // The creation part's settings shape the section; of the rest of the workbench only the
    // selected feature does.
    m_token = editor.viewModel().creation().observe([self](const WorkspacePropertyChange& change) {
        // The methods called below read the model again instead of taking a value from the notice,
        // so they run only once the change has been made.
        if (!self || change.phase != WorkspaceChangePhase::didChange) return;
        switch (change.property) {
        case Property::creationTab: self->showTab(); break;
        case Property::creationImportFileName:
        case Property::creationImportPresentation: self->rebuildImportEditorIfNeeded(); break;
        case Property::creationSequenceMode: self->rebuildSequenceModeFields(); break;
        default: break;
        }
    });
    m_featureToken = editor.viewModel().observe({Property::selectedFeature}, [self](const WorkspacePropertyChange& change) {
        if (self && change.phase == WorkspaceChangePhase::didChange) self->showTab();
    });
}

CreationEditorSection::~CreationEditorSection() = default;

// Both visibilities come from one reading of the tab, so the two editors are not shown together.
// Any tab other than `custom` shows the import editor.
void CreationEditorSection::showTab() {
    const bool custom = m_editor.viewModel().creation().creationTab() == WorkspaceCreationTab::custom;
    m_customEditor->setVisible(custom);
    if (m_importEditor) m_importEditor->setVisible(!custom);
}

// Called for a change of the workbook name and of the feedback alike. One import may change both,
// so this can run twice in a row; the second call returns early if the key has not moved again.
// Going from no workbook to a recorded one changes "false" to "true" in the key and so replaces
// the editor.
void CreationEditorSection::rebuildImportEditorIfNeeded() {
    WorkspaceRuleEditing& model = m_editor.viewModel();
    const QString key = QString::fromStdString(
        creationImportEditorKey(model.creation().creationImportFileName(), model.creation().creationImportPresentation()));
    if (m_importEditor && key == m_importKey) return;
    // Stored before building, because `buildImportEditor` writes the key into the new widget's
    // `identityKey` property.
    m_importKey = key;
    if (QWidget* old = m_importEditor) {
        // A control of the old editor may be the one whose signal led here: it goes once that
        // signal has returned.
        m_layout->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    m_importEditor = buildImportEditor();
    // Index 0 keeps the import editor ahead of the custom editor, which stays in the layout for
    // the section's whole life.
    m_layout->insertWidget(0, m_importEditor);
    // The new controls registered their bindings while they were built; this brings them to the
    // model's current values.
    m_editor.bindings().refreshAll();
    // A rebuild can happen while the custom tab is selected, and the new widget has no visibility
    // set yet, so the tab is applied again.
    showTab();
}

// Makes its own kind, template and folder rows with the same helpers as the custom editor. Both
// sets are bound to the same properties, so a choice made on one tab appears on the other. All the
// widgets made here go away with the next rebuild, so nothing outside should keep a plain pointer
// to them.
QWidget* CreationEditorSection::buildImportEditor() {
    auto* editor = new QWidget;
    editor->setObjectName(QStringLiteral("creation-editor-import"));
    editor->setProperty("identityKey", m_importKey);
    auto* layout = column(editor);
    layout->addWidget(kindRow());
    layout->addWidget(templateBlock());
    layout->addWidget(outputFolderRow());
    layout->addWidget(leading(checkBox(QStringLiteral("自动创建软件文件夹"), creationCreatesOutputFolderBinding(m_editor.viewModel()),
                                       QFont::Normal),
                              8));
    // The checkbox sits inside the host made by `leading`, so it is looked up in the row added
    // last. This has to stay directly after that row is added: once another row follows, the last
    // item is a different widget and the lookup would give null.
    layout->itemAt(layout->count() - 1)->widget()->findChild<FormalWorkbenchCheckBox*>()->setObjectName(
        QStringLiteral("creation-create-output-folder"));
    layout->addWidget(buildSampleHelp());
    layout->addWidget(buildImportArea());
    return editor;
}

// Built once, in the constructor. Later changes reach it through bindings and refreshes; the only
// part that is replaced is the group of fields for the sequence type.
QWidget* CreationEditorSection::buildCustomEditor() {
    WorkspaceRuleEditing& model = m_editor.viewModel();
    const RuleEditorPalette& palette = m_editor.editorPalette();
    auto* editor = new QWidget;
    editor->setObjectName(QStringLiteral("creation-editor"));
    auto* layout = column(editor);

    // The kind and the template are shared with the import tab: this tab makes what they say, so
    // it shows them as that tab does (the template while the kind is not a folder).
    layout->addWidget(kindRow());
    layout->addWidget(templateBlock());

    layout->addWidget(leading(textLabel(QStringLiteral("创建名称"), 14, designQColor(palette.titleInk)), 10));
    // The field shows the pattern without its sequence token. Typing composes the pattern again,
    // so turning numbering on does not make the token appear in the text.
    QWidget* name = m_rows.grayTextArea(QStringLiteral("请输入创建名称"), creationBaseNameBinding(model), 72);
    name->setObjectName(QStringLiteral("creation-name-field"));
    layout->addWidget(name);
    layout->addWidget(outputFolderRow());
    auto* createsFolder =
        checkBox(QStringLiteral("自动创建软件文件夹"), creationCreatesOutputFolderBinding(model), QFont::Normal);
    createsFolder->setObjectName(QStringLiteral("creation-create-output-folder"));
    layout->addWidget(leading(createsFolder, 8));

    // `creationCount` has no case in `integerBinding` and gets its binding from the fallback
    // there. The limits 1 and 10,000 are given to the box, not to the binding.
    RuleEditorNumberBox* count =
        m_rows.compactNumber(integerBinding(model, Property::creationCount), {creationCountMinimum, creationCountMaximum});
    count->setObjectName(QStringLiteral("creation-count"));
    // The visible caption is given to the row rather than to the field, so the field needs a name
    // of its own for assistive technology.
    count->field()->setAccessibleName(QStringLiteral("创建数量"));
    auto* countRow = m_rows.selectRow(QStringLiteral("创建数量"), 60, leading(count, 0));
    layout->addWidget(padded(countRow, 10));
    layout->addWidget(m_rows.sectionDivider());

    auto* numbering = checkBox(QStringLiteral("编号设置"), creationUsesSequenceBinding(model), QFont::DemiBold);
    numbering->setObjectName(QStringLiteral("creation-uses-sequence"));
    layout->addWidget(leading(numbering, 15));
    layout->addWidget(buildNumberingSection());
    // Takes the spare height, so that the rows stay together at the top.
    layout->addStretch(1);
    return editor;
}

// Three conditions work at different levels here: the whole section is disabled without a sequence
// token, the position row is disabled when the number alone is the name, and the offset row
// depends on both the chosen position and that same setting.
QWidget* CreationEditorSection::buildNumberingSection() {
    WorkspaceRuleEditing& model = m_editor.viewModel();
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("creation-sequence-section"));
    auto* layout = column(section);
    // Off while the pattern has no sequence token (the checkbox draws itself dimmed while disabled).
    m_editor.bindings().addRefresh(section, {Property::creationPattern}, [section, &model] {
        section->setEnabled(model.creation().creationUsesSequence());
    });

    auto* only = checkBox(QStringLiteral("仅使用编号作为文件名"), creationSequenceOnlyBinding(model), QFont::Normal);
    only->setObjectName(QStringLiteral("creation-sequence-only"));
    layout->addWidget(leading(only, 2));

    QStringList positions;
    for (auto title : creationSequencePositionTitles()) positions << qText(title);
    RuleEditorBinding<QString> position(
        [&model] { return qText(rawValue(model.creation().creationSequencePosition())); },
        [&model](QString title) {
            // The radio row speaks in titles, so the title is mapped back to a position. A title
            // that matches none leaves the model as it was.
            const auto chosen = creationSequencePositionForTitle(title.toStdString());
            if (!chosen) return;
            // The position is stored before the pattern is composed again, because
            // `applyCreationSequencePosition` reads it from the model. The other way round, the
            // token would be placed by the previous choice.
            model.creation().setCreationSequencePosition(*chosen);
            applyCreationSequencePosition(model);
        },
        {Property::creationSequencePosition});
    RuleEditorRadioGroup* positionRow = m_rows.labeledRadioRow(QStringLiteral("位置"), positions, position);
    positionRow->setObjectName(QStringLiteral("creation-sequence-position"));
    // When the number is the whole name there is no other text to place it before, after or
    // within, so the choice is turned off but stays visible.
    m_editor.bindings().addRefresh(positionRow, {Property::creationPattern, Property::creationKind},
                                   [positionRow, &model] { positionRow->setEnabled(!model.creation().creationSequenceOnly()); });
    layout->addWidget(positionRow);

    // The offset matters only for the custom position and only while there is a name around the
    // number. The reading lists the position, the pattern and the kind as sources, so that a
    // change of any of them makes the condition be asked again.
    layout->addWidget(m_rows.customCharacterOffsetRow(
        ruleEditorReading<bool>(
            [&model] {
                return model.creation().creationSequencePosition() == WorkspaceSequencePosition::custom &&
                       !model.creation().creationSequenceOnly();
            },
            {Property::creationSequencePosition, Property::creationPattern, Property::creationKind}),
        projectedBinding(model.creation(), &WorkspaceCreationPart::creationSequencePositionOffset,
                         &WorkspaceCreationPart::setCreationSequencePositionOffset,
                         Property::creationSequencePositionOffset),
        QStringLiteral("第"), 48, QStringLiteral("creation-sequence-position-custom-offset")));

    std::vector<QStringList> grid;
    for (const auto& line : creationSequenceModeGrid()) {
        QStringList titles;
        for (auto title : line) titles << qText(title);
        grid.push_back(titles);
    }
    // Writing the mode does not touch the fields below directly. The model's notice reaches the
    // observer set up in the constructor, which calls `rebuildSequenceModeFields`; a mode changed
    // from elsewhere therefore takes the same path.
    RuleEditorBinding<QString> mode(
        [&model] { return qText(creationSequenceModeTitle(model.creation().creationSequenceMode())); },
        [&model](QString title) { model.creation().setCreationSequenceMode(creationSequenceModeForTitle(title.toStdString())); },
        {Property::creationSequenceMode});
    RuleEditorRadioGroup* modeGrid = m_rows.labeledTwoRowRadioGrid(QStringLiteral("类型"), grid, mode);
    modeGrid->setObjectName(QStringLiteral("creation-sequence-mode"));
    layout->addWidget(padded(modeGrid, 6));

    // The host stays in the section while the group inside it is swapped, so the fields keep their
    // place whatever the type. It has to be set before `rebuildSequenceModeFields` is called,
    // which returns at once without a host.
    m_sequenceFieldsHost = new QWidget;
    m_sequenceFieldsHost->setObjectName(QStringLiteral("creation-sequence-mode-fields"));
    auto* hostLayout = column(m_sequenceFieldsHost);
    hostLayout->setContentsMargins(0, 5, 0, 0);
    layout->addWidget(m_sequenceFieldsHost);
    rebuildSequenceModeFields();
    return section;
}

// Replaces the group of fields that belongs to the sequence type. The group carries its mode as a
// dynamic property, and that is compared with the model's mode to tell whether the fields on
// screen still fit.
void CreationEditorSection::rebuildSequenceModeFields() {
    if (!m_sequenceFieldsHost) return;
    WorkspaceRuleEditing& model = m_editor.viewModel();
    const WorkspaceSequenceMode mode = model.creation().creationSequenceMode();
    // The same mode keeps the existing widgets, and with them the keyboard focus and any text
    // being typed.
    if (m_sequenceFields && m_sequenceFields->property("mode").toInt() == static_cast<int>(mode)) return;
    if (QWidget* old = m_sequenceFields) {
        m_sequenceFieldsHost->layout()->removeWidget(old);
        // Taking a widget out of a layout does not hide it. Without this, the old group would stay
        // visible over the new one until the event loop deletes it.
        old->hide();
        old->deleteLater();
    }

    auto* group = new QWidget;
    group->setProperty("mode", static_cast<int>(mode));
    auto* layout = column(group);
    layout->setContentsMargins(static_cast<int>(creationSequenceFieldsLeading(mode)), 0, 0, 0);
    const auto fields = creationSequenceNumberFields(mode);
    auto numberField = [this, &model](const CreationSequenceNumberField& field) {
        // `controlWidth` measures the field alone, so the width of the box's surrounding parts is
        // added to it.
        QWidget* number = m_rows.compactLabeledNumber(
            qText(field.caption), integerBinding(model, field.property), {field.minimum, field.maximum},
            static_cast<int>(field.labelSpacing), static_cast<int>(field.controlWidth) + ruleEditorNumberBoxChrome);
        return number;
    };
    // Makes a horizontal line and returns both the host, which goes into the group, and its
    // layout, which takes the fields. The layout belongs to the host and needs no deletion of its
    // own.
    auto line = [](int spacing) {
        auto* host = new QWidget;
        auto* row = new QHBoxLayout(host);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(spacing);
        return std::pair{host, row};
    };

    switch (mode) {
    case WorkspaceSequenceMode::number:
    case WorkspaceSequenceMode::letter: {
        auto [host, row] = line(10);
        // At most two fields share the first line. Digits have three, so start and increment stand
        // side by side and the width goes on a row of its own, 10 px below; letters have two, and
        // the second row is left out.
        for (std::size_t index = 0; index < fields.size() && index < 2; ++index) row->addWidget(numberField(fields[index]));
        row->addStretch(1);
        layout->addWidget(host);
        if (fields.size() > 2) layout->addWidget(leading(numberField(fields[2]), 10));
        break;
    }
    case WorkspaceSequenceMode::random: {
        auto [host, row] = line(16);
        QWidget* rule = m_rows.compactLabeledDropdown(
            QStringLiteral("规则"),
            projectedBinding(model.creation(), &WorkspaceCreationPart::creationSequenceRandomRule,
                             &WorkspaceCreationPart::setCreationSequenceRandomRule, Property::creationSequenceRandomRule),
            std::vector{WorkspaceRandomRule::digits, WorkspaceRandomRule::letters, WorkspaceRandomRule::digitsAndLetters},
            [](const WorkspaceRandomRule& value) { return qText(randomRuleTitle(value)); }, 106, 144, 32);
        rule->setObjectName(QStringLiteral("creation-sequence-random-rule"));
        row->addWidget(rule);
        // The length field follows the rule dropdown on the same line; it comes from the same
        // field list as the other types' numbers, so its range is set there.
        for (const auto& field : fields) row->addWidget(numberField(field));
        row->addStretch(1);
        layout->addWidget(host);
        break;
    }
    // The date has no number fields, so `fields` is empty here and the two dropdowns make up the
    // whole group.
    case WorkspaceSequenceMode::date: {
        auto* source = m_rows.formalDropdown(
            projectedBinding(model.creation(), &WorkspaceCreationPart::creationSequenceDateSource,
                             &WorkspaceCreationPart::setCreationSequenceDateSource, Property::creationSequenceDateSource),
            creationDateSourceOptions(),
            [](const BatchRenameCore::RuleDateSource& value) { return qText(ruleDateSourceTitle(value)); }, 134, 168, 32,
            FormalWorkbenchDropdownPlacement::sideCallout);
        source->setObjectName(QStringLiteral("creation-sequence-date-source"));
        std::vector<BatchRenameCore::WindowsDateFormat> formats;
        for (auto format : BatchRenameCore::kWindowsDateFormatAllCases) formats.push_back(format);
        auto* format = m_rows.formalDropdown(
            projectedBinding(model.creation(), &WorkspaceCreationPart::creationSequenceDateFormat,
                             &WorkspaceCreationPart::setCreationSequenceDateFormat, Property::creationSequenceDateFormat),
            formats,
            [](const BatchRenameCore::WindowsDateFormat& value) {
                return qText(windowsDateFormatTitle(value));
            },
            134, 268, 32, FormalWorkbenchDropdownPlacement::sideCallout);
        format->setObjectName(QStringLiteral("creation-sequence-date-format"));
        QWidget* sourceRow = padded(m_rows.selectRow(QStringLiteral("时间类型"), 60, source), 10);
        QWidget* formatRow = padded(m_rows.selectRow(QStringLiteral("样式"), 60, format), 10);
        layout->addWidget(sourceRow);
        layout->addWidget(formatRow);
        // The first row's open menu covers the second.
        sourceRow->raise();
        break;
    }
    }
    // The finished group is remembered so that the next call can compare its mode and remove it.
    m_sequenceFields = group;
    m_sequenceFieldsHost->layout()->addWidget(group);
    // The controls of the new group are bound but may not show the model's values yet; this fills
    // them in.
    m_editor.bindings().refreshAll();
}

// Called once for each editor, so two dropdowns exist, both bound to `creationKind`.
QWidget* CreationEditorSection::kindRow() {
    auto* dropdown = m_rows.formalDropdown(
        projectedBinding(m_editor.viewModel().creation(), &WorkspaceCreationPart::creationKind, &WorkspaceCreationPart::setCreationKind,
                         Property::creationKind),
        std::vector<CreationOutputKindV1>(kCreationOutputKinds.begin(), kCreationOutputKinds.end()),
        [](const CreationOutputKindV1& kind) { return qText(creationOutputKindTitle(kind)); }, std::nullopt,
        std::nullopt, 34);
    dropdown->setObjectName(QStringLiteral("creation-kind"));
    QWidget* row = padded(m_rows.selectRow(QStringLiteral("文件类型"), 60, dropdown), 10);
    row->setObjectName(QStringLiteral("creation-kind-row"));
    return row;
}

QWidget* CreationEditorSection::templateBlock() {
    WorkspaceRuleEditing& model = m_editor.viewModel();
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("creation-template-block"));
    auto* layout = column(block);
    QPointer<CreationEditorSection> self(this);
    RuleEditorPathPicker* picker = m_rows.pathPicker(
        ruleEditorReading<QString>([&model] { return QString::fromStdString(model.creation().creationTemplatePath()); },
                                   {Property::creationTemplatePath}),
        qText(creationTemplatePlaceholder), Qt::ElideMiddle,
        [self] {
            if (self) self->chooseCreationTemplate();
        },
        [self, &model] {
            if (self) revealPathInFileManager(self->m_ports.fileManager, model.creation().creationTemplatePath());
        },
        ruleEditorReading<bool>([&model] { return !model.creation().creationTemplatePath().empty(); }, {Property::creationTemplatePath}));
    picker->setObjectName(QStringLiteral("creation-template-picker"));
    layout->addWidget(padded(m_rows.selectRow(QStringLiteral("文件模板"), 60, picker), 10));

    // The warning colour as text: darkened where the panel would leave it too faint to read.
    QLabel* hint = textLabel(QString(), 11,
                             designQColor(designReadableInk(m_editor.theme().warning, m_editor.theme().surface)));
    hint->setObjectName(QStringLiteral("creation-template-hint"));
    QWidget* hintRow = leading(hint, 6);
    layout->addWidget(hintRow);
    // Text and visibility come from one answer. For a PDF without a template the hint asks for
    // one; once a path is set the answer is empty, and the whole row is hidden so that its 6 px
    // gap goes too. The row was placed in the block's layout beforehand, so it has a parent when
    // it is made visible.
    m_editor.bindings().addRefresh(hint, {Property::creationKind, Property::creationTemplatePath},
                                   [hint, hintRow, &model] {
                                       const auto text = creationTemplateHint(model.creation().creationKind(), model.creation().creationTemplatePath());
                                       hint->setText(text ? qText(*text) : QString());
                                       hintRow->setVisible(text.has_value());
                                   });
    // The block is still without a parent at this point, since the caller places it after this
    // returns; `showWhile` is written for that case.
    showWhile(block, [&model] { return creationShowsTemplateBlock(model.creation().creationKind()); }, {Property::creationKind});
    return block;
}

// The title is empty until a folder is authorized, and the picker then shows its placeholder and
// offers no reveal. Title and reveal state depend on both the path and the grant, so both are
// listed as sources. The reveal opens the resolved output location, which may be a subfolder that
// has not been created yet.
QWidget* CreationEditorSection::outputFolderRow() {
    WorkspaceRuleEditing& model = m_editor.viewModel();
    QPointer<CreationEditorSection> self(this);
    const std::vector<Property> sources{Property::creationOutputPath, Property::creationOutputGrantID};
    RuleEditorPathPicker* picker = m_rows.pathPicker(
        ruleEditorReading<QString>(
            [&model] {
                return QString::fromStdString(
                    creationOutputFolderTitle(model.hasAuthorizedCreationOutputDirectory(), model.creation().creationOutputPath()));
            },
            sources),
        qText(creationOutputFolderPlaceholder), Qt::ElideMiddle,
        [self] {
            if (self) self->chooseCreationOutputFolder();
        },
        [self, &model] {
            if (self) revealCreationOutputFolder(self->m_ports.fileManager, model.creation().creationResolvedOutputURL());
        },
        ruleEditorReading<bool>([&model] { return model.hasAuthorizedCreationOutputDirectory(); }, sources));
    picker->setObjectName(QStringLiteral("creation-output-folder"));
    return padded(m_rows.selectRow(QStringLiteral("创建目录"), 60, picker), 10);
}

FormalWorkbenchCheckBox* CreationEditorSection::checkBox(const QString& label, RuleEditorBinding<bool> value,
                                                         QFont::Weight weight) {
    auto* box = new FormalWorkbenchCheckBox(
        label, FormalWorkbenchCheckboxStyle{designQColor(m_editor.theme().accent), designQColor(kWorkbenchControlOutlineHex)});
    box->setLabelPixelSize(14);
    if (weight != QFont::Normal) {
        QFont font = box->font();
        font.setWeight(weight);
        box->setFont(font);
    }
    // Bound to `clicked` rather than `toggled`: `setChecked` emits only `toggled`, so showing a
    // model value does not write it back.
    m_editor.bindings().bind(box, &QAbstractButton::clicked, std::move(value), [](bool checked) { return checked; },
                             [](FormalWorkbenchCheckBox& shown, bool checked) { shown.setChecked(checked); });
    return box;
}

void CreationEditorSection::showWhile(QWidget* widget, std::function<bool()> visible,
                                      std::vector<WorkspacePublishedProperty> sources) {
    // A widget not yet placed under a parent would open as a window of its own (and be themed as
    // one): it is only hidden then, and its parent's layout shows it when it is placed.
    m_editor.bindings().addRefresh(widget, std::move(sources), [widget, visible = std::move(visible)] {
        const bool shown = visible();
        // Hiding is applied with or without a parent; showing waits for one. A widget hidden here
        // stays hidden when its parent appears, until a later refresh shows it.
        if (widget->parentWidget() != nullptr || !shown) widget->setVisible(shown);
    });
}

// Whether the sample is open is kept in the editor's view flags, not in the block. The block is
// rebuilt along with the import editor and takes its starting state from there, so an opened
// sample stays open after an import.
QWidget* CreationEditorSection::buildSampleHelp() {
    RuleEditorViewFlags& flags = m_editor.flags();
    auto* block = new FileNameSampleHelpBlock(flags.isCreationFileSamplePresented,
                                              QStringLiteral("creation-import-file-name-sample"),
                                              qText(creationImportSampleHint), importPalette());
    block->setObjectName(QStringLiteral("creation-import-sample-help"));
    QPointer<CreationEditorSection> self(this);
    block->onPresentedChanged = [self](bool presented) {
        if (self) self->m_editor.flags().isCreationFileSamplePresented = presented;
    };
    block->sampleLink()->onHoverChanged = [self](bool hovered) {
        if (self) self->m_editor.flags().isCreationFileSampleHovered = hovered;
    };
    // Each rebuild makes a new link, so it has to be attached again; the earlier one goes away
    // with the old editor.
    m_ports.creationImport.attachControl(block->sampleLink());
    return block;
}

// Chooses between the two import states once, while building. Nothing in here switches them later:
// a change of workbook or feedback kind gives a new key, and the whole import editor is then built
// again.
QWidget* CreationEditorSection::buildImportArea() {
    WorkspaceRuleEditing& model = m_editor.viewModel();
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("creation-import-area"));
    auto* layout = column(area);
    QPointer<CreationEditorSection> self(this);
    // Shared by the import button and the button that replaces a recorded workbook, so both start
    // the same import.
    auto import = [self] {
        if (self) self->importCreationNames();
    };
    const QString feedbackIdentifier = QStringLiteral("creation-import-feedback");
    if (creationImportArea(model.creation().creationImportFileName()) == CreationImportArea::recordedWorkbook) {
        auto* followUp = new ExcelImportFollowUp(
            QString::fromStdString(
                displayedImportedWorkbookPath(model.creation().creationImportFilePath(), model.creation().creationImportFileName())),
            [self, &model] {
                // The path is read when the user clicks, not when the area is built.
                if (self) revealWorkbookInFileManager(self->m_ports.fileManager, model.creation().creationImportFilePath());
            },
            import, model.creation().creationImportPresentation(), feedbackIdentifier, importPalette());
        followUp->setObjectName(QStringLiteral("creation-import-follow-up"));
        m_ports.creationImport.attachControl(followUp->locationRow());
        m_ports.creationImport.attachControl(followUp->replaceButton());
        layout->addWidget(followUp);
        addReadingNotice(layout);
    } else {
        auto* button = new ExcelImportPrimaryButton(importPalette());
        button->setObjectName(QStringLiteral("creation-import-button"));
        button->onHoverChanged = [self](bool hovered) {
            if (self) self->m_editor.flags().isCreationImportHovered = hovered;
        };
        // With the button as the context object, the connection ends when the button is destroyed.
        QObject::connect(button, &QAbstractButton::clicked, button, import);
        m_ports.creationImport.attachControl(button);
        auto* host = new QWidget;
        auto* row = new QHBoxLayout(host);
        row->setContentsMargins(6, 20, 6, 0);
        row->addWidget(button);
        layout->addWidget(host);
        addReadingNotice(layout);
        // Passing this test also guarantees that there is feedback, so the dereference below is
        // valid. In the branch for a recorded workbook the optional itself is handed to the
        // follow-up block.
        if (creationImportShowsBanner(model.creation().creationImportFileName(), model.creation().creationImportPresentation())) {
            auto* banner = new ImportResultBanner(importPalette());
            banner->setObjectName(feedbackIdentifier);
            banner->setFeedback(*model.creation().creationImportPresentation());
            layout->addWidget(banner);
        }
    }
    return area;
}

// Used by both import states, so each build has exactly one notice. Like the controls, it is a new
// widget each time and is attached to the import again.
void CreationEditorSection::addReadingNotice(QVBoxLayout* layout) {
    auto* notice = makeWorkbookReadingNotice(importPalette(), QStringLiteral("creation-import-reading"));
    layout->addWidget(notice);
    m_ports.creationImport.attachReadingNotice(notice);
}

WorkbookImportPalette CreationEditorSection::importPalette() const {
    return workbookImportPalette(m_editor.editorPalette(), m_editor.theme());
}

void CreationEditorSection::chooseCreationTemplate() {
    // The namespace is spelled out because the member function has the same name and would hide
    // the free function.
    LQBatchRename::chooseCreationTemplate(m_ports.files, window(), m_editor.viewModel());
}

void CreationEditorSection::chooseCreationOutputFolder() {
    QPointer<CreationEditorSection> self(this);
    chooseRuleEditorOutputFolder(m_ports.folders, window(), m_editor.viewModel(),
                                 [self](WorkspaceRuleEditing& model, const std::string& folder) {
                                     // The folder is applied only if the section still exists when
                                     // the chooser reports back.
                                     if (self) model.creation().applyCreationOutputDirectory(folder);
                                 });
}

void CreationEditorSection::importCreationNames() { m_ports.creationImport.start(window()); }

// The section is complete when the editor receives it: its constructor has already built both
// editors and set up the observers. The returned pointer is the same section that was registered.
CreationEditorSection* registerCreationSection(RuleEditorView& editor, CreationEditorPorts ports) {
    auto* section = new CreationEditorSection(editor, ports);
    editor.registerSection(RuleEditorSection::creation, section, makeRuleEditorCreationTop(editor));
    return section;
}

} // namespace LQBatchRename
