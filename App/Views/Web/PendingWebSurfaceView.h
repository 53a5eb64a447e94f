#pragma once

#include "App/Web/AppWebSurfaceCenter.h"

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace LQBatchRename {

// Shows where an embedded web surface stands, as its centre publishes it, with a retry button in
// the two failure states. It only reads the centre; the retry action is the builder's. The centre
// must outlive the view; the view's observation ends with it.
class PendingWebSurfaceView final : public QWidget {
    Q_OBJECT

public:
    PendingWebSurfaceView(AppWebSurfaceCenter& center, std::function<void()> retry, QWidget* parent = nullptr);
    ~PendingWebSurfaceView() override;

protected:
    // A new theme reaches the view as a palette change: the secondary texts take its colour.
    void changeEvent(QEvent* event) override;

private:
    // Shows the children of the centre's current state and hides the others (nothing is deleted,
    // so a retry press that changes the state never destroys the button it came from).
    void refresh();

    AppWebSurfaceCenter& m_center;
    std::function<void()> m_retry;
    AppWebSurfaceObservationToken m_observation;
    QWidget* m_labelRow = nullptr;
    QLabel* m_labelSymbol = nullptr;
    QLabel* m_labelTitle = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_progressTitle = nullptr;
    QLabel* m_note = nullptr;
    QLabel* m_blockedSymbol = nullptr;
    QLabel* m_blockedTitle = nullptr;
    QLabel* m_code = nullptr;
    QPushButton* m_retryButton = nullptr;
    QLabel* m_evidence = nullptr;
};

} // namespace LQBatchRename
