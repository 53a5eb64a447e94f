#pragma once

#include "App/Web/AppWebSurfaceCenter.h"

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace LQBatchRename {

// Shows where an embedded web surface stands, as its centre publishes it, with a retry button in
// the two failure states. It only reads the centre; the retry action is the builder's. The centre
// must outlive the view; the view's observation ends with it.
class PendingWebSurfaceView final : public QWidget {
    Q_OBJECT

public:
    PendingWebSurfaceView(AppWebSurfaceCenter& center, std::function<void()> retry, QWidget* parent = nullptr);
    ~PendingWebSurfaceView() override;

private:
    void rebuildStateContent();

    AppWebSurfaceCenter& m_center;
    std::function<void()> m_retry;
    AppWebSurfaceObservationToken m_observation;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_stateContent = nullptr;
    QLabel* m_evidence = nullptr;
};

} // namespace LQBatchRename
