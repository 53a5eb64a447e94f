/*
 * Builds the fixed-size picker out of self-painting buttons, two dropdown menus and three
 * scrolling time columns, and wires them to one WorkspaceDateTimePickerModel. A click or menu
 * choice that edits the picker calls the model with the clock's current time where needed and then
 * runs refresh(), which copies the model's days, titles and selection back into the widgets. The
 * widgets keep no date of their own: day cells look up m_days by index and time columns ask the
 * model through a callback, so a change to the model shows only after refresh(). The draft leaves
 * the panel through confirm(), reached from the confirm button and from Return or Enter.
 */
#include "App/Views/RuleEditorView/Controls/WorkspaceDateTimePickerPanel.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchDropdown.h"
#include "App/Views/RuleEditorView/Controls/WorkspaceDateTimePickerGeometry.h"
#include "App/Workspace/WorkspaceListLayout.h"
#include "DesignSystem/Views/DesignAssets.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/WorkbenchCursorHover.h"
#include "Infrastructure/Scheduling/Clock.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <utility>

namespace LQBatchRename {

namespace Geometry = WorkspaceDateTimePickerGeometry;

namespace {

constexpr std::string_view ruleHex = "#E4E5E7";
constexpr std::string_view weekdayHex = "#999999";
constexpr std::string_view selectedInkHex = "#0C55E8";
constexpr std::string_view selectedFillHex = "#F0F2FF";
constexpr std::string_view dayInkHex = "#242424";
constexpr std::string_view timeInkHex = "#66676A";
constexpr std::string_view buttonHex = "#0B55E5";

// Whole pixels that tile: each edge rounded on its own, so neighbouring cells neither overlap nor
// leave a gap.
QRect pixelRect(const WorkspacePickerRect& rect) {
    // A rect from 10.4 to 30.7 becomes left 10 and width 21, and a neighbour starting at 30.7 also
    // starts at 31. Rounding the width of 20.3 by itself would give 20 and open a one-pixel gap.
    const int left = static_cast<int>(std::lround(rect.x));
    const int top = static_cast<int>(std::lround(rect.y));
    return QRect(left, top, static_cast<int>(std::lround(rect.maxX())) - left, static_cast<int>(std::lround(rect.maxY())) - top);
}

QString qText(const std::string& text) { return QString::fromStdString(text); }

// The save and restore pair keeps the caller's pen, brush and render hints, so the text drawn
// after the fill is not affected by the missing pen or the fill brush.
void paintRoundedFill(QPainter& painter, const QRectF& rect, double radius, const QColor& fill) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

// A button that paints itself with the panel's current state; the whole frame is its hit area
// and it shows the pointing hand while enabled.
class PaintedButton final : public QAbstractButton {
public:
    using Painter = std::function<void(QPainter&, const QRect&)>;

