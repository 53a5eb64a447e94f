#pragma once

#include "App/Views/RuleEditorView/Controls/WorkspaceDateTimeCalendar.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace LQBatchRename {

class Clock;
class WorkspaceDateTimePickerPanel;

// The caller's date: read at every redraw and opening, written only when the user confirms a
// different date in the picker.
struct WorkspaceDateTimeBinding {
    std::function<WorkspaceDateTimeCalendar::TimePoint()> get;
    std::function<void(WorkspaceDateTimeCalendar::TimePoint)> set;
};

// The compact date-time field of a time-attribute row, 190 × 34: a clock symbol and the date as
// "yyyy-MM-dd HH:mm:ss" on the caller's fill. A click (or Return, keypad Enter or Space) opens
// the picker panel in a popup to the field's right, built afresh from the bound date. Confirming
// writes the draft through the binding and closes the popup; cancelling, Escape, a press outside
// the popup and disabling the field close it and write nothing. Disabled, the field is drawn at
// 45 % opacity and does not open. Its objectName is "attribute-date-time-" followed by the title.
class WorkspaceDateTimePickerField : public QWidget {
    Q_OBJECT
public:
    // `clock` gives the current date to the picker and must outlive the field; an empty
    // `timeZoneIdentifier` reads dates in the host's current zone.
    WorkspaceDateTimePickerField(const Clock& clock, QString title, WorkspaceDateTimeBinding selection,
                                 QWidget* parent = nullptr, std::string timeZoneIdentifier = {});
    ~WorkspaceDateTimePickerField() override;

    void setFill(const QColor& fill);
    // Re-reads the bound date (after the caller changed it) for the label and accessible value.
    void refresh();

    QString text() const;
    bool isPopoverOpen() const;
    // The open popup window and its panel, or nullptr.
    QWidget* popover() const;
    WorkspaceDateTimePickerPanel* panel() const;
    void openPopover();
    // Closes the popup without writing; does nothing when none is open.
    void closePopover();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void popoverHidden(QWidget* popover);

    const Clock& m_clock;
    QString m_title;
    WorkspaceDateTimeBinding m_selection;
    std::string m_zone;
    QColor m_fill;
    QPointer<QWidget> m_popover;
    QPointer<WorkspaceDateTimePickerPanel> m_panel;
    bool m_pressed = false;
    // The timestamp of the press outside the popup that closed it, so that the same press, delivered
    // again to the field, does not open it again.
    std::optional<quint64> m_closingPressTimestamp;
};

} // namespace LQBatchRename
