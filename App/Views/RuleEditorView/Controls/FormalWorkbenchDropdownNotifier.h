#pragma once

#include <QObject>

namespace LQBatchRename {

// The notice that keeps one workbench dropdown menu open in the process: a dropdown announces that
// its menu will open before it shows it, and every other dropdown with an open menu closes it.
// Delivered synchronously on the main thread.
class FormalWorkbenchDropdownNotifier : public QObject {
    Q_OBJECT
public:
    // "com.lqbatchrename.formal-workbench-window-menu-will-open"
    static const char* const menuWillOpenName;

    // The process's one notifier, made on first use (main thread).
    static FormalWorkbenchDropdownNotifier& shared();

    void postMenuWillOpen(const QObject* opener);

signals:
    // `opener` is the dropdown whose menu is about to open.
    void formalWorkbenchWindowMenuWillOpen(const QObject* opener);

private:
    FormalWorkbenchDropdownNotifier() = default;
};

} // namespace LQBatchRename