    // Clicking a button takes no focus, so the keyboard stays with the panel, whose
    // keyPressEvent() handles Return and Escape.
    PaintedButton(Painter painter, QWidget* parent) : QAbstractButton(parent), m_painter(std::move(painter)) {
        setFocusPolicy(Qt::NoFocus);
        WorkbenchCursorHover::install(this, QCursor(Qt::PointingHandCursor));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        m_painter(painter, rect());
    }

private:
    // Runs on each paint event rather than once, so whatever it captures by pointer must live as
    // long as the button. The captures used here are the panel or the time column that the button
    // sits in.
    Painter m_painter;
};

// The chevron symbols of the month buttons, drawn as a stroked open angle in an icon box of
// `iconSize` (semibold: a stroke of 1.8).
void workspaceDateTimePickerPanelPaintChevron(QPainter& painter, const QRect& frame, double iconSize, bool pointsLeft, const QColor& color) {
    // QRect::center() gives a whole pixel index, so half a pixel is added to reach the middle of
    // that pixel: a frame 21 wide has centre 10 and its middle at 10.5.
    const QRectF box(frame.center().x() + 0.5 - iconSize / 2, frame.center().y() + 0.5 - iconSize / 2, iconSize, iconSize);
    // Tip and arms mirror each other by direction. In a box of 11 the left chevron has its tip
    // 3.08 and its arm ends 7.7 from the left edge, while the right one has them at 7.92 and 3.3.
    const double tipX = pointsLeft ? box.left() + iconSize * 0.28 : box.right() - iconSize * 0.28;
    const double armX = pointsLeft ? box.left() + iconSize * 0.7 : box.right() - iconSize * 0.7;
    QPainterPath path;
    path.moveTo(armX, box.top() + iconSize * 0.08);
    path.lineTo(tipX, box.center().y());
    path.lineTo(armX, box.bottom() - iconSize * 0.08);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

// Digits drawn in cells of the widest digit's advance, so the readout does not shift as it changes.
void drawMonospacedDigits(QPainter& painter, const QRect& frame, const QString& text) {
    // Widths are measured with the painter's current font, so the caller must set the font before
    // calling.
    const QFontMetricsF metrics(painter.font());
    double digitWidth = 0;
    for (QChar digit = u'0'; digit <= u'9'; digit = QChar(digit.unicode() + 1))
        digitWidth = std::max(digitWidth, metrics.horizontalAdvance(digit));
    double width = 0;
    // Characters other than digits keep their own advance. With digits 9 wide and colons 4 wide,
    // 12:34:56 measures 6 × 9 + 2 × 4 = 62, and so does any other time of that shape. The text is
    // walked one UTF-16 unit at a time, so it must not contain surrogate pairs.
    for (const QChar character : text) width += character.isDigit() ? digitWidth : metrics.horizontalAdvance(character);
    double x = frame.center().x() + 0.5 - width / 2;
    for (const QChar character : text) {
        const double advance = character.isDigit() ? digitWidth : metrics.horizontalAdvance(character);
        painter.drawText(QRectF(x, frame.top(), advance, frame.height()), Qt::AlignCenter, QString(character));
        x += advance;
    }
}

} // namespace

namespace WorkspaceDateTimePickerPanelDetail {

// One scrolling column of two-digit values between spacers of 96, its scrollers hidden; the
// selected value's row is centred when the column is first shown and, eased over 0.12 s, whenever
// the selection changes.
class TimeColumn final : public QScrollArea {
public:
    // The column never stores a selection of its own: `selected` is asked again on every paint and
    // refresh, and a row click only reports its value through `onSelect`. `selected` is already
    // called in this constructor, so whatever it reads must be ready by then.
    TimeColumn(int valueCount, std::function<int()> selected, std::function<void(int)> onSelect, QWidget* parent)
        : QScrollArea(parent), m_selected(std::move(selected)) {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFocusPolicy(Qt::NoFocus);
        viewport()->setAutoFillBackground(false);
        // Created without a parent because setWidget() below makes the scroll area its owner.
        auto* content = new QWidget;
        content->setAutoFillBackground(false);
        const int width = static_cast<int>(Geometry::columnWidth);
        const int rowHeight = static_cast<int>(Geometry::cellHeight);
        const int spacer = static_cast<int>(Geometry::columnEdgeSpacer);
        // The spacers above and below the rows give the first and last values room to scroll to
        // the centre as well. With spacers of 96, the height is 192 plus one row height per value.
        content->setFixedSize(width, 2 * spacer + valueCount * rowHeight);
        for (int value = 0; value < valueCount; ++value) {
            auto* row = new PaintedButton(
                [this, value](QPainter& painter, const QRect& frame) {
                    const bool isSelected = value == m_selected();
                    const QRectF face(frame.x(), frame.y() + 3, frame.width(), 24);
                    if (isSelected) paintRoundedFill(painter, face, 4, designQColor(selectedFillHex));
                    painter.setFont(designFont(14));
                    painter.setPen(designQColor(isSelected ? selectedInkHex : timeInkHex));
                    painter.drawText(face, Qt::AlignCenter, QString::asprintf("%02d", value));
                },
                content);
            row->setGeometry(0, spacer + value * rowHeight, width, rowHeight);
            row->setAccessibleName(QString::asprintf("%02d", value));
            QObject::connect(row, &QAbstractButton::clicked, this, [onSelect, value] { onSelect(value); });
        }
        setWidget(content);
        // The panel's white shows through: setWidget() turns the content's own fill on.
        content->setAutoFillBackground(false);
        m_shownValue = m_selected();
    }

