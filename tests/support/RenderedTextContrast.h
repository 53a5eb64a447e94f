#pragma once

// The contrast of every text a window shows, measured on its rendered picture: for each visible,
// enabled label and button with text, the window's pixels under the widget are taken once as
// drawn and once with its text removed, so the pixels that differ are the text and the second
// picture holds what is really behind each of them (a parent's fill, a card, a gradient). The
// text's contrast is the highest ratio between a text pixel and the pixel behind it (the fully
// covered pixels of a stroke; anti-aliased edges fall between).

#include "DesignSystem/Core/DesignAppearanceColor.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace LQBatchRename::Testing {

struct RenderedTextContrast {
    QString widget;   // object name, else class name
    QString text;
    double ratio = 1; // measured
    double required = designTextContrastMinimum;
    QColor ink;       // the text pixel of the highest ratio
    QColor behind;    // and what is behind it

    std::string describe() const {
        return QStringLiteral("%1 \"%2\": %3:1 (needs %4:1), %5 on %6")
            .arg(widget, text.left(30))
            .arg(ratio, 0, 'f', 2)
            .arg(required, 0, 'f', 1)
            .arg(ink.name(), behind.name())
            .toStdString();
    }
};

inline DesignColor designColorOf(QColor colour) {
    colour = colour.toRgb();
    return DesignColor{static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
                       static_cast<std::uint8_t>(colour.blue()), 255};
}

// Large text (24 px, or 18.66 px bold) needs 3:1, other text 4.5:1.
inline double requiredContrast(const QFont& font) {
    const double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
    const bool bold = font.weight() >= QFont::DemiBold;
    return pixels >= 24 || (bold && pixels >= 18.66) ? designLargeTextContrastMinimum : designTextContrastMinimum;
}

// Whether `widget` is shown and reachable in `window`: visible, with some of it not clipped away.
inline bool isDrawnIn(const QWidget& widget, const QWidget& window) {
    if (!widget.isVisibleTo(&window) || widget.visibleRegion().isEmpty()) return false;
    const QPoint centre = widget.mapTo(&window, widget.rect().center());
    const QWidget* top = window.childAt(centre);
    return top == &widget || widget.isAncestorOf(top);
}

// The texts of `window` (its labels and buttons) with their measured contrast.
inline std::vector<RenderedTextContrast> renderedTextContrasts(QWidget& window) {
    std::vector<RenderedTextContrast> results;
    const auto measure = [&](QWidget& widget, const QString& text, const std::function<void(const QString&)>& setText) {
        if (text.trimmed().isEmpty() || !widget.isEnabled() || !isDrawnIn(widget, window)) return;
        const QRect area = QRect(widget.mapTo(&window, QPoint(0, 0)), widget.size()).intersected(window.rect());
        if (area.isEmpty()) return;
        const QImage drawn = window.grab(area).toImage().convertToFormat(QImage::Format_RGB32);
        setText(QString());
        const QImage bare = window.grab(area).toImage().convertToFormat(QImage::Format_RGB32);
        setText(text);
        RenderedTextContrast result;
        result.widget = widget.objectName().isEmpty() ? QString::fromUtf8(widget.metaObject()->className())
                                                      : widget.objectName();
        result.text = text;
        result.required = requiredContrast(widget.font());
        bool anyText = false;
        for (int y = 0; y < drawn.height() && y < bare.height(); ++y) {
            for (int x = 0; x < drawn.width() && x < bare.width(); ++x) {
                const QRgb ink = drawn.pixel(x, y);
                const QRgb behind = bare.pixel(x, y);
                if (ink == behind) continue;
                anyText = true;
                const double ratio = designContrastRatio(designColorOf(QColor(ink)), designColorOf(QColor(behind)));
                if (ratio > result.ratio) {
                    result.ratio = ratio;
                    result.ink = QColor(ink);
                    result.behind = QColor(behind);
                }
            }
        }
        // A widget that draws its text from elsewhere shows no difference: not measured here.
        if (anyText) results.push_back(result);
    };
    for (QLabel* label : window.findChildren<QLabel*>()) {
        measure(*label, label->text(), [label](const QString& text) { label->setText(text); });
    }
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        measure(*button, button->text(), [button](const QString& text) { button->setText(text); });
    }
    return results;
}

// The texts of `window` below their required contrast.
inline std::vector<RenderedTextContrast> unreadableTexts(QWidget& window) {
    std::vector<RenderedTextContrast> failing;
    for (const auto& text : renderedTextContrasts(window)) {
        if (text.ratio + 0.005 < text.required) failing.push_back(text);
    }
    return failing;
}

} // namespace LQBatchRename::Testing
