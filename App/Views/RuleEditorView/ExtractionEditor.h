#pragma once

// The page of the rule editor for the two extraction features: which fields go into the document
// with the names, the document's name and format, the folder it is written to, and whether it goes
// into the application's own subfolder there. Every control reads and writes the view model's
// extraction draft (or the subfolder setting) through the editor's bindings; the page keeps no
// state of its own. Main thread only.

#include <QWidget>

#include <functional>
#include <string>

class QAbstractButton;
class QLabel;

namespace LQBatchRename {

class Clock;
class FormalWorkbenchCheckBox;
class FormalWorkbenchDropdown;
class FormalWorkbenchTextArea;
class MainExecutor;
class WorkspaceRuleEditing;
class RuleEditorFolderChoosing;
class RuleEditorPathPicker;
class RuleEditorView;
class WorkbenchAttentionFlash;
class WorkspaceFileManagerRevealing;

// What the path row shows for the extraction folder: nothing for no folder, else the folder's last
// path component (a trailing "/" ignored; "/" itself for the root).
std::string extractionDirectoryDisplayName(const std::string& targetDirectoryPath);

// The services the page acts through; each must outlive the page. Without a chooser the path
// button does nothing; without a file manager the reveal button does nothing. The executor and
// clock time the path row's attention flash.
struct ExtractionEditorServices {
    RuleEditorFolderChoosing* folderChooser = nullptr;
    WorkspaceFileManagerRevealing* fileManager = nullptr;
    MainExecutor* mainExecutor = nullptr;
    const Clock* clock = nullptr;
};

class ExtractionEditor final : public QWidget {
    Q_OBJECT
public:
    ExtractionEditor(RuleEditorView& editor, ExtractionEditorServices services, QWidget* parent = nullptr);
    ~ExtractionEditor() override;

    // The field check boxes, in order: extension (shown for file extraction only), path, creation
    // time, modification time.
    FormalWorkbenchCheckBox* extensionCheckBox() const { return m_extension; }
    FormalWorkbenchCheckBox* pathCheckBox() const { return m_path; }
    FormalWorkbenchCheckBox* creationTimeCheckBox() const { return m_creationTime; }
    FormalWorkbenchCheckBox* modificationTimeCheckBox() const { return m_modificationTime; }
    FormalWorkbenchTextArea* nameArea() const { return m_name; }
    FormalWorkbenchDropdown* formatDropdown() const { return m_format; }
    // The "保存路径" picker (inside the row "extraction-output-path").
    RuleEditorPathPicker* pathPicker() const { return m_picker; }
    // The flash over the picker (nullptr without an executor and a clock).
    WorkbenchAttentionFlash* attentionFlash() const { return m_flash; }
    FormalWorkbenchCheckBox* createsOutputFolderCheckBox() const { return m_createsFolder; }

private:
    void showFeature();

    RuleEditorView& m_editor;
    ExtractionEditorServices m_services;
    FormalWorkbenchCheckBox* m_extension = nullptr;
    FormalWorkbenchCheckBox* m_path = nullptr;
    FormalWorkbenchCheckBox* m_creationTime = nullptr;
    FormalWorkbenchCheckBox* m_modificationTime = nullptr;
    FormalWorkbenchTextArea* m_name = nullptr;
    FormalWorkbenchDropdown* m_format = nullptr;
    RuleEditorPathPicker* m_picker = nullptr;
    FormalWorkbenchCheckBox* m_createsFolder = nullptr;
    WorkbenchAttentionFlash* m_flash = nullptr;
};

// Builds the page and registers it as the editor's extraction section.
ExtractionEditor* registerExtractionSection(RuleEditorView& editor, ExtractionEditorServices services);

} // namespace LQBatchRename
