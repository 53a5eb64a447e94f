#pragma once

#include "App/Updates/AppUpdateCenter.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace LQBatchRename {

class Clock;

// The update panel over one update centre: a title row with the distribution channel, the state
// row and a footer with the closure evidence and "检查更新". It observes the centre and holds nothing
// of its own; the button, disabled while a check runs, calls checkForUpdates with the clock's time.
// Object name "app-update-center"; its parts are "app-update-channel", "app-update-state",
// "app-update-state-symbol", "app-update-progress", "app-update-closure-evidence" and
// "app-update-check".
class AppUpdateView final : public QWidget {
    Q_OBJECT
public:
    AppUpdateView(AppUpdateCenter& center, const Clock& clock, QWidget* parent = nullptr);
    ~AppUpdateView() override;

private:
    void refresh();

    AppUpdateCenter& m_center;
    const Clock& m_clock;
    QLabel* m_stateSymbol = nullptr;
    QLabel* m_stateText = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_check = nullptr;
    AppUpdateCenterObservationToken m_observation;
};

} // namespace LQBatchRename
