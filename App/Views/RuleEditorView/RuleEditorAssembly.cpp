/*
 * Assembles the workbench's rule editor: it creates the view, fills the empty ports with defaults,
 * then installs the rename, attribute, extraction and creation sections on top of them. A ports
 * object parented to the editor owns the environment and two workbook imports, one writing rule
 * names and one creation names, which share one file chooser, reader and worksheet chooser. The
 * ports must exist before the sections are installed, because the sections receive references and
 * raw pointers into them. The rename page starts its import through a callback, and the import
 * reports its running state back through another.
 */
#include "App/Views/RuleEditorView/RuleEditorAssembly.h"

#include "App/Views/RuleEditorView/CreationEditorSection.h"
#include "App/Views/RuleEditorView/ExtractionEditor.h"
#include "App/Views/RuleEditorView/RenameRuleEditor.h"
#include "App/Views/RuleEditorView/RuleEditorAttributeEditor.h"
#include "App/Views/RuleEditorView/RuleEditorDesktopPorts.h"
#include "App/Views/RuleEditorView/RuleEditorFileChooser.h"
#include "App/Views/RuleEditorView/RuleEditorView.h"
#include "App/Views/RuleEditorView/WorkbookImportBlocks.h"
#include "App/Views/RuleEditorView/WorkbookNameImport.h"
#include "App/Workspace/WorkspaceFileManagerRevealing.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/WorkerThreadStarting.h"

#include <QObject>
#include <QPointer>

#include <utility>

namespace LQBatchRename {

namespace {

// Stands in when no file manager was handed over: nothing is shown.
class NoFileManager final : public WorkspaceFileManagerRevealing {
public:
    bool revealItem(const std::string&) override { return false; }
    bool openFolder(const std::string&) override { return false; }
};

// What the editor's sections reach, kept alive as the editor's last child: Qt deletes children in
// the order they were made, so the pages and their sections go before the ports they use.
class RuleEditorPorts final : public QObject {
public:
    RuleEditorPorts(WorkspaceRuleEditing& viewModel, RuleEditorEnvironment environment, QObject* parent)
        : QObject(parent), environment(std::move(environment)) {
        // The parameter of the same name hides the member and has already been moved from, so the
        // defaults have to be written through `this->environment`.
        auto& env = this->environment;
        if (!env.files) env.files = std::make_shared<QtRuleEditorFileChooser>();
        if (!env.folders) env.folders = std::make_shared<QtRuleEditorFolderChooser>();
        // The thread starter matters only for the default reader: a reader handed in is used as it
        // is and `workerThreads` is then ignored. The executor and the clock get no default here
        // and may stay null.
        if (!env.workbookReader) {
            env.workbookReader = std::make_shared<ThreadedWorkbookReader>(
                env.mainExecutor, env.workerThreads ? env.workerThreads : BatchRenameCore::systemWorkerThreadStarting());
        }
        if (!env.worksheets) env.worksheets = std::make_shared<OverlayWorksheetChooser>(env.userDefaults);
        if (!env.fileManager) env.fileManager = std::make_shared<NoFileManager>();
        // Dereferences three of the pointers, so it has to come after the defaults above have
        // filled them.
        const WorkbookNameImport::Ports ports{*env.files, *env.workbookReader, *env.worksheets};
        renameImport = std::make_unique<WorkbookNameImport>(viewModel, ports, WorkbookNameImportTarget::ruleNames);
        creationImport = std::make_unique<WorkbookNameImport>(viewModel, ports, WorkbookNameImportTarget::creationNames);
    }
    // The body runs before the members are destroyed, so both imports and both choosers are still
    // alive for these calls.
    ~RuleEditorPorts() override {
        // The pages are gone: no import may call back into them, and no panel stays up for them.
        renameImport->onRunningChanged = nullptr;
        renameImport->abandon();
        creationImport->abandon();
        // The choosers are shared and can outlive this object when the caller keeps its own
        // pointer, so dropping the reference alone would not be enough to close an open panel.
        environment.files->closePanel();
        environment.folders->closePanel();
    }

    // Declared before the imports because members are destroyed in reverse order: the imports go
    // first, while the choosers and the reader they were built on still exist.
    RuleEditorEnvironment environment;
    std::unique_ptr<WorkbookNameImport> renameImport;
    std::unique_ptr<WorkbookNameImport> creationImport;
};

} // namespace

RuleEditorView* makeWorkbenchRuleEditor(WorkspaceRuleEditing& viewModel, const DesignTheme& theme,
                                        RuleEditorEnvironment environment, QWidget* parent) {
    auto* editor = new RuleEditorView(viewModel, theme, parent);
    auto* ports = new RuleEditorPorts(viewModel, std::move(environment), editor);
    // The argument was moved into the ports, so from here on the environment is read from there,
    // with its defaults filled in.
    const RuleEditorEnvironment& env = ports->environment;
    WorkbookNameImport& renameImport = *ports->renameImport;

    RenameRuleEditorParts parts;
    // The window is looked up when the import starts, not now, so an editor placed in another
    // window later still passes the right one.
    parts.importNames = [editor, &renameImport] { renameImport.start(editor->window()); };
    // Copies the shared pointer, so the file manager lives at least as long as this callback.
    parts.revealWorkbook = [fileManager = env.fileManager](const std::string& path) {
        revealWorkbookInFileManager(*fileManager, path);
    };
    parts.isImportRunning = [&renameImport] { return renameImport.isRunning(); };
    parts.attachImportReadingNotice = [&renameImport](QWidget* notice) { renameImport.attachReadingNotice(notice); };
    parts.flags = &editor->flags();
    // A QPointer turns null once the page is deleted, which the running callback checks before it
    // calls the page.
    QPointer<RenameRuleEditor> renamePage = installRenameRuleEditor(*editor, std::move(parts));
    renameImport.onRunningChanged = [renamePage] {
        if (renamePage) renamePage->importRunningDidChange();
    };

    // A null clock is accepted here: the attribute editor then uses the system clock.
    registerRuleEditorAttributeEditor(*editor, env.clock.get());

    // These are borrowed pointers that stay valid through the ports object. The folder chooser and
    // file manager are never null by now, but the executor and clock can be.
    ExtractionEditorServices services;
    services.folderChooser = env.folders.get();
    services.fileManager = env.fileManager.get();
    services.mainExecutor = env.mainExecutor.get();
    services.clock = env.clock.get();
    registerExtractionSection(*editor, services);

    // Creation uses its own import object, so its running state is separate from the one the
    // rename page asks about.
    registerCreationSection(*editor, CreationEditorPorts{*ports->creationImport, *env.files, *env.folders,
                                                         *env.fileManager});
    return editor;
}

} // namespace LQBatchRename
