#pragma once

// The rule editor's page for the two creation features: "导入创建" (names from a worksheet) and
// "自定义创建" (a name pattern, a count and a sequence), switched by the view model's creation tab,
// with the rows both share: the output kind, the template, the output folder and the
// "自动创建软件文件夹" switch. The page keeps no workspace state: every control reads and writes the
// view model through the editor's bindings. The import editor is built again from scratch whenever
// the recorded workbook or the kind of the last import's outcome changes.

#include "App/Views/RuleEditorView/RuleEditorRows.h"
#include "App/Views/RuleEditorView/WorkbookImportBlocks.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QVBoxLayout;

namespace LQBatchRename {

class FormalWorkbenchCheckBox;
class RuleEditorFileChoosing;
class RuleEditorFolderChoosing;
class RuleEditorView;
class WorkbookNameImport;
class WorkspaceFileManagerRevealing;

// What the page reaches outside the view model. Every one must outlive the page.
struct CreationEditorPorts {
    // The import of creation names from a workbook (panel, worker read, worksheet chooser); the
    // page's import controls are attached to it, so that they rest while it runs.
    WorkbookNameImport& creationImport;
    // The template panel.
    RuleEditorFileChoosing& files;
    // The output-folder panel.
    RuleEditorFolderChoosing& folders;
    // Shows the template, the workbook or the output folder in the file manager.
    WorkspaceFileManagerRevealing& fileManager;
};

class CreationEditorSection final : public QWidget {
    Q_OBJECT
public:
    CreationEditorSection(RuleEditorView& editor, CreationEditorPorts ports, QWidget* parent = nullptr);
    ~CreationEditorSection() override;

    // "creation-editor-import" and "creation-editor"; the one of the other tab is hidden.
    QWidget* importEditor() const { return m_importEditor; }
    QWidget* customEditor() const { return m_customEditor; }
    // The identity the import editor was last built for ("creation-import-true-partial").
    const QString& importEditorKey() const { return m_importKey; }

    // The template panel of the current kind; a chosen file becomes the template.
    void chooseCreationTemplate();
    // The output-folder panel; a chosen folder becomes the output folder.
    void chooseCreationOutputFolder();
    // Starts the workbook import (nothing while one runs or the workbench is busy).
    void importCreationNames();

private:
    void showTab();
    void rebuildImportEditorIfNeeded();
    QWidget* buildImportEditor();
    QWidget* buildCustomEditor();
    QWidget* buildImportArea();
    QWidget* buildSampleHelp();
    // The import's reading notice, shown while its workbook is read.
    void addReadingNotice(QVBoxLayout* layout);
    WorkbookImportPalette importPalette() const;
    QWidget* buildNumberingSection();
    void rebuildSequenceModeFields();

    QWidget* kindRow();
    QWidget* templateBlock();
    QWidget* outputFolderRow();
    FormalWorkbenchCheckBox* checkBox(const QString& label, RuleEditorBinding<bool> value, QFont::Weight weight);
    // Shows `widget` only while `visible` reads true (hidden, it takes no space).
    void showWhile(QWidget* widget, std::function<bool()> visible, std::vector<WorkspacePublishedProperty> sources);

    RuleEditorView& m_editor;
    CreationEditorPorts m_ports;
    RuleEditorRows m_rows;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_importEditor = nullptr;
    QWidget* m_customEditor = nullptr;
    QWidget* m_sequenceFieldsHost = nullptr;
    QWidget* m_sequenceFields = nullptr;
    QString m_importKey;
    WorkspaceObservationToken m_token;
    WorkspaceObservationToken m_featureToken;
};

// Shows the creation output folder at `path` (absolute) in the file manager, or its parent while
// the folder itself does not exist yet (the software subfolder is made by the first creation);
// nothing when neither exists.
void revealCreationOutputFolder(WorkspaceFileManagerRevealing& fileManager, const std::string& path);

// Builds the creation page and registers it with the editor, under the two creation tabs.
CreationEditorSection* registerCreationSection(RuleEditorView& editor, CreationEditorPorts ports);

} // namespace LQBatchRename
