#pragma once

#include <QApplication>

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

} // namespace LQBatchRename::Testing
