#pragma once

#include "App/Views/Workspace/WorkspaceExternalFileDrop.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceObservation.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePartDeclarations.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>
#include <memory>

class QLabel;
class QMimeData;
class QStackedLayout;
class QVBoxLayout;

namespace LQBatchRename {

class MainExecutor;
class WorkspaceCollectionMetaBar;
class WorkspaceProcessingSettings;
class WorkspaceWorkbenchCommands;
class WorkspaceWorkbenchState;
class WorkspaceCollectionToolbar;
class WorkspaceFileTableModel;
class WorkspaceFileManagerRevealing;
class WorkspaceItemChooser;
class WorkspaceProcessingControls;
class WorkspaceTaskListEmptyState;
class WorkspaceTaskListView;

// The workbench as the task-list area shows it: its state, the frame's commands and processing
// settings, and the parts whose faces and overlays the area holds.
struct FileCollectionWorkbench {
    WorkspaceWorkbenchState& state;
    WorkspaceWorkbenchCommands& commands;
    WorkspaceProcessingSettings& processing;
    WorkspaceImportPart& imports;
    WorkspaceListPart& list;
    WorkspacePreviewPart& preview;
    WorkspaceNoticesPart& notices;
    WorkspaceUndoPart& undo;
    WorkspaceCreationPart& creation;
    WorkspaceExtractionPart& extraction;
};

// The task-list area of the workbench ("file-collection"), top to bottom: the toolbar, the meta
// bar (rows listed, no creation empty state), the list or an empty state, and the processing bar
// (rows listed, file or folder rename). Over it: the import progress, the import-filter and
// file-name validation toasts, and the slots of the progress overlay, the success toast and the
// result dialogs. The whole area takes drops of local files (see WorkspaceExternalFileDrop).
// It keeps the list's scroll offset per feature through the list part. The area hears the
// workbench's feature, rows and status line, and of each part only what it shows. Colours come from
// designRuntimeTheme(this).
class FileCollectionView : public QWidget {
    Q_OBJECT
public:
    FileCollectionView(FileCollectionWorkbench workbench, MainExecutor& executor, WorkspaceItemChooser& chooser,
                       WorkspaceFileManagerRevealing& opener, QWidget* parent = nullptr);
    ~FileCollectionView() override;

    WorkspaceCollectionToolbar* toolbar() const { return m_toolbar; }
    WorkspaceCollectionMetaBar* metaBar() const { return m_metaBar; }
    WorkspaceTaskListView* taskListView() const { return m_list; }
    // The list's table model (rows, heights, row actions; reveal goes through its port).
    WorkspaceFileTableModel* fileTableModel() const;
    WorkspaceTaskListEmptyState* emptyState() const { return m_emptyState; }
    WorkspaceProcessingControls* processingControls() const { return m_processing; }
    // "workspace-import-progress", "workspace-import-filter-toast", "workspace-filename-validation-toast".
    QWidget* importProgress() const;
    QWidget* importFilterToast() const;
    QWidget* filenameValidationToast() const;

    // Slots for views built elsewhere. Each factory makes the widget shown while the view model
    // presents its state (parented to this area, deleted when the state goes away); a widget with a
    // refresh() method is asked to read its state again on every change of the view model. By
    // default the slots hold the circular progress overlay, the success toast and the result dialogs
    // bound to the view model (the creation dialog opens its output folder through `opener`); an
    // empty factory puts a plain placeholder in. The result dialog is asked for whenever a result
    // presentation of the selected feature's kind (extraction or creation) appears or changes; a
    // factory may answer none.
    using OverlayFactory = std::function<QWidget*(QWidget* parent)>;
    void setProgressOverlayFactory(OverlayFactory factory);
    void setSuccessToastFactory(OverlayFactory factory);
    void setResultDialogFactory(OverlayFactory factory);
    // The toasts and the progress overlay fade in and out (ease-out, 140 and 160 ms; at once when the
    // user wants reduced motion); switched off, they appear and go at once.
    void setOverlayTransitionsEnabled(bool enabled);
    QWidget* progressOverlay() const { return m_progressOverlay; }
    QWidget* successToast() const { return m_successToast; }
    QWidget* resultDialog() const { return m_resultDialog; }

    // The offer of a drag's MIME data: its URL list and whether it carries the private row type.
    static WorkspaceDragOffer dragOffer(const QMimeData& data);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Private;
    void refresh();
    void placeOverlays();
    WorkspaceDropSite dropSite() const;

    FileCollectionWorkbench m_workbench;
    MainExecutor& m_executor;
    WorkspaceCollectionToolbar* m_toolbar = nullptr;
    WorkspaceCollectionMetaBar* m_metaBar = nullptr;
    WorkspaceTaskListView* m_list = nullptr;
    WorkspaceTaskListEmptyState* m_emptyState = nullptr;
    WorkspaceProcessingControls* m_processing = nullptr;
    QPointer<QWidget> m_progressOverlay;
    QPointer<QWidget> m_successToast;
    QPointer<QWidget> m_resultDialog;
    std::unique_ptr<Private> m_d;
    // The workbench's feature, rows and status line, and the parts whose overlays it shows.
    WorkspaceObservationToken m_observation;
    std::vector<WorkspaceObservationToken> m_partObservations;
};

} // namespace LQBatchRename