    // The scroll bar takes whole pixels, so the centring offset is rounded. It is computed from
    // the current selection at each call, not from m_shownValue.
    int targetOffset() const {
        return static_cast<int>(std::lround(Geometry::timeColumnOffsetCentring(m_selected())));
    }

    // Repaints the rows and brings a newly selected value to the centre.
    void refresh() {
        widget()->update();
        for (QWidget* row : widget()->findChildren<QWidget*>()) row->update();
        const int selected = m_selected();
        // Before the first show the value is only recorded, since showEvent() does the first
        // centring without animation. Afterwards an unchanged value returns here, so a column the
        // user has scrolled by hand stays put when a day, a month or another column changes.
        if (selected == m_shownValue || !m_hasBeenShown) {
            m_shownValue = selected;
            return;
        }
        m_shownValue = selected;
        // Created at the first animated change, owned by the column and reused from then on.
        if (!m_animation) {
            m_animation = new QPropertyAnimation(verticalScrollBar(), "value", this);
            m_animation->setDuration(120);
            m_animation->setEasingCurve(QEasingCurve::OutCubic);
        }
        // A running animation is stopped first and the new one starts from the present scroll
        // position, so a second choice within the 120 ms carries on from there instead of jumping
        // back.
        m_animation->stop();
        m_animation->setStartValue(verticalScrollBar()->value());
        m_animation->setEndValue(targetOffset());
        m_animation->start();
    }

protected:
    // Centres on the first show only. Hiding and showing the column again keeps the scroll
    // position it had.
    void showEvent(QShowEvent* event) override {
        QScrollArea::showEvent(event);
        if (m_hasBeenShown) return;
        m_hasBeenShown = true;
        verticalScrollBar()->setValue(targetOffset());
    }

private:
    std::function<int()> m_selected;
    int m_shownValue = 0;
    bool m_hasBeenShown = false;
    QPropertyAnimation* m_animation = nullptr;
};

} // namespace WorkspaceDateTimePickerPanelDetail

using WorkspaceDateTimePickerPanelDetail::TimeColumn;

// `clock` is kept by reference, while the calendar, state and callbacks are moved into members.
// The model is initialised before the body runs, which the time columns need because they query
// the draft while being constructed.
WorkspaceDateTimePickerPanel::WorkspaceDateTimePickerPanel(const Clock& clock, WorkspaceDateTimeCalendar calendar,
                                                           WorkspaceDateTimePickerState state,
                                                           std::function<void()> onCancel,
                                                           std::function<void(TimePoint)> onConfirm, QWidget* parent)
    : QWidget(parent), m_clock(clock), m_model(std::move(calendar), std::move(state)), m_onCancel(std::move(onCancel)),
      m_onConfirm(std::move(onConfirm)) {
    registerDesignSystemResources();
    setObjectName(QStringLiteral("workspace-date-time-picker"));
    setFixedSize(static_cast<int>(Geometry::panelWidth), static_cast<int>(Geometry::panelHeight));
    // The panel itself takes focus by click or Tab. The menus, buttons and columns refuse it, so
    // key presses arrive in keyPressEvent().
    setFocusPolicy(Qt::StrongFocus);

    // Month and year menus.
    auto makeMenu = [this](const char* identifier, const WorkspacePickerRect& frame, int menuWidth) {
        auto* menu = new FormalWorkbenchDropdown(m_clock, this);
        menu->setObjectName(QString::fromLatin1(identifier));
        menu->setFocusPolicy(Qt::NoFocus);
        menu->setGeometry(pixelRect(frame));
        FormalWorkbenchDropdownConfiguration configuration;
        configuration.fieldWidth = static_cast<int>(frame.width);
        configuration.menuWidth = menuWidth;
        configuration.placement = FormalWorkbenchDropdownPlacement::below;
        configuration.titleLeadingInset = static_cast<int>(WorkspaceDateTimePickerLayout::fieldTitleLeading);
        configuration.chevronReserve = static_cast<int>(WorkspaceDateTimePickerLayout::fieldChevronReserve);
        configuration.compactMenu = true;
        menu->setConfiguration(std::move(configuration));
        return menu;
    };
    m_monthMenu = makeMenu("date-time-month-menu", Geometry::monthMenuRect(),
                           static_cast<int>(WorkspaceDateTimePickerLayout::monthMenuWidth));
    m_yearMenu = makeMenu("date-time-year-menu", Geometry::yearMenuRect(),
                          static_cast<int>(WorkspaceDateTimePickerLayout::yearMenuWidth));
    {
        // The configuration is copied, extended and set again as a whole, so the sizes and
        // placement given by makeMenu() are kept.
        auto configuration = m_yearMenu->configuration();
        configuration.maxVisibleRows = WorkspaceDateYearPage::pageSize;
        // Paging replaces the model's year options, and refresh() then hands the new page to the
        // menu.
        configuration.onPage = [this](int pages) {
            m_model.pageYears(pages, m_clock.now());
            refresh();
        };
        m_yearMenu->setConfiguration(std::move(configuration));
    }
    connect(m_monthMenu, &FormalWorkbenchDropdown::activated, this, [this](int row) {
        // Rows count from 0 and months from 1, so row 0 selects month 1 and row 11 month 12. This
        // relies on refresh() filling the menu in month order.
        if (row < 0 || row >= 12) return;
        m_model.setDisplayedMonth(row + 1, m_clock.now());
        refresh();
    });
    connect(m_yearMenu, &FormalWorkbenchDropdown::activated, this, [this](int row) {
        const auto& years = m_model.state().yearOptions;
        if (row < 0 || static_cast<std::size_t>(row) >= years.size()) return;
        // The row indexes the page of years the model holds now, the same list refresh() gave to
        // the menu. The year is passed by value, so it is already copied when the model replaces
        // that list.
        m_model.setDisplayedYear(years[static_cast<std::size_t>(row)], m_clock.now());
        refresh();
    });

    // Previous month, current month, next month.
    const QColor navigationInk = designQColor(dayInkHex);
    // Button 0 goes back one month, 1 returns to the current month and 2 goes forward one month.
    // The ink is captured by value because the painters run long after this constructor has ended.
    for (int button = 0; button < 3; ++button) {
        auto* navigation = new PaintedButton(
            [button, navigationInk](QPainter& painter, const QRect& frame) {
                if (button == 1) {
                    const QRectF icon(frame.center().x() + 0.5 - 4.5, frame.center().y() + 0.5 - 4.5, 9, 9);
                    paintDesignSymbol(painter, icon, "circle", navigationInk);
                } else {
                    workspaceDateTimePickerPanelPaintChevron(painter, frame, 11, button == 0, navigationInk);
                }
            },
            this);
        navigation->setGeometry(pixelRect(Geometry::navigationButtonRect(button)));
        connect(navigation, &QAbstractButton::clicked, this, [this, button] {
            if (button == 1) {
                m_model.showCurrentMonth(m_clock.now());
            } else {
                m_model.moveDisplayedMonth(button == 0 ? -1 : 1, m_clock.now());
            }
            refresh();
        });
    }

    // The day grid.
    for (int index = 0; index < 42; ++index) {
        // A cell is tied to a grid position, not to a date: the day is looked up when painting and
        // when clicked, so the same 42 widgets serve every month. The bounds checks cover the time
        // before the first refresh() and a list shorter than 42.
        auto* cell = new PaintedButton(
            [this, index](QPainter& painter, const QRect& frame) {
                if (static_cast<std::size_t>(index) >= m_days.size()) return;
                const auto& day = m_days[static_cast<std::size_t>(index)];
                const bool isSelected = m_model.isSelected(day.date);
                const QRectF face(frame.center().x() + 0.5 - 12, frame.center().y() + 0.5 - 12, 24, 24);
                if (isSelected) paintRoundedFill(painter, face, 4, designQColor(selectedFillHex));
                painter.setFont(designFont(14));
                // Selection is tested first, so a selected day belonging to a neighbouring month
                // gets the selected ink, not the dimmer one.
                painter.setPen(designQColor(isSelected                 ? selectedInkHex
                                            : day.belongsToDisplayedMonth ? dayInkHex
                                                                          : kWorkspaceDatePickerOtherMonthInkHex));
                painter.drawText(face, Qt::AlignCenter, QString::number(day.number));
            },
            this);
        // Checked mirrors the selection for the widget's state only; the painter asks the model
        // instead. A click toggles the flag before `clicked` is emitted, and refresh() then sets
        // it from the model, so clicking the selected day again leaves it checked.
        cell->setCheckable(true);
        cell->setGeometry(pixelRect(Geometry::dayCellRect(index)));
        connect(cell, &QAbstractButton::clicked, this, [this, index] {
            if (static_cast<std::size_t>(index) >= m_days.size()) return;
            // The day is passed by reference out of m_days, which is replaced only in the
            // refresh() that follows, after select() has returned.
            m_model.select(m_days[static_cast<std::size_t>(index)], m_clock.now());
            refresh();
        });
        m_dayCells[static_cast<std::size_t>(index)] = cell;
    }

    // Hour, minute and second.
    const std::array<std::pair<int, WorkspaceDateTimePart>, 3> parts{
        std::pair{24, WorkspaceDateTimePart::hour}, std::pair{60, WorkspaceDateTimePart::minute},
        std::pair{60, WorkspaceDateTimePart::second}};
    // Same order as `parts`; one index picks the value count, the part, the object name and the
    // column's place.
    const std::array<const char*, 3> columnNames{"date-time-hour-column", "date-time-minute-column", "date-time-second-column"};
    for (std::size_t column = 0; column < parts.size(); ++column) {
        const auto part = parts[column].second;
        auto* timeColumn = new TimeColumn(
            parts[column].first,
            [this, part] {
                const auto components = m_model.draftComponents();
                return part == WorkspaceDateTimePart::hour     ? components.hour
                       : part == WorkspaceDateTimePart::minute ? components.minute
                                                               : components.second;
            },
            [this, part](int value) {
                m_model.setTimePart(part, value);
                refresh();
            },
            this);
        timeColumn->setObjectName(QString::fromLatin1(columnNames[column]));
        timeColumn->setGeometry(pixelRect(Geometry::timeColumnRect(static_cast<int>(column))));
        m_columns[column] = timeColumn;
    }

    // "取消" and "确定".
    auto* cancel = new PaintedButton(
        [](QPainter& painter, const QRect& frame) {
            painter.setFont(designFont(13));
            painter.setPen(designQColor(buttonHex));
            painter.drawText(frame, Qt::AlignCenter, QStringLiteral("取消"));
        },
        this);
    cancel->setObjectName(QStringLiteral("date-time-cancel"));
    cancel->setAccessibleName(QStringLiteral("取消"));
    cancel->setGeometry(pixelRect(Geometry::cancelButtonRect()));
    connect(cancel, &QAbstractButton::clicked, this, [this] {
        if (m_onCancel) m_onCancel();
    });
    auto* ok = new PaintedButton(
        [](QPainter& painter, const QRect& frame) {
            paintRoundedFill(painter, QRectF(frame), 4, designQColor(buttonHex));
            painter.setFont(designFont(13));
            painter.setPen(designQColor("#FFFFFF"));
            painter.drawText(frame, Qt::AlignCenter, QStringLiteral("确定"));
        },
        this);
    ok->setObjectName(QStringLiteral("date-time-ok"));
    ok->setAccessibleName(QStringLiteral("确定"));
    ok->setGeometry(pixelRect(Geometry::confirmButtonRect()));
    connect(ok, &QAbstractButton::clicked, this, [this] { confirm(); });

    // Must come after all children exist, because refresh() uses both menus, all 42 cells and all
    // three columns without null checks.
    refresh();
}

WorkspaceDateTimePickerPanel::~WorkspaceDateTimePickerPanel() = default;

QSize WorkspaceDateTimePickerPanel::sizeHint() const {
    return {static_cast<int>(Geometry::panelWidth), static_cast<int>(Geometry::panelHeight)};
}

// Every handler here that changes the model ends with this call. m_days is rebuilt first, since
// the cells read it by index when they repaint.
void WorkspaceDateTimePickerPanel::refresh() {
    m_days = m_model.calendarDays();
    for (std::size_t index = 0; index < m_dayCells.size(); ++index) {
        QAbstractButton* cell = m_dayCells[index];
        const bool exists = index < m_days.size();
        cell->setVisible(exists);
        if (!exists) continue;
        const auto& day = m_days[index];
        // The full date serves as the name because the number alone is ambiguous: six weeks can
        // hold two cells numbered 1, one for this month and one for the next.
        cell->setAccessibleName(qText(workspaceDateText(m_model.calendar().components(day.date))));
        cell->setChecked(m_model.isSelected(day.date));
        cell->update();
    }

    std::vector<int> months(12);
    // Month n sits at index n - 1, the inverse of the row + 1 in the month menu's handler.
    for (int month = 1; month <= 12; ++month) months[static_cast<std::size_t>(month - 1)] = month;
    m_monthMenu->setContent(formalWorkbenchDropdownContent(
        months, m_model.displayedMonthNumber(), [](int month) { return qText(workspaceMonthTitle(month)); }));
    m_yearMenu->setContent(formalWorkbenchDropdownContent(m_model.state().yearOptions, m_model.displayedYearNumber(),
                                                          [](int year) { return QString::number(year); }));

    for (TimeColumn* column : m_columns) column->refresh();
    // The time readout is painted by the panel itself, not by a child, so the panel needs its own
    // repaint.
    update();
}

void WorkspaceDateTimePickerPanel::confirm() {
    // Hands over the draft as it stands. An empty callback is skipped, since calling an empty
    // std::function throws.
    if (m_onConfirm) m_onConfirm(m_model.state().draftDate);
}

void WorkspaceDateTimePickerPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintRoundedFill(painter, QRectF(rect()), 8, designQColor("#FFFFFF"));

