#pragma once

#include <QAbstractButton>
#include <QColor>

namespace LQBatchRename {

// A dialog button of the settings card, 58 × 32: the title in 14 px `foreground` on a shape with
// corners of radius 6 filled with `background` (at 0.84 opacity while pressed) and outlined in a
// 1 px line of `border`; the whole shape takes clicks.
class SettingsDialogButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Style {
        QColor foreground;
        QColor background;
        QColor border;
    };

    static constexpr int kWidth = 58;
    static constexpr int kHeight = 32;

    SettingsDialogButton(const QString& title, Style style, QWidget* parent = nullptr);
    const Style& style() const { return m_style; }
    QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style m_style;
};

} // namespace LQBatchRename
