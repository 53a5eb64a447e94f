#pragma once

#include "App/Views/RuleEditorView/Controls/WorkbenchDropdownMenuLayout.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace LQBatchRename {

class Clock;
class WorkbenchDropdownMenuPanel;

// What a dropdown shows: the title of every choice in menu order, the row of the current choice
// (-1 when the current choice is not among these options, as on another page of a paged menu) and
// the current choice's title for the field.
struct FormalWorkbenchDropdownContent {
    QStringList optionTitles;
    int selectedRow = -1;
    QString selectionTitle;

    friend bool operator==(const FormalWorkbenchDropdownContent&, const FormalWorkbenchDropdownContent&) = default;
};

// The content for `options` with `selection` current, titled by `title` (Option → QString).
template <class Option, class Title>
FormalWorkbenchDropdownContent formalWorkbenchDropdownContent(const std::vector<Option>& options,
                                                              const Option& selection, Title&& title) {
    FormalWorkbenchDropdownContent content;
    content.optionTitles.reserve(static_cast<qsizetype>(options.size()));
    for (std::size_t row = 0; row < options.size(); ++row) {
        content.optionTitles.push_back(title(options[row]));
        if (content.selectedRow < 0 && options[row] == selection) content.selectedRow = static_cast<int>(row);
    }
    content.selectionTitle = title(selection);
    return content;
}

// The caller's tuning of one dropdown.
struct FormalWorkbenchDropdownConfiguration {
    std::optional<int> fieldWidth; // the field's preferred width; absent: 168
    std::optional<int> menuWidth;  // the menu is never narrower than the field
    FormalWorkbenchDropdownPlacement placement = FormalWorkbenchDropdownPlacement::below;
    std::optional<int> maxVisibleRows; // rows the menu is sized for; absent: every option
    // Paging request (-1 or +1) from the wheel over the open menu; absent: no paging. The caller
    // answers with setContent() holding the previous or next page.
    std::function<void(int)> onPage;
    int titleLeadingInset = 10;
    int chevronReserve = 24;
    bool compactMenu = false;
};

// The workbench's single-choice dropdown: a flat light-grey field, 34 px high, showing the current
// choice's title and a chevron; pressing it (click, Return, keypad Enter or Space) opens a menu of
// every choice in a Qt::Popup panel, and choosing a row emits activated(). The wheel never changes
// the choice. The menu closes when a row is chosen, on a press outside it (a press on the field
// itself does not open it again), on Escape, when another dropdown opens its menu, when the
// dropdown is disabled (nothing is written) and when the dropdown is destroyed. The caller sets the
// objectName (its accessibility identifier) and answers activated() with setContent().
class FormalWorkbenchDropdown : public QWidget {
    Q_OBJECT
public:
    // `clock` times the wheel paging's cooldown; it must outlive the dropdown.
    explicit FormalWorkbenchDropdown(const Clock& clock, QWidget* parent = nullptr);
    ~FormalWorkbenchDropdown() override;

    // The caller's state at each update; an open menu is refreshed in place (it keeps its position
    // and size, also when the number of options changed).
    void setContent(FormalWorkbenchDropdownContent content);
    const FormalWorkbenchDropdownContent& content() const { return m_content; }
    void setConfiguration(FormalWorkbenchDropdownConfiguration configuration);
    const FormalWorkbenchDropdownConfiguration& configuration() const { return m_configuration; }
    // What the dropdown sets ("大小写转换"): its accessible name, the current choice being its value.
    // Without one, the current choice names it too.
    void setPurpose(const QString& purpose);

    // Opens the menu when it is closed (not without a window, without options or while disabled),
    // closes it when it is open.
    void togglePanel();
    // Closes the menu; does nothing when none is open. Writes nothing.
    void closePanel();
    bool isMenuOpen() const;
    // The open menu's panel window, or nullptr.
    QWidget* menuPanel() const;
    bool isHovered() const { return m_isHovered; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user chose row `row` of the options (also the row already current); the menu has closed
    // and the field shows the row's title.
    void activated(int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class WorkbenchDropdownMenuPanel;

    void openPanel();
    void choose(int row);
    void pageByWheel(double deltaY);
    void otherMenuWillOpen(const QObject* opener);
    void refreshAccessibleTexts();

    const Clock& m_clock;
    FormalWorkbenchDropdownContent m_content;
    FormalWorkbenchDropdownConfiguration m_configuration;
    QString m_purpose;
    bool m_isHovered = false;
    QPointer<WorkbenchDropdownMenuPanel> m_panel;
    QMetaObject::Connection m_menuWillOpenConnection;
    WorkbenchDropdownWheelPager m_pager;
    // The timestamp of the press that closed the menu over the field, so that the same press,
    // delivered again to the field, does not open it again.
    std::optional<quint64> m_closingPressTimestamp;
};

} // namespace LQBatchRename
