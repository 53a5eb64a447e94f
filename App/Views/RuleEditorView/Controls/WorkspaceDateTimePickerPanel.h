#pragma once

#include "App/Views/RuleEditorView/Controls/WorkspaceDateTimePickerModel.h"

#include <QWidget>

#include <array>
#include <functional>
#include <string_view>
#include <vector>

class QAbstractButton;

namespace LQBatchRename {

// The ink of the days of the months before and after the one shown: dimmer than the month's own
// days, still readable as text (4.5:1) on the panel.
inline constexpr std::string_view kWorkspaceDatePickerOtherMonthInkHex = "#717275";

class Clock;
class FormalWorkbenchDropdown;

namespace WorkspaceDateTimePickerPanelDetail {
class TimeColumn;
}

// The date-time picker's content, 496 × 326: a month calendar with month and year menus and
// previous / current / next month buttons on the left, hour, minute and second columns on the right
// and "取消" / "确定" below. It edits a private draft; the caller's date is reached only through
// `onConfirm` (the confirm button, Return or keypad Enter). `onCancel` answers the cancel button
// and Escape. The panel never closes itself.
class WorkspaceDateTimePickerPanel : public QWidget {
    Q_OBJECT
public:
    using TimePoint = WorkspaceDateTimeCalendar::TimePoint;

    // `clock` gives the current date (the current month button, the year pages) and times the
    // year menu's wheel paging; it must outlive the panel.
    WorkspaceDateTimePickerPanel(const Clock& clock, WorkspaceDateTimeCalendar calendar, WorkspaceDateTimePickerState state,
                                 std::function<void()> onCancel, std::function<void(TimePoint)> onConfirm,
                                 QWidget* parent = nullptr);
    ~WorkspaceDateTimePickerPanel() override;

    const WorkspaceDateTimePickerModel& model() const { return m_model; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    void confirm();

    const Clock& m_clock;
    WorkspaceDateTimePickerModel m_model;
    std::function<void()> m_onCancel;
    std::function<void(TimePoint)> m_onConfirm;
    std::vector<WorkspaceCalendarDay> m_days;
    FormalWorkbenchDropdown* m_monthMenu = nullptr;
    FormalWorkbenchDropdown* m_yearMenu = nullptr;
    std::array<QAbstractButton*, 42> m_dayCells{};
    std::array<WorkspaceDateTimePickerPanelDetail::TimeColumn*, 3> m_columns{};
};

} // namespace LQBatchRename
