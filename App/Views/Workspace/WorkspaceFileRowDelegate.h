#pragma once

#include <QStringList>

#include <QStyledItemDelegate>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAbstractItemView;

namespace LQBatchRename {

class WorkspaceFileTableModel;

// Draws every cell of the task list's table and hosts its inline new-name editor. One model column
// per list column: the grip, the wrapped names (at most five lines, clipped, centred), the path and
// time texts, the status label, the row buttons, the manual-name badge, the hover chrome of the
// name fields and the pressed fill. A click on the new name of a rename row that may be edited opens
// the inline editor (never while busy or while the row executes); the row buttons and the name
// fields answer clicks here too. The delegate reads rows through the model's typed access and acts
// only through the model's row actions; it never renames, moves or removes anything itself.
//
// The delegate watches the view's viewport for the pointer (hover chrome of the name fields and the
// row buttons) and for scrolling (transient chrome is dropped). Main thread only.
class WorkspaceFileRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // `view` shows `model` and becomes the delegate's parent.
    WorkspaceFileRowDelegate(WorkspaceFileTableModel& model, QAbstractItemView& view);
    ~WorkspaceFileRowDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The inline editor of the new-name column (rename lists only). It is filled once, when it is
    // created: a content change of the row while the user types does not overwrite the text.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The row drawn with the pressed fill (none: no row). The table sets it on a press and clears
    // it on release, scroll and drag; or it answers the question itself through `query` (a model
    // row in, whether that row shows pressed out), asked while painting.
    void setPressedRowID(const std::optional<std::string>& rowID);
    std::optional<std::string> pressedRowID() const;
    void setPressedRowQuery(std::function<bool(int row)> query);

    // The tooltip of what lies at `viewportPoint` in the cell `index`: a name or path in full, the
    // status's long text, a button's or the grip's help; empty where there is none.
    QString toolTip(const QModelIndex& index, const QPoint& viewportPoint) const;
    // The lines the text of the cell `index` shows, as drawn (a cut text's last line ends in "…");
    // none for a cell without text.
    QStringList shownLines(const QModelIndex& index) const;

    // Drops the pressed fill, the hover chrome of every name field and the hovered row button, and
    // any transient whole-name selection. The open editor is left alone.
    void clearTransientInteractionChrome();

    // The row whose new name is being edited, if any, and its editor (null while none is open).
    std::optional<std::string> editingRowID() const;
    QWidget* openEditor() const;
    bool isEditing() const { return editingRowID().has_value(); }
    // Commits the open edit (a click outside the editor, the end-of-editing notice): true when the
    // editor closed (nothing open, committed, unchanged or restored); false when the commit was
    // refused and editing goes on with focus back in the editor.
    bool commitOpenEdit();
    // Ends the open edit without committing and discards the pending text.
    void cancelOpenEdit();

Q_SIGNALS:
    void editingBegan(const QString& rowID);
    void editingEnded(const QString& rowID);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace LQBatchRename
