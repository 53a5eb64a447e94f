#pragma once

// Pixels of painted controls, read from a grab of the window that holds them (so what shows
// through a clear fill is the window's white), and colour comparison with a tolerance for
// antialiasing and blending.

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace LQBatchRename::Testing {

// A white window for controls under test.
inline QWidget* makeWhiteHost(QWidget* host) {
    QPalette palette = host->palette();
    palette.setColor(QPalette::Window, Qt::white);
    host->setPalette(palette);
    host->setAutoFillBackground(true);
    return host;
}

inline QColor pixelOf(QWidget* control, QPoint point) {
    QWidget* window = control->window();
    const QImage image = window->grab().toImage();
    return image.pixelColor(control->mapTo(window, point));
}

// `color` at `opacity` over white.
inline QColor overWhite(const QColor& color, double opacity) {
    const auto blend = [opacity](int channel) { return static_cast<int>(255 - opacity * (255 - channel) + 0.5); };
    return QColor(blend(color.red()), blend(color.green()), blend(color.blue()));
}

inline ::testing::AssertionResult colorNear(const QColor& actual, const QColor& expected, int tolerance = 3) {
    const bool near = std::abs(actual.red() - expected.red()) <= tolerance &&
                      std::abs(actual.green() - expected.green()) <= tolerance &&
                      std::abs(actual.blue() - expected.blue()) <= tolerance;
    if (near) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.name().toStdString() << " is not near " << expected.name().toStdString();
}

} // namespace LQBatchRename::Testing
