#pragma once

#include "Infrastructure/Scheduling/Clock.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "UtilityPackage/Utility/Shell/UpdatePromptViewModel.h"
#include "UtilityPackage/UtilityViews/Windows/UtilityImage.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QScrollArea;

namespace Utility {

class StartupConfigStore;
class UpdatePromptProgressBar;

// A button of the update card: 82 × 30, the label 13 medium; `primary` filled with the accent
// colour and white text, `secondary` outlined in the accent colour with accent text.
class UpdatePromptButton : public QAbstractButton {
    Q_OBJECT
public:
    UpdatePromptButton(UpdatePromptViewModel::ButtonKind kind, QWidget* parent);
    void setKind(UpdatePromptViewModel::ButtonKind kind);
    UpdatePromptViewModel::ButtonKind kind() const { return m_kind; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UpdatePromptViewModel::ButtonKind m_kind;
};

// The update prompt's card (490 × 345) over its model: the offer, the installation's progress and
// how it ends. It draws what the model says and hands every control to it: "立即更新", "下次再说",
// "关闭" and the checkbox "近期不再提醒"; Return and Escape go to the model, which knows which
// button each key triggers. The card's content is refreshed on every change the model reports.
// `dismiss` runs inside a button's click: a host that drops the card then uses deleteLater().
class UpdatePromptView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 490;
    static constexpr int kHeight = 345;

    // Builds the card's model: `updateState` and `reminderStore` (may be null) must outlive the
    // view; `dismiss` closes the prompt.
    UpdatePromptView(UtilityConfiguration configuration, UtilityUpdateStateReadable& updateState,
                     UtilityShellActions actions, StartupConfigStore* reminderStore, std::function<void()> dismiss,
                     LQBatchRename::MainExecutor& mainExecutor, const LQBatchRename::Clock& clock,
                     QWidget* parent = nullptr);
    ~UpdatePromptView() override;

    UpdatePromptViewModel& model() { return *m_model; }

    QSize sizeHint() const override { return {kWidth, kHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    void layoutActionArea();

    std::unique_ptr<UpdatePromptViewModel> m_model;
    UtilityObservationToken m_observation;
    UtilityImage m_headerIcon;
    UtilityImage m_logo;
    bool m_logoIsPlaceholder = false;

    QWidget* m_logoView = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_titleSecond = nullptr;
    QLabel* m_version = nullptr;
    QLabel* m_fileSize = nullptr;
    QScrollArea* m_notesArea = nullptr;
    QLabel* m_notes = nullptr;
    QLabel* m_failure = nullptr;
    QCheckBox* m_reminder = nullptr;
    UpdatePromptButton* m_later = nullptr;
    UpdatePromptButton* m_updateNow = nullptr;
    UpdatePromptButton* m_close = nullptr;
    UpdatePromptProgressBar* m_progressBar = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_percent = nullptr;
};

} // namespace Utility
