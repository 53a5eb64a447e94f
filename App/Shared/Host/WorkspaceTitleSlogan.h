#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace LQBatchRename {

// The slogan centred in the top bar while the workbench shows a feature ("workspace-title-slogan"):
// a 28 × 1 hairline fading in from the left, 8 px, the text in 12 px on one line, 8 px, and the
// mirrored hairline, all in `ink`. It takes no clicks and tells assistive technology nothing.
class WorkspaceTitleSlogan final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHairlineWidth = 28;
    static constexpr int kSpacing = 8;
    static constexpr int kFontPixelSize = 12;
    // The hairline's opacity at its inner end.
    static constexpr double kHairlineOpacity = 0.45;

    explicit WorkspaceTitleSlogan(QColor ink, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    QColor ink() const { return m_ink; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_ink;
    QString m_text;
};

} // namespace LQBatchRename
