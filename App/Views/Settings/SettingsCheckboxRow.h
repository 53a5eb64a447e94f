#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>

namespace LQBatchRename {

// One checkbox of the settings card with its title: the 16 × 16 box (accent fill and a white
// checkmark when on, white with a grey outline when off), 8 beside it the title, the whole 20-high
// row clickable. A click asks for the opposite of what the box shows: when `onUserSet` is given it
// receives the new value and decides what the box shows later; otherwise `setBinding`'s function
// writes the new value. The box itself changes only through setOn(), from its model.
// Accessibility: the title as name, "已开启" or "已关闭" as value.
class SettingsCheckboxRow : public QAbstractButton {
    Q_OBJECT
public:
    struct Colours {
        QColor accent;
        QColor ink;
        QColor uncheckedBorder;
    };

    SettingsCheckboxRow(const QString& title, Colours colours, QWidget* parent = nullptr);

    bool isOn() const { return m_on; }
    // What the model holds; repaints only on a change.
    void setOn(bool on);
    void setBinding(std::function<void(bool)> write) { m_binding = std::move(write); }
    void setOnUserSet(std::function<void(bool)> onUserSet) { m_onUserSet = std::move(onUserSet); }

    // "已开启" or "已关闭", through the "Localizable" table.
    QString accessibleValueText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void userClicked();

    Colours m_colours;
    bool m_on = false;
    std::function<void(bool)> m_binding;
    std::function<void(bool)> m_onUserSet;
};

} // namespace LQBatchRename