    // A one-pixel line between calendar and time columns that stops at the pane's bottom, where a
    // second line runs across the full width above the buttons.
    painter.fillRect(QRect(static_cast<int>(Geometry::calendarWidth), 0, 1, static_cast<int>(Geometry::paneHeight)),
                     designQColor(ruleHex));
    painter.fillRect(QRect(0, static_cast<int>(Geometry::paneHeight), width(), 1), designQColor(ruleHex));

    // Starts with Sunday to match calendarDays(), whose first cell is a Sunday.
    static const std::array<const char16_t*, 7> weekdays{u"日", u"一", u"二", u"三", u"四", u"五", u"六"};
    painter.setFont(designFont(14));
    painter.setPen(designQColor(weekdayHex));
    for (int column = 0; column < 7; ++column)
        painter.drawText(pixelRect(Geometry::weekdayRect(column)), Qt::AlignCenter,
                         QString::fromUtf16(weekdays[static_cast<std::size_t>(column)]));

    // The font must be set before drawMonospacedDigits(), which measures its digit cells with it.
    painter.setFont(designFont(16));
    painter.setPen(designQColor(dayInkHex));
    drawMonospacedDigits(painter, pixelRect(Geometry::readoutRect()), qText(workspaceTimeReadoutText(m_model.draftComponents())));
}

// Handled keys are accepted so they do not travel on to the parent widget. Other keys go to
// QWidget, which by default ignores them and lets the parent have them.
void WorkspaceDateTimePickerPanel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        confirm();
        return;
    case Qt::Key_Escape:
        event->accept();
        if (m_onCancel) m_onCancel();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace LQBatchRename
