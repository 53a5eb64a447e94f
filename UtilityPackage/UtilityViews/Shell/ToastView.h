#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace Utility {

// One short message as a dark capsule with white text, at most two lines. The view has no timer
// and no state of its own: the shell's toast state decides when it shows and for how long. It is
// as wide as its text plus the inner spacing, up to the width it is offered.
class ToastView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHorizontalPadding = 16;
    static constexpr int kVerticalPadding = 10;
    static constexpr int kFontPixelSize = 13;
    static constexpr int kMaximumLines = 2;
    // Its lower edge sits this far above the bottom of the window.
    static constexpr int kBottomInset = 40;

    explicit ToastView(QString message, QWidget* parent = nullptr);

    const QString& message() const { return m_message; }
    void setMessage(QString message);

    // The lines drawn when the capsule may be `availableWidth` wide: the message's lines wrapped,
    // at most two, the second cut with an ellipsis when more text follows.
    QStringList lines(int availableWidth) const;
    // The capsule's size when it may be `availableWidth` wide.
    QSize sizeForWidth(int availableWidth) const;
    // Where a toast of `toast` size sits in a window of `window` size: centred horizontally, its
    // lower edge kBottomInset above the bottom.
    static QRect placement(const QSize& window, const QSize& toast);
    // Sizes and places the view in its parent (the window content) as above.
    void placeInParent();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int availableWidth() const;

    QString m_message;
};

} // namespace Utility
