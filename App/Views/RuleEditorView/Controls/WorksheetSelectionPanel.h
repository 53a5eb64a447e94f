#pragma once

#include "App/Views/RuleEditorView/Controls/WorksheetSelectionState.h"

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;

namespace LQBatchRename {

enum class WorksheetPanelButton : std::uint8_t { cancel, confirm };

// A footer button of the chooser, 56 × 32 with corners of 4: "确定" #637DFF with a white caption,
// "取消" white with a 1-px #DCDFE6 outline and a #909399 caption; 14-px title.
class ModalSessionButton : public QAbstractButton {
    Q_OBJECT
public:
    ModalSessionButton(WorksheetPanelButton kind, QWidget* parent = nullptr);
    WorksheetPanelButton kind() const { return m_kind; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WorksheetPanelButton m_kind;
};

// One worksheet row: a 14 × 14 radio mark, then two spaces and the name at 14 px (#79BBFF when
// selected, #909399 otherwise), 30 high. A name wider than the row ends in "…"; it is measured
// and cut once per width the row takes, never per paint, and only as far as the row can show it
// (a name of 255 characters in several scripts costs its font fallbacks for what fits).
class ModalSessionRow : public QAbstractButton {
    Q_OBJECT
public:
    ModalSessionRow(const QString& title, QWidget* parent = nullptr);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QSize sizeHint() const override;

    // The radio mark, drawn at `devicePixelRatio`.
    static QImage radioImage(bool selected, const QColor& accent, qreal devicePixelRatio = 1.0);

    // The title as the row draws it at its present width: two spaces and the name, cut to fit.
    const QString& shownTitle();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    // A click asks for the row; only the chooser marks it (as checked, for assistive tools).
    void nextCheckState() override {}

private:
    bool m_selected = false;
    mutable int m_fullWidth = -1; // of two spaces and the name, measured when first asked for
    int m_shownWidth = -1;   // the width m_shown was cut for
    QString m_shown;
};

// Asks which worksheet of a workbook to import: an overlay over the whole of `host` (the window's
// content; dimmed black at 50 %) with a white dialog in its centre, 26 % of the host's width × 302,
// holding "提示", the prompt, the list of names (90 high, scrolls from three names on) and "取消" /
// "确定". The rows are made as they come into view (a workbook may hold 1,000 sheets, the list
// shows three). Rows are chosen by clicking only; Return and keypad Enter press the focused footer button
// and confirm anywhere else, Escape cancels; while it
// shows, the keyboard focus stays inside the overlay and the window's shortcuts wait. An answer
// closes the overlay first and then runs its action once: `onCancel`, or `onConfirm` with the
// chosen index. The overlay follows the host's size and deletes itself after answering.
class WorksheetSelectionPanelView : public QWidget {
    Q_OBJECT
public:
    static WorksheetSelectionPanelView* present(QWidget* host, std::vector<std::string> sheetNames,
                                                Infrastructure::KeyValueStoring& store,
                                                std::function<void()> onCancel, std::function<void(int)> onConfirm);
    ~WorksheetSelectionPanelView() override;

    int selectedIndex() const { return m_state.selectedIndex(); }
    ModalSessionButton* cancelButton() const { return m_cancel; }
    ModalSessionButton* confirmButton() const { return m_confirm; }
    // The row of sheet `index`, made now when it was not yet.
    ModalSessionRow* row(int index);
    // How many rows were made so far.
    std::size_t builtRowCount() const;
    QWidget* dialog() const { return m_dialog; }
    QScrollArea* list() const { return m_list; }
    QLabel* promptLabel() const { return m_prompt; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    WorksheetSelectionPanelView(QWidget* host, std::vector<std::string> sheetNames,
                                Infrastructure::KeyValueStoring& store, std::function<void()> onCancel,
                                std::function<void(int)> onConfirm);
    void layoutOverHost();
    void pick(int index);
    void answer(bool confirmed);
    void keepFocusInside(QWidget* now);
    // Makes the rows that meet the list's view.
    void buildRowsInView();
    void placeRows();

    WorksheetSelectionState m_state;
    std::function<void()> m_onCancel;
    std::function<void(int)> m_onConfirm;
    QPointer<QWidget> m_host;
    QWidget* m_dialog = nullptr;
    QLabel* m_prompt = nullptr;
    QScrollArea* m_list = nullptr;
    std::vector<std::string> m_sheetNames;
    QWidget* m_rowsCanvas = nullptr;
    std::vector<ModalSessionRow*> m_rows; // null until made
    ModalSessionButton* m_cancel = nullptr;
    ModalSessionButton* m_confirm = nullptr;
    QMetaObject::Connection m_focusWatch;
    bool m_answered = false;
};

} // namespace LQBatchRename
