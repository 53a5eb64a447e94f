#pragma once

#include <QFrame>

#include <memory>
#include <string>

class QVBoxLayout;

namespace LQBatchRename {

class RelaunchRecoveryViewModel;

// The main window's lasting notice of what an earlier run left ("relaunch-recovery-notice"): a
// title with how many batches were left unfinished, the start's repairs and problem, and one card
// per batch ("relaunch-recovery-batch-<n>") with its feature and folder, its counts, what can be
// done, and the controls that do it ("…-resume-<n>", "…-details-<n>", "…-accept-<n>",
// "…-undo-<n>", "…-close-<n>"), its progress while it runs and its result rows after. Hidden
// while there is nothing to show. Rebuilt from the view model when its state changes; progress
// alone only moves the bar. It floats over its parent's content, across its width `topOffset`
// below its top edge, as tall as what it shows up to half the parent's height (more scrolls), so
// that no minimum size of the content below can squeeze it out of view. Main thread only.
class RelaunchRecoveryNoticeView final : public QFrame {
    Q_OBJECT
public:
    RelaunchRecoveryNoticeView(std::shared_ptr<RelaunchRecoveryViewModel> model, int topOffset, QWidget* parent);
    ~RelaunchRecoveryNoticeView() override;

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
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    std::string m_shownStructure;
    int m_topOffset = 0;
    int m_contentHeight = 0;
};

} // namespace LQBatchRename
