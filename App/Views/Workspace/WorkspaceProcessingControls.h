#pragma once

#include "App/Views/Workspace/WorkspaceTaskListFaceRules.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceObservation.h"

#include <QAbstractButton>
#include <QWidget>

class QMenu;

namespace LQBatchRename {

class WorkspaceProcessingSettings;
class WorkspaceWorkbenchState;
class WorkspaceFileManagerRevealing;
class WorkspaceItemChooser;

// The destination path button: the folder's own name shortened in the middle, or "选择文件夹" in
// the placeholder colour.
class WorkspacePathFaceButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit WorkspacePathFaceButton(QWidget* parent = nullptr);
    void setPathTitle(const QString& title, bool isPlaceholder);
    bool isPlaceholder() const { return m_placeholder; }
    // The title as drawn at the current width.
    QString elidedTitle() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_placeholder = true;
};

// The processing bar ("file-processing-controls") under a rename list: how a batch treats its items
// (in place, move into or copy into a folder) and, for the folder modes, the destination picker.
// The mode and the folder are the workbench's processing settings; the bar hears them, the feature,
// the rows and the busy state only. While a batch runs the mode drop-down and the picker are
// disabled, so the plan that runs is the plan that was shown.
class WorkspaceProcessingControls : public QWidget {
    Q_OBJECT
public:
    WorkspaceProcessingControls(WorkspaceWorkbenchState& workbench, WorkspaceProcessingSettings& settings,
                                WorkspaceItemChooser& chooser, WorkspaceFileManagerRevealing& opener,
                                QWidget* parent = nullptr);
    ~WorkspaceProcessingControls() override;

    QAbstractButton* modeButton() const { return m_mode; }
    QMenu* modeMenu() const { return m_menu; }
    QWidget* destinationGroup() const { return m_destination; }
    WorkspacePathFaceButton* pathButton() const { return m_path; }
    QAbstractButton* folderButton() const { return m_folder; }

    void chooseProcessingDestination();
    void revealProcessingDestination();

    // The bar's rectangle in global coordinates, empty while hidden. A row dragged in the list and
    // held over the bar goes after the last row: the list reads this rectangle to know the bar.
    QRect globalBarRect() const;

signals:
    void globalBarRectChanged(const QRect& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void announceRect();

    WorkspaceWorkbenchState& m_workbench;
    WorkspaceProcessingSettings& m_settings;
    WorkspaceItemChooser& m_chooser;
    WorkspaceFileManagerRevealing& m_opener;
    QAbstractButton* m_mode = nullptr;
    QMenu* m_menu = nullptr;
    QWidget* m_destination = nullptr;
    QWidget* m_picker = nullptr;
    WorkspacePathFaceButton* m_path = nullptr;
    QAbstractButton* m_folder = nullptr;
    QRect m_announcedRect;
    WorkspaceObservationToken m_observation;
};

} // namespace LQBatchRename
