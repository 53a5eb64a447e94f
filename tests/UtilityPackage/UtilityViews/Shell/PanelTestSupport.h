#pragma once

// What the panel tests share: screenshots beside the test program in the build folder.

#include "support/QtTestApplication.h"
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

namespace Utility::PanelTestSupport {

// Saves `widget`'s picture as build/.../screenshots/<name> for people to look at; the image.
inline QImage screenshot(QWidget& widget, const QString& name) {
    QImage image = widget.grab().toImage();
    EXPECT_TRUE(image.save(LQBatchRename::Testing::screenshotPath(name))) << name.toStdString();
    return image;
}

} // namespace Utility::PanelTestSupport
