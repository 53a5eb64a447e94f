#pragma once

#include <QApplication>
#include <QDir>
#include <QString>

#include <cstdlib>

namespace LQBatchRename::Testing {

// The one application object of a Qt test program, made on first use on the test thread and kept
// for the program's life (Qt allows one per process). Runs offscreen unless the caller chose a
// platform (test.sh exports QT_QPA_PLATFORM=offscreen; tests that need a real display set it to
// xcb under Xvfb before the first call).
inline QApplication& qtTestApplication() {
    static int argc = 1;
    static char name[] = "lqbatchrename-tests";
    static char* argv[] = {name, nullptr};
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

// Where a test's grab() screenshot goes, for people to look at: the folder "screenshots" beside the
// test program in the build folder (made when missing), then `name`.
inline QString screenshotPath(const QString& name) {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

} // namespace LQBatchRename::Testing
