#pragma once

#include <QFrame>

#include <memory>
#include <string>

class QLabel;
class QVBoxLayout;

namespace LQBatchRename {

class RelaunchRecoveryViewModel;

// The main window's lasting notice of what an earlier run left ("relaunch-recovery-notice"): a
// title with how many batches were left unfinished, the start's repairs and problem, and one card
// per batch ("relaunch-recovery-batch-<n>") with its feature and folder, its counts, what can be
// done, and the controls that do it ("…-resume-<n>", "…-details-<n>", "…-accept-<n>",
// "…-undo-<n>", "…-close-<n>"), its progress while it runs and its result rows after. Hidden
// while there is nothing to show. Rebuilt from the view model when its state changes; progress
// alone only moves the bar.
//
// It takes its own place in the window's column, above the content, so it never covers the list:
// as tall as what it shows up to two fifths of its parent (more scrolls), and it gives way down to
// a few lines when the content needs the room. "稍后处理" ("relaunch-recovery-put-aside") shrinks
// it to one line ("relaunch-recovery-put-aside-line") whose "查看" ("relaunch-recovery-bring-back")
// brings it back. Main thread only.
class RelaunchRecoveryNoticeView final : public QFrame {
    Q_OBJECT
public:
    RelaunchRecoveryNoticeView(std::shared_ptr<RelaunchRecoveryViewModel> model, QWidget* parent);
    ~RelaunchRecoveryNoticeView() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void refresh();
    void rebuild();
    // What decides the cards' layout; progress is not part of it.
    std::string structure() const;

    std::shared_ptr<RelaunchRecoveryViewModel> m_model;
    std::shared_ptr<void> m_observation;
    QWidget* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QWidget* m_strip = nullptr;
    QLabel* m_stripLine = nullptr;
    std::string m_shownStructure;
    int m_height = 0;
};

} // namespace LQBatchRename
